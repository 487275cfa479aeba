"""What the windows do for a user who works in another one: hints that show
in a window that is not the active one, and "Options" bringing back a
minimised options window."""

import re

import pytest

import lexidrift_display as ld


def pointer() -> tuple[int, int]:
    out = ld.run("xdotool", "getmouselocation", "--shell")
    value = dict(re.findall(r"^([XY])=(\d+)$", out, re.M))
    return int(value["X"]), int(value["Y"])


def tooltips(app) -> list[int]:
    """The application's tooltip windows on screen."""
    return [w for w in ld.x_windows(app.process.pid)
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in ld.run("xprop", "-id", str(w), "_NET_WM_WINDOW_TYPE", check=False)]


def rest_pointer_on(app, control) -> None:
    r = app.on_screen(control)
    ld.run("xdotool", "mousemove", str(r.x + r.width // 2), str(r.y + r.height // 2))


# (the window made active, the window whose control is hovered, the control)
HINTS = [
    (ld.MAIN_CAPTION, ld.OPTIONS_CAPTION, ("radio button", "Average Activity")),
    (ld.OPTIONS_CAPTION, ld.MAIN_CAPTION, ("push button", "Run")),
]


@pytest.mark.parametrize("active,hovered,control", HINTS, ids=["options-hint", "main-hint"])
def test_a_hint_shows_in_a_window_that_is_not_the_active_one(app, shots, active, hovered, control):
    app.open_options("Statistics")
    # The keyboard goes to the other window, as when the user types there.
    clicked = app.memo() if active == ld.MAIN_CAPTION else app.control("text", "Trials to average over",
                                                                        ld.OPTIONS_CAPTION)
    app.focus_on(clicked, "the control clicked")
    ld.wait_until(lambda: ld.keyboard_window() == app.xid(active), f"{active!r} active")
    assert not tooltips(app)
    target = app.control(*control, hovered)
    rest_pointer_on(app, target)
    shown = ld.wait_until(lambda: tooltips(app), f"the hint of {control[1]!r} shown")
    # Beside the pointer, while the other window keeps the keyboard.
    tip = ld.client_geometry(shown[0])
    x, y = pointer()
    assert abs(tip.x - x) < 200 * app.scale and abs(tip.y - y) < 100 * app.scale, (tip, x, y)
    assert ld.keyboard_window() == app.xid(active)
    ld.screenshot(shots / f"hint-while-inactive-{control[1].replace(' ', '-')}-{ld.window_manager()}.png")


def is_minimised(wid: int) -> bool:
    return "_NET_WM_STATE_HIDDEN" in ld.run("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)


def frame_window(wid: int) -> int:
    """The window manager's frame around a client: its ancestor that is a child of the root."""
    while True:
        tree = ld.run("xwininfo", "-tree", "-id", str(wid))
        root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
        parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
        if parent == root:
            return wid
        wid = parent


def is_unmapped(wid: int) -> bool:
    return "IsUnMapped" in ld.run("xwininfo", "-id", str(wid))


def test_options_brings_back_a_minimised_options_window_where_it_was(app, shots):
    app.open_options("Network")
    options = app.xid(ld.OPTIONS_CAPTION)
    before = app.stable_frame(ld.OPTIONS_CAPTION)
    frame = frame_window(options)
    ld.run("xdotool", "windowminimize", "--sync", str(options))
    # Gone with its frame: a window manager that animates the minimising
    # holds the pointer until its frame is off the screen.
    ld.wait_until(lambda: is_minimised(options) and app.xid_if_mapped(ld.OPTIONS_CAPTION) is None
                  and is_unmapped(frame), "the options window minimised")
    ld.wait_until(lambda: ld.keyboard_window() == app.main_xid, "the main window active")
    app.click_button("Options", ld.MAIN_CAPTION)
    # Back on screen, where it was, with the keyboard.
    ld.wait_until(lambda: app.xid_if_mapped(ld.OPTIONS_CAPTION) == options and not is_minimised(options),
                  "the options window restored")
    ld.wait_until(lambda: ld.keyboard_window() == options, "the options window active")
    assert app.stable_frame(ld.OPTIONS_CAPTION) == before
    ld.screenshot(shots / f"options-restored-{ld.window_manager()}.png")
