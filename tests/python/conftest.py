"""Shared helpers of the Python module's tests: the command line of the same
build, the golden fixtures, and the translation of command lines into calls."""

import csv
import json
import os
import shlex
import subprocess

import pytest

import lexidrift

FIXTURES = os.environ.get(
    "LEXIDRIFT_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
CLI = os.environ.get("LEXIDRIFT_CLI", "lexidrift-cli")

# Options of the commands that are no settings: they become the functions'
# own arguments, or outputs the functions do not need.
OUTPUT_FLAGS = {"trace", "agents", "output", "document-out", "model-out", "plot"}
SWITCHES = {"json"}


def fixture_path(name):
    return os.path.join(FIXTURES, name)


def read_fixture(name, mode="r"):
    with open(fixture_path(name), mode) as f:
        return f.read()


def cli(*args, cwd=FIXTURES):
    """Runs lexidrift-cli; returns the CompletedProcess (text output)."""
    args = [a if isinstance(a, bytes) else str(a) for a in args]
    return subprocess.run([CLI, *args], cwd=cwd, capture_output=True, text=True,
                          encoding="latin-1", check=False)


def cli_error(command, *args):
    """The message of a refused command line, without the program's prefix."""
    done = cli(command, *args)
    assert done.returncode == 2, (args, done.stdout, done.stderr)
    prefix = "lexidrift-cli %s: " % command
    line = done.stderr.strip()
    assert line.startswith(prefix), line
    return line[len(prefix):]


def command_args(name):
    """The arguments of a golden case's command line, after the command."""
    words = shlex.split(read_fixture(name + ".command.txt"))
    assert words[0] == "lexidrift-cli"
    return words[1], words[2:]


def call_arguments(args):
    """A command line's flags as the module's arguments: the document read as
    bytes, the search string, seed and limit as they are, every setting as a
    keyword argument of its text, in command-line order. Outputs are left out."""
    call = {}
    i = 0
    while i < len(args):
        flag = args[i][2:]
        if flag in SWITCHES:
            i += 1
            continue
        value = args[i + 1]
        i += 2
        if flag in OUTPUT_FLAGS:
            continue
        if flag == "document":
            call["document"] = read_fixture(value, "rb")
        elif flag == "text":
            call["document"] = value.encode("latin-1")
        elif flag == "search":
            call["search"] = value.encode("latin-1")
        else:
            call[flag.replace("-", "_")] = value
    return call


def data_rows(text):
    """A CSV text's rows as dicts, without its '#' lines."""
    lines = [line for line in text.splitlines() if line and not line.startswith("#")]
    return list(csv.DictReader(lines))


def comment_values(text):
    """The key=value pairs of a CSV text's '#' lines."""
    values = {}
    for line in text.splitlines():
        if line.startswith("#"):
            for word in line[1:].split():
                if "=" in word:
                    key, value = word.split("=", 1)
                    values[key] = value
    return values


def column(rows, name, kind=int):
    return [kind(row[name]) for row in rows]


@pytest.fixture
def tmp_file(tmp_path):
    def make(name):
        return str(tmp_path / name)
    return make


def cli_run(args, tmp_path):
    """lexidrift-cli run with a trace, the agents and the JSON summary."""
    trace = str(tmp_path / "trace.csv")
    agents = str(tmp_path / "agents.csv")
    done = cli("run", *args, "--trace", trace, "--agents", agents, "--json")
    assert done.returncode == 0, done.stderr
    with open(trace) as f:
        trace_rows = data_rows(f.read())
    with open(agents) as f:
        agent_rows = data_rows(f.read())
    return json.loads(done.stdout), trace_rows, agent_rows


def workers_cpu_ticks():
    """CPU time (user + system, in clock ticks) that this process's children,
    the worker processes of a call under way, have used so far."""
    total = 0
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                children = f.read().split()
        except OSError:
            continue
        for pid in children:
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            total += int(fields[11]) + int(fields[12])
    return total


def workers_go_on(ticks, bound=120.0):
    """Waits until the worker processes have used `ticks` more CPU time than
    now: true once they have, false only at the bound (a failing build)."""
    import time
    start = workers_cpu_ticks()
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if workers_cpu_ticks() - start >= ticks:
            return True
        time.sleep(0.01)
    return False
