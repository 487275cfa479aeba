"""Results that survive every way of passing them on, and inputs that the
engine cannot take refused before they reach it."""

import copy
import pickle

import numpy as np
import pytest

import lexidrift

DOC = b"abcdefghij" * 20


def results():
    return {
        "run": lexidrift.run(DOC, b"cdef", population=40, limit=5),
        "generate": lexidrift.generate(),
        "experiment": lexidrift.experiment("population", initial=10, step=10, points=2, trials=2,
                                           experiment_max_iterations=5),
    }


RESULTS = results()


def arrays(value):
    """Every NumPy array a field holds, nested mappings included."""
    if isinstance(value, np.ndarray):
        return [value]
    if hasattr(value, "values"):
        return [a for v in value.values() for a in arrays(v)]
    return []


@pytest.mark.parametrize("kind", sorted(RESULTS))
@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_every_pickle_protocol_gives_the_same_read_only_result(kind, protocol):
    r = RESULTS[kind]
    back = pickle.loads(pickle.dumps(r, protocol=protocol))
    assert type(back) is type(r)
    plain, again = r.as_dict(), back.as_dict()
    assert set(plain) == set(again)
    for name, value in plain.items():
        if isinstance(value, dict):
            assert set(value) == set(again[name])
            for column in value:
                np.testing.assert_array_equal(again[name][column], value[column])
        elif isinstance(value, np.ndarray):
            np.testing.assert_array_equal(again[name], value)
        else:
            assert again[name] == value, name
    for field in plain:
        for a in arrays(getattr(back, field)):
            assert not a.flags.writeable, field
            with pytest.raises(ValueError):
                a[...] = 0
    assert repr(back) == repr(r)
    assert copy.deepcopy(r).as_dict().keys() == plain.keys()


@pytest.mark.parametrize("kind", sorted(RESULTS))
def test_mappings_of_a_result_cannot_be_changed(kind):
    r = RESULTS[kind]
    for field in r.as_dict():
        value = getattr(r, field)
        if isinstance(value, (np.ndarray, str, bytes, int, float, type(None), bool, list, tuple)):
            continue
        keys = list(value)
        with pytest.raises((TypeError, AttributeError)):
            value.clear()
        with pytest.raises(TypeError):
            value["x"] = 1
        assert list(getattr(r, field)) == keys
    # as_dict() stays a plain copy the caller may change.
    d = r.as_dict()
    d.clear()
    assert r.as_dict()


@pytest.mark.parametrize("cls", [lexidrift.RunResult, lexidrift.GenerateResult, lexidrift.ExperimentResult])
def test_a_result_that_holds_nothing_is_refused_not_read(cls):
    empty = cls.__new__(cls)
    for use in (repr, dir, lambda e: e.trace, lambda e: e.as_dict(), lambda e: pickle.dumps(e)):
        with pytest.raises(TypeError, match="holds no result"):
            use(empty)
    failed = cls.__new__(cls)
    with pytest.raises(TypeError):
        failed.__setstate__(5)
    with pytest.raises(TypeError, match="holds no result"):
        repr(failed)


def test_a_result_made_from_a_dict_leaves_the_callers_arrays_writeable():
    mine = np.arange(3, dtype=np.int32)
    r = lexidrift.RunResult({"trace": {"iteration": mine}, "iterations": 3})
    assert not r.trace["iteration"].flags.writeable
    assert mine.flags.writeable
    assert r.iterations == 3


@pytest.mark.parametrize("call", [
    lambda document: lexidrift.experiment(document=document, search=b"ab", trials=1),
    lambda document: lexidrift.study({"population": [10]}, document=document, search=b"ab", trials=1, iterations=1),
], ids=["experiment", "study"])
@pytest.mark.parametrize("size", [2**30, 2**31 + 992])
def test_a_document_past_the_limit_is_refused(call, size):
    # bytes(n) is zero pages the system has not handed out yet: cheap until read.
    document = bytes(size)
    with pytest.raises(ValueError, match=r"^document: %d characters are more than the 1073741823 a search takes$"
                       % size):
        call(document)


class FailingIndex:
    def __index__(self):
        raise RuntimeError("no number")


@pytest.mark.parametrize("keywords, error, text", [
    (dict(network="\ud800"), ValueError, "network: the lone surrogate U+D800 at position 0 is no character"),
    (dict(seed="1\udc80"), ValueError, "seed: the lone surrogate U+DC80 at position 1 is no character"),
    (dict(population=np.array([5])), TypeError, "population: expected int or str, not ndarray"),
    (dict(population=FailingIndex()), TypeError, "population: expected int or str, not FailingIndex"),
    (dict(population=np.bool_(True)), TypeError, "population: expected int or str, not bool_"),
    (dict(population=True), TypeError, "population: expected int or str, not bool"),
])
def test_odd_values_are_refused_naming_their_keyword(keywords, error, text):
    with pytest.raises(error, match="^" + __import__("re").escape(text) + "$"):
        lexidrift.run(DOC, b"cdef", limit=1, **keywords)


def test_numpy_bools_and_integers_are_taken_as_python_s():
    assert lexidrift.run(DOC, b"cdef", limit=1, population=np.int64(40)).population == 40
    a = lexidrift.experiment(trials=1, experiment_max_iterations=3, generate=np.bool_(True))
    b = lexidrift.experiment(trials=1, experiment_max_iterations=3, generate=True)
    assert a.as_dict().keys() == b.as_dict().keys() and a.final_seed == b.final_seed
