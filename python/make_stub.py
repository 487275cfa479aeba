"""Writes lexidrift.pyi, the type stub of the built module, for editors and
type checkers: the functions with every keyword they take, from the entries
"name : type" of their docstrings (which the module builds from the command
line's settings table), and the results' fields.

    python3 make_stub.py BUILD/python OUTPUT.pyi
"""

import re
import sys

# The fields of the results and their types, as the functions' docstrings
# describe them.
RESULT_FIELDS = {
    "RunResult": [
        ("iterations", "int"), ("end", "str"), ("best_hypothesis", "int | None"),
        ("selection_start", "int | None"), ("selection_length", "int | None"), ("match", "bytes | None"),
        ("largest_cluster", "int"), ("cluster_count", "int"), ("active_count", "int"), ("population", "int"),
        ("starting_seed", "int"), ("final_seed", "int"), ("error", "str | None"),
        ("watch_position", "int | None"), ("target_found", "int | None"),
        ("trace", "dict[str, numpy.ndarray]"), ("agents", "dict[str, numpy.ndarray]"),
        ("settings", "dict[str, str]"),
    ],
    "RunManyResult": [
        ("runs", "int"), ("seeds", "numpy.ndarray"), ("end", "list[str]"), ("iterations", "numpy.ndarray"),
        ("best_hypothesis", "list[int | None]"), ("selection_start", "list[int | None]"),
        ("selection_length", "list[int | None]"), ("match", "list[bytes | None]"),
        ("largest_cluster", "numpy.ndarray"), ("cluster_count", "numpy.ndarray"),
        ("active_count", "numpy.ndarray"), ("population", "numpy.ndarray"), ("final_seed", "numpy.ndarray"),
        ("error", "list[str | None]"), ("watch_position", "list[int | None]"),
        ("target_found", "list[int | None]"), ("lengths", "numpy.ndarray"), ("trace", "dict[str, numpy.ndarray]"),
        ("settings", "dict[str, str]"), ("limit", "int | None"), ("document", "bytes | None"),
        ("search", "bytes | None"), ("jobs", "int"),
    ],
    "GenerateResult": [
        ("document", "bytes"), ("model", "bytes"), ("starting_seed", "int"), ("final_seed", "int"),
        ("target_position", "int"), ("target_kept", "int"), ("target_letters", "bytes"),
        ("distractor_positions", "list[int]"), ("distractor_kept", "list[int]"),
        ("settings", "dict[str, str]"),
    ],
    "ExperimentResult": [
        ("parameter", "str"), ("complete", "bool"), ("end", "str"), ("error", "str | None"), ("title", "list[str]"),
        ("streams", "str"), ("starting_seed", "int"), ("final_seed", "int"),
        # Average Activity
        ("iteration", "numpy.ndarray"), ("average", "numpy.ndarray"), ("percent", "numpy.ndarray"),
        ("population", "int"), ("convergence_point", "int | None"), ("final_percent", "float | None"),
        # sweeps
        ("value", "numpy.ndarray"), ("convergence", "numpy.ndarray"), ("initial", "int"), ("step", "int"),
        ("points", "int"), ("settings", "dict[str, str]"),
        # keep_trials=True
        ("trials", "dict[str, numpy.ndarray]"), ("summary", "dict[str, numpy.ndarray]"),
        ("largest_cluster", "numpy.ndarray"), ("active_count", "numpy.ndarray"),
        # keep_trials=True, Average Activity
        ("sd", "numpy.ndarray"), ("n", "numpy.ndarray"),
    ],
    "StudyResult": [
        ("complete", "bool"), ("end", "str"), ("error", "str | None"), ("factors", "dict[str, list[str]]"),
        ("settings", "dict[str, str]"), ("trials_per_cell", "int"), ("iterations", "int"),
        ("convergence_rule", "str"), ("tail", "float"), ("starting_seed", "int"),
        ("cells", "dict[str, numpy.ndarray]"), ("trials", "dict[str, numpy.ndarray]"),
        # keep_trials=True
        ("largest_cluster", "numpy.ndarray"), ("active_count", "numpy.ndarray"),
        ("target_cluster", "numpy.ndarray"),
    ],
}

RESULTS = {"run": "RunResult", "run_many": "RunManyResult", "generate": "GenerateResult", "experiment": "ExperimentResult",
           "study": "StudyResult"}

# Methods beyond as_dict().
METHODS = {"StudyResult": ["    def to_pandas(self, table: str = 'cells') -> object: ...\n"]}


def annotation(described):
    """The type of a docstring entry: "int or str", "str, one of 'a', 'b'", ..."""
    described = described.replace(", optional", "")
    choices = re.match(r"str, one of (.*)$", described)
    if choices:
        return "Literal[%s]" % choices.group(1)
    if described.startswith("bool or 'yes'/'no'"):
        return "bool | Literal['yes', 'no']"
    if described == "callable":
        return "Callable[[int, int], object]"
    return " | ".join(t.strip() for t in described.split(" or "))


def function_stub(name, function):
    entries = dict(re.findall(r"^([a-z_]+) : (.*)$", function.__doc__, re.M))
    signature = re.match(r"\((.*)\)", function.__text_signature__).group(1)
    parameters = []
    for part in [p.strip() for p in signature.split(",")]:
        if part in ("*", "$module", "$self") or part.startswith("**"):
            if part == "*":
                parameters.append("*")
            continue
        if "=" not in part:
            parameters.append("%s: %s" % (part, annotation(entries.pop(part, "object"))))
            continue
        own, default = part.split("=")
        parameters.append("%s: %s = %s" % (own, annotation(entries.pop(own, "object")) + " | None", default))
    if "*" not in parameters:
        parameters.append("*")
    for keyword, described in entries.items():
        parameters.append("%s: %s | None = None" % (keyword, annotation(described)))
    return "def %s(%s) -> %s: ...\n" % (name, ", ".join(parameters), RESULTS[name])


def main():
    sys.path.insert(0, sys.argv[1])
    import lexidrift

    out = ['"""Type stub of the module lexidrift (written by make_stub.py from the built module)."""\n\n',
           "from typing import Callable, Literal\n\nimport numpy\n\n",
           "__version__: str\nDEFAULT_SEED: int\n\n",
           "class Interrupted(KeyboardInterrupt):\n    result: RunResult | RunManyResult | ExperimentResult | StudyResult\n\n"]
    for cls, fields in RESULT_FIELDS.items():
        out.append("class %s:\n" % cls)
        out += ["    %s: %s\n" % f for f in fields]
        out += METHODS.get(cls, [])
        out.append("    def as_dict(self) -> dict[str, object]: ...\n\n")
    for name in RESULTS:
        out.append(function_stub(name, getattr(lexidrift, name)))
    out.append("def trial_seeds(seed: int | str | None, point: int, n: int) -> numpy.ndarray: ...\n")
    with open(sys.argv[2], "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
