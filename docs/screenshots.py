#!/usr/bin/env python3
"""Makes the pictures of docs/guide.md from the current build.

Run it through `make screenshots`, which starts a private X display with
openbox (tests/display/with-display.sh) and builds first. The application is
driven as a user drives it, with real clicks and keys, through the guide's
scenes in a fixed order; every random draw starts from the application's own
start-up state, so the same build gives the same scenes. The experiment
charts are drawn by `lexidrift-cli experiment --plot`.

Pictures written into docs/images/:
  main-window.png            the main window with a generated document
  first-run.png              the whole screen after the first run
  agent-image.png            the agent image after the first run
  activity-graph.png         the activity graph of the first run
  cluster-image.png          the cluster image of the first run
  options-network.png        the options window's pages ...
  options-search-space.png
  options-termination.png
  options-statistics.png
  stats-average-activity.png the statistics graph of an Average Activity experiment
  lattice-run.png            the agent image of a lattice run
  experiment-average-activity.png, experiment-population.png,
  experiment-search-space.png, experiment-model-size.png,
  experiment-model-instantiation.png   charts drawn by the command line
  study-steady-state.png, study-heat-map.png,
  study-modes.png            the studies chapter's plots, by the guide's commands
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent
sys.path.insert(0, str(SOURCE / "tests" / "display"))

import lexidrift_display as ld  # noqa: E402

LATTICE_ITERATIONS = 25
BUILD = Path(os.environ.get("LEXIDRIFT_BUILD", SOURCE / "build"))
IMAGES = HERE / "images"
CLI = BUILD / "cli" / "lexidrift-cli"

# The experiment charts of the guide, with the command line's arguments.
CHARTS = {
    "experiment-average-activity.png": [],
    "experiment-population.png": ["--parameter", "population", "--initial", "100", "--step", "200",
                                  "--points", "8", "--trials", "20"],
    "experiment-search-space.png": ["--parameter", "search-space", "--initial", "100", "--step", "400",
                                    "--points", "10", "--trials", "20", "--population", "1000"],
    "experiment-model-size.png": ["--parameter", "model-size", "--initial", "5", "--step", "5",
                                  "--points", "10", "--trials", "20", "--population", "1000",
                                  "--experiment-max-iterations", "100"],
    "experiment-model-instantiation.png": ["--parameter", "model-instantiation", "--initial", "50",
                                           "--step", "5", "--points", "11", "--trials", "20",
                                           "--population", "1000"],
}


def save_window(app, title, name, enlarge=1):
    """Saves one window of the application as it is on the screen, frame
    included; a small one enlarged by whole pixels."""
    image = ld.crop(ld.screenshot(), app.stable_frame(title))
    if enlarge > 1:
        image = image.repeat(enlarge, axis=0).repeat(enlarge, axis=1)
    ld.save_png(image, IMAGES / name)


# A control that only its own page shows, by page.
PAGE_MARK = {
    "Network": ("radio button", "Lattice"),
    "Search Space": ("push button", "Generate and copy to main window"),
    "Termination": ("radio button", "Autodetect SS"),
    "Statistics": ("push button", "Draw Me a Graph!"),
}


def show_page(app, page):
    app.click(app.control("page tab", page, "Search Options"))
    role, name = PAGE_MARK[page]
    app.control(role, name, "Search Options")  # waits until it is showing


def generated_document():
    """The document and search string that the options window's generator
    gives at the application's start-up state (the command line's default)."""
    with tempfile.TemporaryDirectory() as scratch:
        document = Path(scratch) / "doc.txt"
        model = Path(scratch) / "model.txt"
        subprocess.run([str(CLI), "generate", "--document-out", str(document), "--model-out", str(model)],
                       check=True)
        return document.read_bytes().decode("latin-1"), model.read_bytes().decode("latin-1").strip()


def window_scenes():
    document, model = generated_document()
    with ld.App() as app:
        # The main window with a document and its search string.
        app.set_memo(document)
        app.set_search(model)
        save_window(app, ld.MAIN_CAPTION, "main-window.png")

        # The first run, started by Enter in the search string.
        ld.key("Return")
        app.wait_idle()
        for title in ("Activity Display", "Agent Activity", "Agent Clustering"):
            app.stable_frame(title)
        ld.screenshot(IMAGES / "first-run.png")
        save_window(app, "Activity Display", "agent-image.png", enlarge=2)
        save_window(app, "Agent Activity", "activity-graph.png")
        save_window(app, "Agent Clustering", "cluster-image.png", enlarge=3)

        # The options window, page by page.
        app.click_button("Options", ld.MAIN_CAPTION)
        app.window("Search Options")
        for page, name in (("Network", "options-network.png"), ("Search Space", "options-search-space.png"),
                           ("Termination", "options-termination.png"),
                           ("Statistics", "options-statistics.png")):
            show_page(app, page)
            save_window(app, "Search Options", name)

        # A lattice run of 100 x 100 agents, radius 1, stopped after 25
        # iterations, while its clusters still grow as patches.
        show_page(app, "Termination")
        app.click(app.control("radio button", "Go To Max Iterations", "Search Options"))
        # Only the maximum-iterations edit is enabled on the page now.
        edit = ld.wait_until(lambda: only(e for e in ld.find_all(app.window("Search Options"), "text")
                                          if ld.is_enabled(e) and "showing" in ld.states(e)),
                             "the maximum-iterations edit enabled")
        app.focus_on(edit, "the maximum-iterations edit")
        ld.key("ctrl+a")
        ld.type_text(str(LATTICE_ITERATIONS))
        show_page(app, "Network")
        app.click(app.control("radio button", "Lattice", "Search Options"))
        app.click_button("Run", ld.MAIN_CAPTION)
        app.wait_idle()
        # The agent image takes the caption "Agent Activity (Lattice)" for a lattice.
        save_window(app, "Agent Activity (Lattice)", "lattice-run.png", enlarge=2)

        # An Average Activity experiment with the page's defaults, on the
        # fully connected network; the image windows, which stay on top,
        # are minimised first so that they cover nothing of the graph.
        app.click(app.control("radio button", "Fully Connected", "Search Options"))
        for wid in ld.x_windows(app.process.pid):
            if ld.client_geometry(wid).width == ld.client_geometry(wid).height or \
                    ld.window_title(wid) == "Agent Clustering":
                ld.run("xdotool", "windowminimize", "--sync", str(wid))
        show_page(app, "Statistics")
        app.click_button("Draw Me a Graph!", "Search Options")
        app.window("Statistics Graph", ld.LONG_DEADLINE)
        ld.wait_until(lambda: ld.is_enabled(app.control("push button", "Draw Me a Graph!", "Search Options")),
                      "the experiment to end", ld.LONG_DEADLINE)
        save_window(app, "Statistics Graph", "stats-average-activity.png")


def only(items):
    found = list(items)
    return found[0] if len(found) == 1 else None


def charts():
    for name, arguments in CHARTS.items():
        subprocess.run([str(CLI), "experiment", *arguments, "--output", os.devnull,
                        "--plot", str(IMAGES / name)], check=True)


# The studies chapter's pictures, each drawn by the guide's own commands:
# the console block whose command ends its plot into the picture runs as
# the guide shows it, in a scratch folder, and the picture is kept.
STUDY_PICTURES = ("study-steady-state.png", "study-heat-map.png", "study-modes.png")


def study_pictures():
    guide = (HERE / "guide.md").read_text(encoding="utf-8").splitlines()
    commands = [line[2:] for line in guide if line.startswith("$ lexidrift-cli ")]
    env = dict(os.environ, PATH=f"{CLI.parent}{os.pathsep}{os.environ.get('PATH', '')}")
    for name in STUDY_PICTURES:
        index = next(i for i, c in enumerate(commands) if f"--plot {name}" in c)
        # The documents the guide generated before it, then the command itself.
        needed = [c for c in commands[:index] if c.startswith("lexidrift-cli generate ")] + [commands[index]]
        with tempfile.TemporaryDirectory() as scratch:
            for command in needed:
                subprocess.run(["bash", "-c", command], cwd=scratch, env=env, check=True,
                               stdout=subprocess.DEVNULL)
            shutil.copyfile(Path(scratch) / name, IMAGES / name)


def main():
    IMAGES.mkdir(parents=True, exist_ok=True)
    charts()
    study_pictures()
    window_scenes()
    print(f"pictures written into {IMAGES}")


if __name__ == "__main__":
    main()
