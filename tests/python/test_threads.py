"""Calls from several threads go on side by side: each has a random source of
its own, gives what it gives alone, and waits for no other call."""

import threading

import numpy as np

import lexidrift
from conftest import read_fixture

DOC500 = read_fixture("doc500.txt", "rb")

# A condition that never comes is a failure after this long, not a hang.
NEVER = 120


def fields(record):
    """A record as plain values, arrays as lists, for equality."""
    plain = {}
    for key, value in record.as_dict().items():
        if isinstance(value, dict):
            value = {k: v.tolist() if isinstance(v, np.ndarray) else v for k, v in value.items()}
        elif isinstance(value, np.ndarray):
            value = value.tolist()
        plain[key] = value
    return plain


def in_threads(calls):
    """Runs every call in a thread of its own at once; their results."""
    results = [None] * len(calls)
    errors = []
    start = threading.Barrier(len(calls))

    def work(i, call):
        try:
            start.wait(NEVER)
            results[i] = call()
        except BaseException as e:  # noqa: B036 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i, c)) for i, c in enumerate(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(NEVER)
    assert not any(t.is_alive() for t in threads), "a call did not finish"
    assert not errors, errors
    return results


# Different settings, seeds and kinds: a shared random source or shared
# engine state would show in at least one of them.
CALLS = [
    lambda: lexidrift.run(DOC500, b"abcdefghij", population=10000, seed=5, limit=60),
    lambda: lexidrift.run(population=5000, seed=0x1F, termination="max-iterations", max_iterations=80),
    lambda: lexidrift.run(b"the cat sat on the mat with the hat", b"the hat", network="lattice",
                          lattice_width=12, lattice_height=12, radius=2, recruitment="active", seed=77),
    lambda: lexidrift.generate(seed=9, search_space_size=3000, model_size=25),
    lambda: lexidrift.experiment("model-size", points=3, trials=10, experiment_max_iterations=30, population=500,
                                 seed=3),
    lambda: lexidrift.experiment(document=DOC500, search=b"abcdefghij", trials=5, experiment_max_iterations=20,
                                 population=80, seed=11),
]


def test_threads_give_what_each_call_gives_alone():
    alone = [fields(call()) for call in CALLS]
    for _ in range(3):
        together = [fields(r) for r in in_threads(CALLS)]
        for i, (a, t) in enumerate(zip(alone, together)):
            assert t == a, i


def test_two_experiments_are_under_way_at_once():
    # Each experiment's progress callback, at its first report (after its
    # first trial, with trials still to come), says it is under way and then
    # waits until the other one is under way too. Calls that waited for each
    # other could never both be under way: the first would wait in vain.
    under_way = [threading.Event(), threading.Event()]
    met = [False, False]

    def experiment(me, seed):
        other = under_way[1 - me]

        def progress(done, total):
            if done < total and not under_way[me].is_set():
                under_way[me].set()
                met[me] = other.wait(NEVER)

        return lexidrift.experiment("population", initial=50, step=50, points=3, trials=40,
                                    experiment_max_iterations=30, seed=seed, progress=progress)

    first, second = in_threads([lambda: experiment(0, 21), lambda: experiment(1, 22)])
    assert met == [True, True]
    # And each is the experiment it is alone.
    assert fields(first) == fields(lexidrift.experiment("population", initial=50, step=50, points=3, trials=40,
                                                        experiment_max_iterations=30, seed=21))
    assert fields(second) == fields(lexidrift.experiment("population", initial=50, step=50, points=3, trials=40,
                                                         experiment_max_iterations=30, seed=22))
