"""Driving the real Lexidrift windows on a real X display, as a user does.

The tests run inside tests/display/with-display.sh, which provides the X
server, the window manager (or none) and a private session bus with the
accessibility bus. This module starts the application, finds its windows and
controls in the accessibility tree, sends real input through the X server
(xdotool, XTEST), reads the clipboard (xclip), the window manager's view of
the windows (xprop, xwininfo) and the screen's pixels (ImageMagick's import).

Every wait is a wait for a condition with a generous deadline: a slow,
loaded machine only makes a test slower, never wrong.
"""

from __future__ import annotations

import os
import re
import signal
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterable, Optional, TypeVar

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import numpy  # noqa: E402

T = TypeVar("T")

HERE = Path(__file__).resolve().parent
SOURCE_DIR = HERE.parent.parent
FIXTURES = HERE / "fixtures"

# Deadlines in seconds. Generous: CI may run on two loaded cores.
DEADLINE = float(os.environ.get("LEXIDRIFT_DISPLAY_DEADLINE", "30"))
LONG_DEADLINE = 4 * DEADLINE

MAIN_CAPTION = "Lexidrift V1.12 by Corvane"
OPTIONS_CAPTION = "Search Options"
# A control that is on screen exactly when its page of the options window is.
OPTIONS_PAGE_PROBES = {
    "Statistics": ("push button", "Draw Me a Graph!"),
    "Network": ("radio button", "Fully Connected"),
    "Search Space": ("check box", "Generate Search Space"),
    "Termination": ("radio button", "Autodetect SS"),
}


class Timeout(AssertionError):
    pass


def wait_until(condition: Callable[[], T], what: str, deadline: float = DEADLINE, interval: float = 0.05) -> T:
    """Calls `condition` until it returns something true and returns that;
    fails the test with `what` when `deadline` seconds pass first. Errors
    raised by `condition` count as "not yet" (a window may be half made)."""
    end = time.monotonic() + deadline
    last_error: Optional[BaseException] = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # noqa: BLE001 - retried until the deadline
            last_error = error
        if time.monotonic() > end:
            detail = f" (last error: {last_error!r})" if last_error else ""
            raise Timeout(f"timed out after {deadline:.0f} s waiting for {what}{detail}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.5)


def window_manager() -> str:
    """The window manager the session runs: "openbox", "fluxbox" or "none"."""
    return os.environ.get("LEXIDRIFT_DISPLAY_WM", "none")


def has_window_manager() -> bool:
    return window_manager() != "none"


def run(*args: str, check: bool = True, input: Optional[bytes] = None, timeout: float = DEADLINE) -> str:
    result = subprocess.run(list(args), input=input, capture_output=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"{args!r} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout.decode("utf-8", errors="replace")


# ---------------------------------------------------------------- X input

def click_at(x: int, y: int, button: int = 1) -> None:
    """A real mouse click at a screen point (moves the pointer there first)."""
    # One command: the server handles the move before the press. (--sync
    # would wait for a motion that never comes when the pointer is there.)
    run("xdotool", "mousemove", str(int(x)), str(int(y)), "click", str(button))


def key(*keys: str) -> None:
    """Real key presses (xdotool names: "ctrl+c", "Return", "Escape"), sent
    to whatever window has the keyboard, as a keyboard would."""
    run("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text: str, delay_ms: int = 12) -> None:
    """Types `text` key by key into the window that has the keyboard."""
    run("xdotool", "type", "--delay", str(delay_ms), "--", text, timeout=DEADLINE + len(text) * 0.2)


# ---------------------------------------------------------------- clipboard

def clipboard_text() -> str:
    """The clipboard's text, "" when it holds none."""
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-target", "UTF8_STRING"],
                            capture_output=True, timeout=DEADLINE)
    return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else ""


def clipboard_targets() -> list[str]:
    result = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-target", "TARGETS"],
                            capture_output=True, timeout=DEADLINE)
    return result.stdout.decode().split() if result.returncode == 0 else []


def set_clipboard(text: str) -> None:
    """Puts `text` on the clipboard; xclip stays in the background as its
    owner until another program takes the clipboard."""
    process = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    assert process.stdin
    process.stdin.write(text.encode("utf-8"))
    process.stdin.close()
    wait_until(lambda: clipboard_text() == text, "the clipboard to hold the text")


# ---------------------------------------------------------------- windows

@dataclass(frozen=True)
class Rect:
    x: int
    y: int
    width: int
    height: int

    @property
    def right(self) -> int:
        return self.x + self.width

    @property
    def bottom(self) -> int:
        return self.y + self.height

    def overlaps(self, other: "Rect") -> bool:
        return (self.x < other.right and other.x < self.right and self.y < other.bottom and other.y < self.bottom)

    def contains(self, other: "Rect") -> bool:
        return (self.x <= other.x and self.y <= other.y and other.right <= self.right
                and other.bottom <= self.bottom)

    def scaled(self, factor: float) -> "Rect":
        return Rect(round(self.x * factor), round(self.y * factor), round(self.width * factor),
                    round(self.height * factor))


def x_windows(pid: int, title: Optional[str] = None) -> list[int]:
    """The mapped X client windows of a process, optionally with this exact title."""
    args = ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)]
    if title is not None:
        args += ["--name", "^" + re.escape(title) + "$"]
    result = subprocess.run(args, capture_output=True, timeout=DEADLINE)
    return [int(w) for w in result.stdout.decode().split()]


def window_title(wid: int) -> str:
    out = run("xprop", "-id", str(wid), "_NET_WM_NAME", check=False)
    match = re.search(r'= "(.*)"', out)
    if match:
        return match.group(1)
    return run("xdotool", "getwindowname", str(wid), check=False).strip()


def client_geometry(wid: int) -> Rect:
    """The client area of an X window on the screen, in device pixels."""
    out = run("xwininfo", "-id", str(wid))
    value = {key: int(v) for key, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", out)}
    return Rect(value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])


def frame_extents(wid: int) -> Optional[tuple[int, int, int, int]]:
    """(left, right, top, bottom) of the window manager's frame; None while
    the window manager has not framed the window (or when there is none)."""
    out = run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
    match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in match.groups()) if match else None  # type: ignore[return-value]


def frame_geometry(wid: int) -> Rect:
    """The whole window on the screen, the window manager's frame included."""
    client = client_geometry(wid)
    extents = frame_extents(wid) if has_window_manager() else None
    if not extents:
        return client
    left, right, top, bottom = extents
    return Rect(client.x - left, client.y - top, client.width + left + right, client.height + top + bottom)


def active_window() -> Optional[int]:
    """The window the window manager calls active (_NET_ACTIVE_WINDOW)."""
    out = run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    value = int(match.group(1), 16) if match else 0
    return value or None


def stacking_order() -> list[int]:
    """The managed windows from the bottom of the stack to its top, as the
    window manager tells it (_NET_CLIENT_LIST_STACKING)."""
    out = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]


def focus_window() -> Optional[int]:
    """The X window that has the keyboard (the input focus)."""
    out = run("xdotool", "getwindowfocus", "-f", check=False).strip()
    return int(out) if out.isdigit() and int(out) > 1 else None


def keyboard_window() -> Optional[int]:
    """The window keys go to: the active window under a window manager,
    else the X input focus."""
    if has_window_manager():
        return active_window()
    return focus_window()


def screen_size() -> tuple[int, int]:
    out = run("xwininfo", "-root")
    w = int(re.search(r"Width:\s+(\d+)", out).group(1))  # type: ignore[union-attr]
    h = int(re.search(r"Height:\s+(\d+)", out).group(1))  # type: ignore[union-attr]
    return w, h


# ---------------------------------------------------------------- pixels

def screenshot(path: Optional[Path] = None, window: Optional[int] = None) -> numpy.ndarray:
    """The whole screen (or what the screen shows where one window is) as an
    array of shape (height, width, 3); also saved as a PNG at `path`."""
    source = "root" if window is None else str(window)
    data = subprocess.run(["import", "-silent", "-window", source, "-depth", "8", "ppm:-"], capture_output=True,
                          timeout=LONG_DEADLINE, check=True).stdout
    image = parse_ppm(data)
    if path is not None:
        save_png(image, path)
    return image


def wait_for_screen(test: Callable[[numpy.ndarray], bool], what: str, deadline: float = DEADLINE,
                    window: Optional[int] = None) -> numpy.ndarray:
    """Takes screenshots (of one window's place) until `test` holds for one
    and returns that one."""
    def shot():
        image = screenshot(window=window)
        return (image,) if test(image) else None
    return wait_until(shot, what, deadline)[0]


def parse_ppm(data: bytes) -> numpy.ndarray:
    # P6 header: magic, width, height, maximum, each separated by white space.
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    assert fields[0] == b"P6", "not a binary PPM"
    width, height = int(fields[1]), int(fields[2])
    pixels = numpy.frombuffer(data, dtype=numpy.uint8, count=width * height * 3, offset=position)
    return pixels.reshape((height, width, 3))


def save_png(image: numpy.ndarray, path: Path) -> None:
    height, width = image.shape[:2]
    header = f"P6 {width} {height} 255\n".encode()
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["convert", "ppm:-", str(path)], input=header + image.tobytes(), check=True,
                   timeout=LONG_DEADLINE)


def crop(image: numpy.ndarray, rect: Rect) -> numpy.ndarray:
    return image[max(rect.y, 0):max(rect.bottom, 0), max(rect.x, 0):max(rect.right, 0)]


def distinct_colours(image: numpy.ndarray) -> int:
    if image.size == 0:
        return 0
    return len(numpy.unique(image.reshape(-1, 3), axis=0))


# ---------------------------------------------------------------- accessibility

def states(accessible) -> set[str]:
    return {s.value_nick for s in accessible.get_state_set().get_states()}


def children(accessible) -> list:
    out = []
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            out.append(child)
    return out


def walk(accessible, depth: int = 0, max_depth: int = 30) -> Iterable:
    yield accessible
    if depth < max_depth:
        for child in children(accessible):
            yield from walk(child, depth + 1, max_depth)


def find_all(root, role: Optional[str] = None, name: Optional[str] = None,
             showing: Optional[bool] = None) -> list:
    """Every accessible below `root` with this role name ("push button",
    "radio button", "text", ...) and accessible name, optionally only those
    on screen ("showing")."""
    found = []
    for accessible in walk(root):
        try:
            if role is not None and accessible.get_role_name() != role:
                continue
            if name is not None and accessible.get_name() != name:
                continue
            if showing is not None and ("showing" in states(accessible)) != showing:
                continue
        except Exception:  # noqa: BLE001 - a control that went away meanwhile
            continue
        found.append(accessible)
    return found


def find(root, role: Optional[str] = None, name: Optional[str] = None, showing: Optional[bool] = None):
    """Waits for exactly one such accessible below `root` and returns it."""
    def one():
        found = find_all(root, role, name, showing)
        return found[0] if len(found) == 1 else None
    return wait_until(one, f"one {role or 'control'} {name!r}")


def extents(accessible) -> Rect:
    """Where a control is on the screen, as the application reports it."""
    e = accessible.get_extents(Atspi.CoordType.SCREEN)
    return Rect(e.x, e.y, e.width, e.height)


def text_of(accessible) -> str:
    return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))


def selection_of(accessible) -> tuple[int, int]:
    """(start, end) of the text control's selection; (caret, caret) if none."""
    if Atspi.Text.get_n_selections(accessible) == 0:
        caret = Atspi.Text.get_caret_offset(accessible)
        return caret, caret
    r = Atspi.Text.get_selection(accessible, 0)
    return r.start_offset, r.end_offset


def selected_text(accessible) -> str:
    start, end = selection_of(accessible)
    return Atspi.Text.get_text(accessible, start, end)


def value_of(accessible) -> float:
    """The current value of a control with a value (a progress bar)."""
    return Atspi.Value.get_current_value(accessible)


def is_checked(accessible) -> bool:
    return "checked" in states(accessible)


def is_focused(accessible) -> bool:
    return "focused" in states(accessible)


def is_enabled(accessible) -> bool:
    return "enabled" in states(accessible)


# ---------------------------------------------------------------- the application

def application_binary() -> Path:
    return Path(os.environ.get("LEXIDRIFT_APP", SOURCE_DIR / "build" / "lexidrift"))


class App:
    """One run of the desktop application on the session's display.

    `env` adds to the environment (QT_SCALE_FACTOR=2 for a high-DPI run)."""

    def __init__(self, env: Optional[dict[str, str]] = None, args: Iterable[str] = ()):
        environment = dict(os.environ)
        environment.update(env or {})
        self.scale = float(environment.get("QT_SCALE_FACTOR", "1"))
        self._controls: dict = {}
        self.process = subprocess.Popen([str(application_binary()), *args], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.accessible = wait_until(self._find_application, "the application on the accessibility bus",
                                     LONG_DEADLINE)
        self.main = self.window(MAIN_CAPTION)
        self.main_xid = self.xid(MAIN_CAPTION)

    def _find_application(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the application ended with {self.process.returncode}: {self.output()}")
        desktop = Atspi.get_desktop(0)
        for child in children(desktop):
            try:
                if child.get_process_id() == self.process.pid:
                    return child
            except Exception:  # noqa: BLE001
                continue
        return None

    def output(self) -> str:
        if self.process.stdout and self.process.poll() is not None:
            return self.process.stdout.read().decode(errors="replace")
        return ""

    # -- windows

    def windows(self) -> list:
        """The application's top-level windows in the accessibility tree."""
        self.alive()
        return children(self.accessible)

    def window(self, title: str, deadline: float = DEADLINE):
        """Waits for the top-level window with this title to be on screen."""
        def shown():
            for window in self.windows():
                if window.get_name() == title and "showing" in states(window):
                    return window
            return None
        return wait_until(shown, f"the window {title!r} on screen", deadline)

    def window_titles(self) -> list[str]:
        return [w.get_name() for w in self.windows() if "showing" in states(w)]

    def xid(self, title: str, deadline: float = DEADLINE) -> int:
        """Waits for the mapped X window with this title and returns its id."""
        def one():
            found = x_windows(self.process.pid, title)
            return found[0] if len(found) == 1 else None
        return wait_until(one, f"the X window {title!r} mapped", deadline)

    def xid_if_mapped(self, title: str) -> Optional[int]:
        found = x_windows(self.process.pid, title)
        return found[0] if len(found) == 1 else None

    def frame(self, title: str) -> Rect:
        """The window's whole frame on the screen, once the window manager
        has framed it (at once without a window manager)."""
        wid = self.xid(title)
        if has_window_manager():
            wait_until(lambda: frame_extents(wid) is not None, f"the window manager to frame {title!r}")
        return frame_geometry(wid)

    def stable_frame(self, title: str) -> Rect:
        """The frame once it stops moving: three equal readings in a row."""
        readings: list[Rect] = []

        def settled():
            readings.append(self.frame(title))
            return len(readings) >= 3 and readings[-1] == readings[-2] == readings[-3]
        wait_until(settled, f"{title!r} to stand still")
        return readings[-1]

    def frames(self) -> dict[int, Rect]:
        """Every mapped window of the application with its whole frame, once
        the window manager has framed them all."""
        def framed():
            windows = x_windows(self.process.pid)
            if has_window_manager() and any(frame_extents(w) is None for w in windows):
                return None
            return {w: frame_geometry(w) for w in windows}
        return wait_until(framed, "every window framed")

    def stable_frames(self, count: int) -> dict[int, Rect]:
        """The frames of `count` mapped windows once none of them moves any more."""
        readings: list[dict[int, Rect]] = []

        def settled():
            frames = self.frames()
            readings.append(frames)
            return (len(frames) == count and len(readings) >= 3 and readings[-1] == readings[-2] == readings[-3])
        wait_until(settled, f"{count} windows standing still", LONG_DEADLINE)
        return readings[-1]

    def control(self, role: str, name: Optional[str] = None, window: Optional[str] = None,
                showing: Optional[bool] = True):
        """Waits for the one control with this role and name (in the window
        with this title) and returns it. Controls live as long as their
        window, so a control once found is remembered: walking the tree over
        the bus costs time."""
        key_ = (role, name, window)
        cached = self._controls.get(key_)
        if cached is not None:
            try:
                if showing is None or ("showing" in states(cached)) == showing:
                    return cached
            except Exception:  # noqa: BLE001 - gone: look again
                pass
        root = self.window(window) if window else self.accessible
        found = find(root, role, name, showing)
        self._controls[key_] = found
        return found

    def memo(self):
        """The main window's document memo (its only multi-line text)."""
        def one():
            found = [a for a in find_all(self.main, "text") if "multi-line" in states(a)]
            return found[0] if len(found) == 1 else None
        return wait_until(one, "the memo")

    def search_edit(self):
        return self.control("text", "Search String", MAIN_CAPTION)

    # -- input

    def on_screen(self, accessible) -> Rect:
        """Where a control is on the screen in device pixels. Qt reports
        extents in its logical pixels, which differ from the screen's at a
        scale factor other than 1."""
        return extents(accessible).scaled(self.scale)

    def click(self, accessible, dx: Optional[int] = None, dy: Optional[int] = None) -> None:
        """A real click on a control (at its centre, or at dx, dy logical
        pixels inside)."""
        r = self.on_screen(accessible)
        assert r.width > 0 and r.height > 0, f"{accessible.get_name()!r} has no extent on screen"
        x = r.x + (r.width // 2 if dx is None else round(dx * self.scale))
        y = r.y + (r.height // 2 if dy is None else round(dy * self.scale))
        click_at(x, y)

    def click_button(self, name: str, window: Optional[str] = None) -> None:
        button = self.control("push button", name, window)
        wait_until(lambda: is_enabled(button), f"{name!r} enabled")
        self.click(button)

    def focus_on(self, accessible, what: str = "the control") -> None:
        """Clicks into a control and waits until it has the keyboard."""
        self.click(accessible)
        wait_until(lambda: is_focused(accessible), f"{what} to have the keyboard focus")

    def set_memo(self, text: str) -> None:
        """Replaces the memo's text as a user pasting it would (select all, paste)."""
        memo = self.memo()
        self.focus_on(memo, "the memo")
        set_clipboard(text)
        key("ctrl+a")
        key("ctrl+v")
        wait_until(lambda: text_of(memo) == text.replace("\r\n", "\n"), "the memo to show the pasted text",
                   LONG_DEADLINE)

    def set_search(self, text: str) -> None:
        edit = self.search_edit()
        self.focus_on(edit, "the search string")
        key("ctrl+a")
        type_text(text)
        wait_until(lambda: text_of(edit) == text, "the search string to show the typed text")

    def open_options(self, page: Optional[str] = None):
        """Opens the options window with "Options" (when it is not on screen)
        and shows one of its pages; returns the window."""
        if OPTIONS_CAPTION not in self.window_titles():
            self.click_button("Options", MAIN_CAPTION)
        window = self.window(OPTIONS_CAPTION)
        if page is not None:
            self.click(find(window, "page tab", page))
            role, name = OPTIONS_PAGE_PROBES[page]
            wait_until(lambda: find_all(window, role, name, showing=True), f"the page {page!r} shown")
        return window

    def radio(self, name: str, window: str = OPTIONS_CAPTION):
        return self.control("radio button", name, window)

    def start_run(self, document: str, search: str) -> None:
        """Puts the document and the search string in, and starts a run with Enter."""
        self.set_memo(document)
        self.set_search(search)
        key("Return")

    def wait_keyboard_in(self, accessible, title: str = MAIN_CAPTION, what: str = "the control") -> None:
        """Waits until keys typed now reach `accessible`: its window has the
        keyboard on the X server (the active window under a window manager)
        and the control has the focus inside it."""
        wid = self.xid(title)
        wait_until(lambda: keyboard_window() == wid, f"{title!r} to have the keyboard")
        wait_until(lambda: is_focused(accessible), f"{what} to have the focus")

    def message_box(self, deadline: float = DEADLINE):
        """Waits for a message box of the application and returns it."""
        def shown():
            for window in self.windows():
                if window.get_role_name() in ("alert", "dialog") and "showing" in states(window):
                    return window
            return None
        return wait_until(shown, "a message box", deadline)

    def box_text(self, box) -> str:
        return " ".join(label.get_name() for label in find_all(box, "label"))

    def answer_box(self, key_name: str = "Return"):
        """Waits for a message box to have the keyboard, answers it with a
        key (Return: its default button) and waits for it to close. Returns
        the box's text."""
        box = self.message_box()
        wait_until(lambda: "active" in states(box), "the message box to be active")
        text = self.box_text(box)
        key(key_name)
        wait_until(lambda: "showing" not in states(box), "the message box to close")
        return text

    def set_edit(self, window_title: str, name: str, text: str) -> None:
        """Types `text` over the content of an edit (found by its label)."""
        edit = self.control("text", name, window_title)
        self.focus_on(edit, f"the edit {name!r}")
        key("ctrl+a")
        type_text(text)
        wait_until(lambda: text_of(edit) == text, f"{name!r} to show {text!r}")

    def answer_input_box(self, text: str) -> str:
        """Types `text` into an input box that has the keyboard and presses
        OK (Return); returns the box's prompt."""
        box = self.message_box()
        wait_until(lambda: "active" in states(box), "the input box to be active")
        prompt = self.box_text(box)
        key("ctrl+a")
        type_text(text)
        key("Return")
        wait_until(lambda: "showing" not in states(box), "the input box to close")
        return prompt

    def choose_menu(self, window_title: str, menu: str, item: str) -> None:
        """Opens a menu of a window's menu bar and clicks one of its items,
        with real clicks."""
        window = self.window(window_title)
        bar_item = find(window, "menu item", menu, showing=True)
        self.click(bar_item)

        def shown_item():
            found = [a for a in find_all(self.accessible, "menu item", item) if "showing" in states(a)]
            return found[0] if found else None
        entry = wait_until(shown_item, f"the menu item {item!r} on screen")
        self.click(entry)

    def load_file(self, path) -> None:
        """Opens a file as a user does: "Load text file", its name typed into
        the open-file dialog (whose name edit has the keyboard), Return.
        The caller waits for the memo to show what it expects."""
        self.choose_menu(MAIN_CAPTION, "Search Space", "Load text file")
        dialog = self.message_box()
        wait_until(lambda: "active" in states(dialog), "the open-file dialog to be active")
        type_text(str(path))
        key("Return")

    def is_running(self) -> bool:
        return bool(find_all(self.main, "push button", "Halt"))

    def wait_idle(self, deadline: float = LONG_DEADLINE) -> None:
        """Waits for a run to end ("Run" is back on the button)."""
        wait_until(lambda: find_all(self.main, "push button", "Run"), "the run to end", deadline)

    # -- state

    def alive(self) -> None:
        if self.process.poll() is not None:
            raise AssertionError(f"the application ended with {self.process.returncode}: {self.output()}")

    def stop(self) -> None:
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(DEADLINE)

    def __enter__(self) -> "App":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()
