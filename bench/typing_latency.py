#!/usr/bin/python3
"""A large document in the memo, in the real windows: loading, pasting,
replacing, typing and halting.

Run it on a display, e.g.
    tests/display/with-display.sh --size 1600x1200 /usr/bin/python3 bench/typing_latency.py [SIZE_MB [one-line]]

It makes a document of SIZE_MB megabytes (default 2) of words in lines (or,
with "one-line", in one line without a break, as a generated document or a
sequence is) and measures, each from the user's action to the memo showing
its result (read over the accessibility bus):
  - loading it with "Load text file" (the file's name typed, Return);
  - replacing it by loading a small file;
  - pasting it over the small document (Ctrl+A, Ctrl+V);
  - replacing it by "Generate and copy to main window";
  - 12 keys typed one at a time into it with no run (after pasting it again),
    from the key press to the caret having moved;
  - 12 keys likewise while "Run Continuously" goes on;
  - "Halt" after that, from the click to "Run" being back.
Figures are wall-clock seconds; compare runs on the same machine only.
"""

import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "display"))
import lexidrift_display as ld  # noqa: E402

KEYS = 12


def timed(action, condition, what: str) -> float:
    start = time.monotonic()
    action()
    ld.wait_until(condition, what, ld.LONG_DEADLINE, interval=0.005)
    return time.monotonic() - start


def type_keys(memo) -> list[float]:
    latencies = []
    for _ in range(KEYS):
        before = ld.Atspi.Text.get_caret_offset(memo)
        latencies.append(timed(lambda: ld.key("x"), lambda: ld.Atspi.Text.get_caret_offset(memo) == before + 1,
                               "the key handled"))
    return latencies


def main() -> None:
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    size = int(megabytes * 1024 * 1024)
    one_line = "one-line" in sys.argv[2:]
    line = "pack my box with five dozen liquor jugs and the lazy dog sleeps" + (" " if one_line else "\n")
    text = (line * (size // len(line) + 1))[:size]
    small_text = "a small document of a few words\n"
    figures = {}
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "large"
        path.write_text(text)
        small = Path(folder) / "small"
        small.write_text(small_text)
        app = ld.App()
        try:
            memo = app.memo()
            count = lambda: ld.Atspi.Text.get_character_count(memo)  # noqa: E731
            figures["load"] = timed(lambda: app.load_file(path), lambda: count() == size, "the document loaded")
            figures["replace by a file"] = timed(lambda: app.load_file(small), lambda: count() == len(small_text),
                                                 "the small file loaded")
            app.focus_on(memo, "the memo")
            ld.set_clipboard(text)
            ld.key("ctrl+a")
            ld.wait_until(lambda: ld.selection_of(memo) == (0, len(small_text)), "the small document selected")
            figures["paste"] = timed(lambda: ld.key("ctrl+v"), lambda: count() == size, "the document pasted")

            window = app.open_options("Search Space")
            generate = ld.find(window, "push button", "Generate and copy to main window")
            figures["replace by Generate and copy"] = timed(lambda: app.click(generate), lambda: count() != size,
                                                            "the generated document in the memo")
            generated = count()

            # Typing, first with no run: the large document again, by paste.
            app.focus_on(memo, "the memo")
            ld.key("ctrl+a")
            ld.wait_until(lambda: ld.selection_of(memo) == (0, generated), "the generated document selected")
            ld.key("ctrl+v")
            ld.wait_until(lambda: count() == size, "the document pasted again", ld.LONG_DEADLINE)
            ld.key("ctrl+Home")
            ld.wait_until(lambda: ld.Atspi.Text.get_caret_offset(memo) == 0, "the caret at the start")
            idle = type_keys(memo)

            app.open_options("Termination")
            radio = app.radio("Run Continuously")
            app.click(radio, dx=8)
            ld.wait_until(lambda: ld.is_checked(radio), "Run Continuously")
            app.set_search("lazy dog")
            ld.key("Return")
            ld.wait_until(app.is_running, "the run to start")
            app.focus_on(memo, "the memo")
            ld.key("ctrl+Home")
            ld.wait_until(lambda: ld.Atspi.Text.get_caret_offset(memo) == 0, "the caret at the start")
            running = type_keys(memo)
            halt = app.control("push button", "Halt", ld.MAIN_CAPTION)
            figures["Halt"] = timed(lambda: app.click(halt), lambda: not app.is_running(), "the run to end")
        finally:
            app.stop()
    shape = "one line" if one_line else "lines"
    print(f"document {size} bytes in {shape}:")
    for name, seconds in figures.items():
        print(f"  {name}: {seconds:.3f} s")
    for name, latencies in (("typing, no run", idle), ("typing during a run", running)):
        print(f"  {name}: median {statistics.median(latencies):.3f} s, max {max(latencies):.3f} s "
              f"over {len(latencies)} keys")


if __name__ == "__main__":
    main()
