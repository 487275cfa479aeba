"""What a screen-reader or keyboard user meets, read from the accessibility
bus of the running application: every control that is on screen has a role
and a name that fits it, in every window and in several states; every access
key lands on its control, only on its own page; and a search and an
experiment can be driven with the keyboard alone, the experiment cancelled
with Escape."""

from __future__ import annotations

import pytest

import lexidrift_display as ld
from gi.repository import Atspi

OPTIONS = ld.OPTIONS_CAPTION
MAIN = ld.MAIN_CAPTION
PAGES = ["Statistics", "Network", "Search Space", "Termination"]
PROGRESS = "Calulating..."

# Roles a user works with; each of them needs a name of its own.
CONTROL_ROLES = {
    "push button", "check box", "radio button", "text", "slider", "spin button", "combo box", "page tab",
    "page tab list", "menu bar", "menu", "menu item", "check menu item", "radio menu item", "scroll bar",
    "progress bar", "image", "chart", "list", "table", "tree", "toggle button",
}
WINDOW_ROLES = {"frame", "dialog", "alert", "window"}

DOCUMENT = ("zyxwvutsrq" * 12) + "lazy dog" + ("qrstuvwxyz" * 12)
SEARCH = "lazy dog"


# ---------------------------------------------------------------- reading the tree

def showing(accessible) -> bool:
    return "showing" in ld.states(accessible)


def showing_below(root) -> list:
    """What is on screen below `root`: a hidden subtree is not descended."""
    out = []
    for child in ld.children(root):
        try:
            if not showing(child):
                continue
        except Exception:  # noqa: BLE001 - gone meanwhile
            continue
        out.append(child)
        out.extend(showing_below(child))
    return out


def label_beside(control, labels):
    """The label a reader sees for an edit or slider: the nearest one ending
    left of it on the same line, else the nearest one just above it."""
    c = ld.extents(control)
    middle = c.y + c.height / 2
    left = [lab for lab in labels
            if ld.extents(lab).right <= c.x + 2 and ld.extents(lab).y <= middle <= ld.extents(lab).bottom]
    if left:
        return max(left, key=lambda lab: ld.extents(lab).right)
    above = [lab for lab in labels
             if ld.extents(lab).bottom <= c.y + 2 and c.y - ld.extents(lab).bottom < 30
             and ld.extents(lab).x < c.right and c.x < ld.extents(lab).right]
    return max(above, key=lambda lab: ld.extents(lab).bottom) if above else None


def naming_faults(window) -> list[str]:
    """Every control on screen in `window` without a name, or whose name is
    not the text of the label beside it (an edit announced by its group's
    title, say)."""
    faults = []
    if window.get_role_name() not in WINDOW_ROLES:
        faults.append(f"window {window.get_name()!r} has the role {window.get_role_name()!r}")
    if not window.get_name():
        faults.append("a window without a name")
    on_screen = showing_below(window)
    labels = [a for a in on_screen if a.get_role_name() == "label" and a.get_name()]
    for control in on_screen:
        role = control.get_role_name()
        if role not in CONTROL_ROLES:
            continue
        name = control.get_name()
        where = f"{window.get_name()!r}: {role}"
        if not name.strip():
            faults.append(f"{where} without a name at {ld.extents(control)}")
            continue
        if role in ("text", "slider") and "multi-line" not in ld.states(control):
            label = label_beside(control, labels)
            if label is None:
                faults.append(f"{where} {name!r} has no label beside it")
            elif label.get_name() != name:
                faults.append(f"{where} {name!r} sits beside the label {label.get_name()!r}")
    return faults


def hidden_page_faults(app) -> list[str]:
    """Controls of an options page that is not shown must not be on screen."""
    window = app.window(OPTIONS)
    pages = [a for a in ld.walk(window) if a.get_role_name() == "page tab"]
    faults = []
    for layered in ld.find_all(window, "layered pane"):
        for page in ld.children(layered):
            if showing(page):
                continue
            shown = [a for a in ld.walk(page) if a is not page and showing(a)]
            faults += [f"{a.get_role_name()} {a.get_name()!r} of the hidden page {page.get_name()!r} is on screen"
                       for a in shown]
    assert len(pages) == 4
    return faults


def focused_control(app):
    """The control that has the keyboard focus in one of the windows. Where a
    container says it has it for a control inside (the page control for its
    tab list, a text area for its viewport), the control inside; the current
    tab says it has the focus whenever it is current, so it counts only with
    its tab list."""
    for window in app.windows():
        found = []
        for accessible in ld.walk(window):
            try:
                if "focused" in ld.states(accessible):
                    found.append(accessible)
            except Exception:  # noqa: BLE001
                continue
        # The viewport of a scroll area says so for its area.
        controls = [a for a in found if a.get_role_name() != "page tab"
                    and not (a.get_role_name() == "filler" and not a.get_name())]
        if controls:
            return controls[-1]
    return None


def describe(accessible) -> str:
    return f"{accessible.get_role_name()} {accessible.get_name()!r}" if accessible else "nothing"


def wait_focus(app, role: str, name: str, window: str | None = None):
    """Waits until the control with this role and name has the keyboard:
    its window is the one keys go to, and it has the focus there."""
    def there():
        control = focused_control(app)
        return control if control and control.get_role_name() == role and control.get_name() == name else None
    control = ld.wait_until(there, f"the {role} {name!r} to have the focus "
                                   f"(it is on {describe(focused_control(app))})")
    if window:
        wid = app.xid(window)
        ld.wait_until(lambda: ld.keyboard_window() == wid, f"{window!r} to have the keyboard")
    return control


def wait_on_tab(app, page: str):
    """Waits until the keyboard is on the options window's tabs with `page`
    the current one."""
    def there():
        control = focused_control(app)
        return control and control.get_role_name() == "page tab list" and control.get_name() == page
    ld.wait_until(there, f"the tab {page!r} to have the focus (it is on {describe(focused_control(app))})")
    wid = app.xid(OPTIONS)
    ld.wait_until(lambda: ld.keyboard_window() == wid, "the options window to have the keyboard")


def press_until_tabs(app, page: str, key: str = "Tab", limit: int = 30):
    """Presses `key` until the keyboard is on the options window's tabs."""
    for _ in range(limit):
        control = focused_control(app)
        if control and control.get_role_name() == "page tab list":
            assert control.get_name() == page
            return
        before = describe(control)
        ld.key(key)
        ld.wait_until(lambda: describe(focused_control(app)) != before, f"{key} to move the focus on from {before}")
    raise AssertionError(f"{key} never reached the tabs")


def press_until_focus(app, key: str, role: str, name: str, limit: int = 30):
    """Presses `key` (Tab, shift+Tab, ...) until the control has the focus."""
    for _ in range(limit):
        control = focused_control(app)
        if control and control.get_role_name() == role and control.get_name() == name:
            return control
        before = describe(control)
        ld.key(key)
        ld.wait_until(lambda: describe(focused_control(app)) != before, f"{key} to move the focus on from {before}")
    raise AssertionError(f"{key} never reached the {role} {name!r}")


def open_options(app, page: str):
    app.click_button("Options")
    window = app.window(OPTIONS)
    tab = ld.find(window, "page tab", page)
    app.click(tab)
    ld.wait_until(lambda: ld.find_all(window, "page tab list", page), f"the page {page!r} shown")
    return window


def key_bindings(window) -> dict[str, str]:
    """The access keys that the window's controls on screen announce, each
    with the control it belongs to."""
    found: dict[str, list[str]] = {}
    for accessible in showing_below(window):
        try:
            count = Atspi.Action.get_n_actions(accessible)
        except Exception:  # noqa: BLE001 - no action interface
            continue
        for i in range(count):
            binding = Atspi.Action.get_key_binding(accessible, i)
            if binding and ld.is_enabled(accessible):
                found.setdefault(binding.split(";")[0], []).append(accessible.get_name())
    duplicates = {k: v for k, v in found.items() if len(set(v)) > 1}
    assert not duplicates, f"access keys shared by several controls: {duplicates}"
    return {k: v[0] for k, v in found.items()}


# ---------------------------------------------------------------- the states

def state_start(app):
    return [MAIN]


def options_page(page):
    def state(app):
        open_options(app, page)
        return [MAIN, OPTIONS]
    return state


def state_lattice(app):
    window = open_options(app, "Network")
    radio = ld.find(window, "radio button", "Lattice")
    app.click(radio, dx=8)
    ld.wait_until(lambda: ld.is_checked(radio), "Lattice chosen")
    ld.wait_until(lambda: ld.is_enabled(ld.find(window, "text", "Width")), "the lattice edits enabled")
    return [MAIN, OPTIONS]


def state_after_run(app):
    app.set_memo(DOCUMENT)
    app.set_search(SEARCH)
    ld.key("Return")
    app.wait_idle()
    for title in ("Activity Display", "Agent Activity", "Agent Clustering"):
        app.window(title)
    return [MAIN, "Activity Display", "Agent Activity", "Agent Clustering"]


def state_after_experiment(app):
    window = open_options(app, "Statistics")
    for name, value in (("Maximum Iterations to test to", "10"), ("Trials to average over", "2")):
        edit = ld.find(window, "text", name)
        app.focus_on(edit, name)
        ld.key("ctrl+a")
        ld.type_text(value)
        ld.wait_until(lambda: ld.text_of(edit) == value, f"{name!r} to read {value}")
    app.click_button("Draw Me a Graph!", OPTIONS)
    app.window("Statistics Graph", ld.LONG_DEADLINE)
    ld.wait_until(lambda: ld.is_enabled(ld.find(window, "push button", "Draw Me a Graph!")),
                  "the experiment to end", ld.LONG_DEADLINE)
    return [MAIN, OPTIONS, "Statistics Graph"]


def state_during_experiment(app):
    open_options(app, "Statistics")
    app.set_edit(OPTIONS, "Trials to average over", "5000")
    app.click_button("Draw Me a Graph!", OPTIONS)
    bar = app.control("progress bar", "Trials done", PROGRESS)
    ld.wait_until(lambda: ld.value_of(bar) > 0, "the bar to tell the first trials over the bus", ld.LONG_DEADLINE)
    assert Atspi.Value.get_maximum_value(bar) == 5000
    return [MAIN, OPTIONS, PROGRESS] + (["Statistics Graph"] if "Statistics Graph" in app.window_titles() else [])


def state_boundary_prompt(app):
    open_options(app, "Statistics")
    radio = ld.find(app.window(OPTIONS), "radio button", "Agent Population")
    app.click(radio, dx=8)
    ld.wait_until(lambda: ld.is_checked(radio), "Agent Population chosen")
    app.click_button("Draw Me a Graph!", OPTIONS)
    box = app.message_box()
    return [MAIN, OPTIONS, box.get_name()]


def state_warning(app):
    open_options(app, "Network")
    app.set_edit(OPTIONS, "Population", "0")
    ld.key("Tab")  # leaving the edit runs its check
    box = app.message_box()
    return [MAIN, OPTIONS, box.get_name()]


def state_menu(app):
    bar_item = ld.find(app.main, "menu item", "Search Space", showing=True)
    app.click(bar_item)
    ld.wait_until(lambda: [a for a in ld.find_all(app.accessible, "menu item", "Quit") if showing(a)],
                  "the menu open")
    return [MAIN] + [w.get_name() for w in app.windows() if showing(w) and w.get_name() != MAIN]


STATES = {
    "start": state_start,
    "options Statistics": options_page("Statistics"),
    "options Network": options_page("Network"),
    "options Search Space": options_page("Search Space"),
    "options Termination": options_page("Termination"),
    "lattice chosen": state_lattice,
    "after a run": state_after_run,
    "during an experiment": state_during_experiment,
    "after an experiment": state_after_experiment,
    "boundary prompt": state_boundary_prompt,
    "warning box": state_warning,
    "menu open": state_menu,
}


@pytest.mark.every_wm
@pytest.mark.parametrize("state", list(STATES))
def test_every_control_on_screen_is_named_as_its_label_reads(app, state):
    titles = STATES[state](app)
    assert sorted(titles) == sorted(app.window_titles())
    faults = []
    for title in titles:
        faults += naming_faults(app.window(title))
    if OPTIONS in titles:
        faults += hidden_page_faults(app)
    assert faults == []


# ---------------------------------------------------------------- access keys

# The access keys of each page of the options window, and where each lands:
# the edit beside its label, or for a button the button itself.
ACCESS_KEYS = [
    ("Statistics", None, {"Alt+M": ("text", "Maximum Iterations to test to"),
                          "Alt+T": ("text", "Trials to average over"),
                          "Alt+G": ("push button", "Draw Me a Graph!")}),
    ("Network", None, {"Alt+P": ("text", "Population")}),
    ("Network", "Lattice", {"Alt+W": ("text", "Width"), "Alt+H": ("text", "Height")}),
    ("Search Space", None, {"Alt+G": ("push button", "Generate and copy to main window")}),
    ("Termination", None, {"Alt+T": ("text", "Threshold %"), "Alt+N": ("text", "Noise Tolerance %")}),
    ("Termination", "Define Steady State", {"Alt+T": ("text", "Threshold %"), "Alt+N": ("text", "Noise Tolerance %"),
                                            "Alt+S": ("text", "Steady State %")}),
]
EVERY_LETTER = sorted({k for _, _, keys in ACCESS_KEYS for k in keys})


@pytest.mark.every_wm
@pytest.mark.parametrize("page,choice,keys", ACCESS_KEYS, ids=[f"{p}-{c}" for p, c, _ in ACCESS_KEYS])
def test_each_access_key_lands_on_its_control_of_the_shown_page(app, page, choice, keys):
    window = open_options(app, page)
    if choice:
        radio = ld.find(window, "radio button", choice)
        app.click(radio, dx=8)
        ld.wait_until(lambda: ld.is_checked(radio), f"{choice!r} chosen")
        press_until_tabs(app, page, "shift+Tab")
    # What the controls announce is what the page offers: no letter twice.
    announced = ld.wait_until(lambda: key_bindings(window) if set(key_bindings(window)) == set(keys) else None,
                              f"the access keys {sorted(keys)} announced (seen {key_bindings(window)})")
    for binding, (role, name) in keys.items():
        assert announced[binding] == name
    # Letters of other pages, and of controls this page disables, lead
    # nowhere: the focus stays on the tabs, where the arrow keys then move to
    # the next page and back (in an edit they would move the caret).
    index = PAGES.index(page)
    away, back = ("Right", "Left") if index == 0 else ("Left", "Right")
    neighbour = PAGES[index + 1] if index == 0 else PAGES[index - 1]
    wait_on_tab(app, page)
    for letter in EVERY_LETTER:
        if letter in keys:
            continue
        ld.key(letter.replace("Alt+", "alt+").lower())
        ld.key(away)
        wait_on_tab(app, neighbour)
        ld.key(back)
        wait_on_tab(app, page)
    # The page's own letters, the buttons' last: they start an experiment or
    # replace the document.
    for letter, (role, name) in sorted(keys.items(), key=lambda item: (item[1][0] != "text", item[0])):
        ld.key(letter.replace("Alt+", "alt+").lower())
        if role == "text":
            wait_focus(app, role, name, OPTIONS)
        elif name == "Generate and copy to main window":
            # The button is clicked: the main window gets a generated document.
            ld.wait_until(lambda: len(ld.text_of(app.memo())) == 500, "the generated document in the memo")
        else:
            # "Draw Me a Graph!" starts an experiment: the graph shows it.
            app.window("Statistics Graph", ld.LONG_DEADLINE)


# ---------------------------------------------------------------- keyboard alone

def test_a_search_and_an_experiment_by_keyboard_alone(app, shots):
    main_xid = app.main_xid
    ld.wait_until(lambda: ld.keyboard_window() == main_xid, "the main window to have the keyboard")
    memo = wait_focus(app, "text", "Search space", MAIN)

    # Type the document, move to the search string, type it.
    ld.type_text(DOCUMENT, delay_ms=2)
    ld.wait_until(lambda: ld.text_of(memo) == DOCUMENT, "the typed document in the memo", ld.LONG_DEADLINE)
    ld.key("ctrl+Tab")
    search = wait_focus(app, "text", "Search String", MAIN)
    ld.type_text(SEARCH)
    ld.wait_until(lambda: ld.text_of(search) == SEARCH, "the typed search string")

    # Open Options, run continuously; a lattice of 30 x 30 agents.
    press_until_focus(app, "Tab", "push button", "Options")
    ld.key("space")
    options = app.window(OPTIONS)
    ld.wait_until(lambda: ld.keyboard_window() == app.xid(OPTIONS), "the options window to have the keyboard")
    press_until_tabs(app, "Network")
    ld.key("ctrl+Tab")
    ld.key("ctrl+Tab")
    wait_on_tab(app, "Termination")
    press_until_focus(app, "Tab", "radio button", "Autodetect SS")
    for _ in range(3):
        ld.key("Down")
    ld.wait_until(lambda: ld.is_checked(ld.find(options, "radio button", "Run Continuously")),
                  "Run Continuously chosen")
    # Ctrl+Shift+Tab pages back from inside the page; the keyboard goes to
    # the first control of the page shown.
    ld.key("ctrl+shift+Tab")
    ld.key("ctrl+shift+Tab")
    ld.wait_until(lambda: ld.find_all(options, "page tab list", "Network"), "the Network page shown")
    press_until_focus(app, "Tab", "radio button", "Fully Connected")
    ld.key("Right")  # the lattice stands right of it
    wait_focus(app, "radio button", "Lattice", OPTIONS)
    ld.wait_until(lambda: ld.is_checked(ld.find(options, "radio button", "Lattice")), "Lattice chosen")
    for letter, name in (("alt+w", "Width"), ("alt+h", "Height")):
        ld.key(letter)
        edit = wait_focus(app, "text", name, OPTIONS)
        ld.key("ctrl+a")
        ld.type_text("30")
        ld.wait_until(lambda: ld.text_of(edit) == "30", f"{name} 30")
    ld.key("Escape")
    ld.wait_until(lambda: OPTIONS not in app.window_titles(), "Escape to close the options window")

    # Back in the main window: Enter in the search string runs, the space
    # bar on "Halt" halts.
    ld.wait_until(lambda: ld.keyboard_window() == main_xid, "the main window to have the keyboard again")
    press_until_focus(app, "shift+Tab", "text", "Search String")
    ld.key("Return")
    wait_focus(app, "push button", "Halt", MAIN)
    assert app.is_running()
    ld.key("space")
    app.wait_idle()

    # The best match is selected in the memo, which has the keyboard: Ctrl+C.
    memo = wait_focus(app, "text", "Search space", MAIN)
    match = ld.selected_text(memo)
    assert len(match) == len(SEARCH)
    ld.key("ctrl+c")
    ld.wait_until(lambda: ld.clipboard_text() == match, f"the clipboard to hold the best match {match!r}")

    # An experiment from the Statistics page: few trials, few iterations.
    ld.key("ctrl+Tab")
    press_until_focus(app, "Tab", "push button", "Options")
    ld.key("space")
    ld.wait_until(lambda: ld.keyboard_window() == app.xid(OPTIONS), "the options window to have the keyboard")
    press_until_tabs(app, "Network")
    ld.key("ctrl+shift+Tab")
    wait_on_tab(app, "Statistics")
    for letter, name, value in (("alt+m", "Maximum Iterations to test to", "20"),
                                ("alt+t", "Trials to average over", "2")):
        ld.key(letter)
        edit = wait_focus(app, "text", name, OPTIONS)
        ld.key("ctrl+a")
        ld.type_text(value)
        ld.wait_until(lambda: ld.text_of(edit) == value, f"{name} {value}")
    ld.key("alt+g")
    graph = app.window("Statistics Graph", ld.LONG_DEADLINE)
    chart = ld.wait_until(lambda: ld.find_all(graph, "chart"), "the chart")[0]
    ld.wait_until(lambda: chart.get_name(), "the chart's title")
    # The curve is drawn: red pixels inside the chart.
    ld.wait_for_screen(lambda image: (ld.crop(image, ld.extents(chart)) == [255, 0, 0]).all(axis=2).sum() > 20,
                       "the averaged curve in red", ld.LONG_DEADLINE)
    ld.screenshot(shots / "keyboard-experiment.png")

    # A long experiment, stopped with Escape: the progress bar tells over
    # the bus how far it got.
    graph_xid = app.xid("Statistics Graph")
    ld.wait_until(lambda: ld.keyboard_window() == graph_xid, "the graph with its result to have the keyboard")
    ld.key("Escape")
    ld.wait_until(lambda: "Statistics Graph" not in app.window_titles(), "Escape to close the graph")
    # The keyboard goes back to a window of the application; "Options"
    # brings the options window (still on screen) the keyboard.
    ld.wait_until(lambda: ld.keyboard_window() in (main_xid, app.xid(OPTIONS)), "a window with the keyboard")
    if ld.keyboard_window() == main_xid:
        press_until_focus(app, "Tab", "push button", "Options")
        ld.key("space")
    ld.wait_until(lambda: ld.keyboard_window() == app.xid(OPTIONS), "the options window to have the keyboard")
    ld.key("alt+t")
    edit = wait_focus(app, "text", "Trials to average over", OPTIONS)
    ld.key("ctrl+a")
    ld.type_text("5000")
    ld.wait_until(lambda: ld.text_of(edit) == "5000", "Trials 5000")
    ld.key("alt+g")
    bar = app.control("progress bar", "Trials done", PROGRESS)
    ld.wait_until(lambda: ld.keyboard_window() == app.xid(PROGRESS), "the progress window to have the keyboard",
                  ld.LONG_DEADLINE)
    ld.wait_until(lambda: ld.value_of(bar) > 0, "the first trials on the bar", ld.LONG_DEADLINE)
    ld.key("Escape")
    ld.wait_until(lambda: PROGRESS not in app.window_titles(), "Escape to cancel the experiment", ld.LONG_DEADLINE)
    assert 0 < ld.value_of(bar) < 5000

    # Close every window: Escape closes each one that has the keyboard (the
    # graph, the options window) until the main window has it; Quit from the
    # menu (Alt, then the keys), confirmed with Y, ends the application with
    # its displays.
    others = ("Statistics Graph", OPTIONS)
    for _ in range(len(others)):
        ld.wait_until(lambda: ld.keyboard_window() in [main_xid] + [app.xid_if_mapped(t) for t in others],
                      "a window of the application to have the keyboard")
        keyboard = ld.keyboard_window()
        if keyboard == main_xid:
            break
        title = ld.window_title(keyboard)
        ld.key("Escape")
        ld.wait_until(lambda: title not in app.window_titles(), f"Escape to close {title!r}")
    ld.wait_until(lambda: ld.keyboard_window() == main_xid, "the main window to have the keyboard")
    ld.key("alt")
    wait_focus(app, "menu item", "Search Space", MAIN)
    ld.key("Return")
    press_until_focus(app, "Down", "menu item", "Quit")
    ld.key("Return")
    box = app.message_box()  # titled as every box: the application's name
    assert naming_faults(box) == []
    ld.key("y")
    ld.wait_until(lambda: app.process.poll() is not None, "the application to end")
    assert app.process.returncode == 0
