#!/usr/bin/env python3
"""Checks that the user's guide and the reference pages tell the truth about
the current build.

For each page given (--doc, repeated): every picture it shows must exist, be a
PNG and be one that docs/screenshots.py writes; every link to a file of the
tree must name one that exists; every command in a ```console block runs, in
order, in a scratch folder of the page's own, and prints exactly the lines
the page shows after it. --links names pages whose links alone are checked
(the README). With --update the printed output is written back into the pages
instead (review the diff before committing it).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A block that needs a cluster engine (ssh hosts, Slurm) is marked so on the
# line before it; it runs only where tests/scripts/with-engines.sh started
# that engine (LEXIDRIFT_ENGINES).
NEEDS = re.compile(r"<!-- needs: ([\w ]+) -->")
IMAGE = re.compile(r"!\[[^\]]*\]\(([^)\s]+)\)")
# A link to a file of the tree, as [text](path) or [text](path#anchor).
LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s:#]+)(?:#[^)\s]*)?\)")
# A code block that shows a file of the project starts with a comment line
# naming it, as "# examples/first_search.py".
SHOWN_FILE = re.compile(r"```(?:python|sh)\n# ([\w./-]+)\n(.*?)```", re.S)


def parse_console_blocks(lines):
    """Yields (start, end, [(command, [expected lines], first_output_line)],
    {engines the block needs})."""
    i = 0
    while i < len(lines):
        if lines[i].rstrip() == "```console":
            needs = NEEDS.fullmatch(lines[i - 1].strip()) if i > 0 else None
            start = i + 1
            j = start
            while j < len(lines) and lines[j].rstrip() != "```":
                j += 1
            steps = []
            k = start
            while k < j:
                line = lines[k]
                if not line.startswith("$ "):
                    raise SystemExit(f"guide line {k + 1}: output before any command")
                command = line[2:].rstrip("\n")
                while command.endswith("\\") and k + 1 < j:
                    k += 1
                    command = command + "\n" + lines[k].rstrip("\n")
                k += 1
                out_start = k
                expected = []
                while k < j and not lines[k].startswith("$ "):
                    expected.append(lines[k].rstrip())
                    k += 1
                steps.append((command, expected, out_start))
            yield start, j, steps, set(needs.group(1).split()) if needs else set()
            i = j + 1
        else:
            i += 1


def run(command, cwd, env):
    done = subprocess.run(["bash", "-c", command], cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=600)
    text = done.stdout.decode("latin-1")
    return done.returncode, [l.rstrip() for l in text.splitlines()]


def broken_links(page, text):
    """The links of `page` to files of the tree that do not exist."""
    folder = os.path.dirname(page)
    return [f"{os.path.basename(page)} links to {target}, which does not exist"
            for target in LINK.findall(text)
            if not os.path.exists(os.path.join(folder, target))]


def check_page(page, build, script, script_name, engines, skipped, update):
    """The problems of one page, and the number of commands it ran."""
    docs = os.path.dirname(page)
    name = os.path.basename(page)
    with open(page, encoding="utf-8") as f:
        lines = f.readlines()
    text = "".join(lines)

    failures = broken_links(page, text)
    for target in IMAGE.findall(text):
        path = os.path.join(docs, target)
        if not os.path.isfile(path):
            failures.append(f"{name}: missing picture {target}")
            continue
        with open(path, "rb") as f:
            if f.read(8) != b"\x89PNG\r\n\x1a\n":
                failures.append(f"{name}: {target} is not a PNG")
        if f'"{os.path.basename(target)}"' not in script:
            failures.append(f"{name}: {target} is not made by {script_name}")

    # A file the page shows is shown as it is.
    top = os.path.dirname(docs)
    for shown, body in SHOWN_FILE.findall(text):
        path = os.path.join(top, shown)
        if not os.path.isfile(path):
            failures.append(f"{name} shows {shown}, which does not exist")
            continue
        with open(path, encoding="utf-8") as f:
            if f.read() != f"# {shown}\n" + body:
                failures.append(f"{name} shows {shown} otherwise than the file is")

    # The commands run as a reader would type them: the build's programs
    # first on PATH, Debian's Python as python3 (it has NumPy), the module
    # from the build.
    scratch = tempfile.mkdtemp(prefix="lexidrift-docs-")
    tools = os.path.join(scratch, ".bin")
    os.mkdir(tools)
    os.symlink(os.path.join(build, "cli", "lexidrift-cli"), os.path.join(tools, "lexidrift-cli"))
    python = shutil.which("python3", path="/usr/bin:/bin") or "/usr/bin/python3"
    os.symlink(python, os.path.join(tools, "python3"))
    env = dict(os.environ)
    env["PATH"] = tools + os.pathsep + env.get("PATH", "")
    env["PYTHONPATH"] = os.path.join(build, "python")
    env["LC_ALL"] = "C.UTF-8"
    env.pop("DISPLAY", None)
    # The recipes for many machines under their installed names.
    for program_name in ("lexidrift-shards", "lexidrift-slurm"):
        program = os.path.join(build, "data", "bin", program_name)
        if os.path.exists(program):
            os.symlink(program, os.path.join(tools, program_name))
    for folder in ("examples",):
        source = os.path.join(top, folder)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(scratch, folder))

    replacements = []
    commands = 0
    try:
        for _, _, steps, needs in parse_console_blocks(lines):
            if needs - engines:
                for engine in needs - engines:
                    skipped[engine] = skipped.get(engine, 0) + len(steps)
                continue
            for command, expected, out_start in steps:
                commands += 1
                status, printed = run(command, scratch, env)
                if status != 0:
                    failures.append(f"{name}: `{command}` exited {status}:\n  " + "\n  ".join(printed[-10:]))
                if printed != expected:
                    replacements.append((out_start, len(expected), printed))
                    if not update:
                        failures.append(
                            f"{name}: `{command}` (line {out_start}) printed:\n  "
                            + "\n  ".join(printed) + "\n  but the page shows:\n  "
                            + "\n  ".join(expected))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    if update and replacements:
        for out_start, count, printed in sorted(replacements, reverse=True):
            lines[out_start:out_start + count] = [l + "\n" for l in printed]
        with open(page, "w", encoding="utf-8") as f:
            f.writelines(lines)
        print(f"{name}: updated the output of {len(replacements)} commands")
    if commands == 0:
        failures.append(f"{name} shows no command")
    return failures, commands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doc", action="append", required=True,
                        help="a page whose pictures, links and commands are checked")
    parser.add_argument("--links", action="append", default=[],
                        help="a page whose links alone are checked")
    parser.add_argument("--build", required=True)
    parser.add_argument("--screenshots", required=True,
                        help="the script that makes the guide's pictures")
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    with open(args.screenshots, encoding="utf-8") as f:
        script = f.read()
    engines = set(os.environ.get("LEXIDRIFT_ENGINES", "").split())
    skipped = {}
    failures = []
    commands = 0
    for page in args.links:
        page = os.path.abspath(page)
        with open(page, encoding="utf-8") as f:
            failures += broken_links(page, f.read())
    for page in args.doc:
        found, ran = check_page(os.path.abspath(page), build, script, os.path.basename(args.screenshots),
                                engines, skipped, args.update)
        failures += found
        commands += ran

    for failure in failures:
        print(failure, file=sys.stderr)
    for engine, count in sorted(skipped.items()):
        print(f"{count} commands not run: they need {engine}, which is not running here"
              " (tests/scripts/with-engines.sh starts it, as root)")
    print(f"{commands} commands checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
