#!/usr/bin/python3
"""Typing into a large document while a run goes on, in the real windows.

Run it on a display, e.g.
    tests/display/with-display.sh /usr/bin/python3 bench/typing_latency.py [SIZE_MB [one-line] [idle]]

It loads a document of SIZE_MB megabytes (default 2) of words in lines (or,
with "one-line", in one line without a break, as a generated document is;
"idle" types without a run, to tell the memo's own cost from the run's),
sets "Run Continuously", starts a run, clicks into the memo and types 12
characters one at a time. For each key it reports the time from the key
press to the memo's caret having moved (the key was handled and the text
taken in); then the time from a click on "Halt" to "Run" being back.
Figures are wall-clock seconds; compare runs on the same machine only.
"""

import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "display"))
import lexidrift_display as ld  # noqa: E402


def main() -> None:
    megabytes = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    size = int(megabytes * 1024 * 1024)
    one_line = "one-line" in sys.argv[2:]
    idle = "idle" in sys.argv[2:]
    line = "pack my box with five dozen liquor jugs and the lazy dog sleeps" + (" " if one_line else "\n")
    text = (line * (size // len(line) + 1))[:size]
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "large"
        path.write_text(text)
        app = ld.App()
        try:
            app.load_file(path)
            memo = app.memo()
            ld.wait_until(lambda: ld.Atspi.Text.get_character_count(memo) == size, "the document loaded",
                          ld.LONG_DEADLINE)
            app.open_options("Termination")
            radio = app.radio("Run Continuously")
            app.click(radio, dx=8)
            ld.wait_until(lambda: ld.is_checked(radio), "Run Continuously")
            app.set_search("lazy dog")
            if not idle:
                ld.key("Return")
                ld.wait_until(app.is_running, "the run to start")
            app.focus_on(memo, "the memo")
            ld.key("ctrl+Home")
            ld.wait_until(lambda: ld.Atspi.Text.get_caret_offset(memo) == 0, "the caret at the start")
            latencies = []
            for i in range(12):
                before = ld.Atspi.Text.get_caret_offset(memo)
                start = time.monotonic()
                ld.key("x")
                ld.wait_until(lambda: ld.Atspi.Text.get_caret_offset(memo) == before + 1, "the key handled",
                              ld.LONG_DEADLINE, interval=0.005)
                latencies.append(time.monotonic() - start)
            halt = float("nan")
            if not idle:
                start = time.monotonic()
                app.click(app.control("push button", "Halt", ld.MAIN_CAPTION))
                ld.wait_until(lambda: not app.is_running(), "the run to end", ld.LONG_DEADLINE, interval=0.005)
                halt = time.monotonic() - start
        finally:
            app.stop()
    shape = "one line" if one_line else "lines"
    print(f"document {size} bytes in {shape}; keystroke latency over {len(latencies)} keys: "
          f"median {statistics.median(latencies):.3f} s, max {max(latencies):.3f} s; "
          f"Halt after typing: {halt:.3f} s")


if __name__ == "__main__":
    main()
