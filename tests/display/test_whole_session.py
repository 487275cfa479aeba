"""One session as a new user has it, under the window manager: load a file,
run, click an agent, open Options, switch to a lattice, run again and draw an
Average Activity graph."""

import lexidrift_display as ld

DOCUMENT = "Notes on the search: the lazy dog sleeps in the sun, the quick fox does not.\n"


def test_whole_session(app, tmp_path, shots):
    wm = ld.window_manager()
    path = tmp_path / "notes.txt"
    path.write_bytes(DOCUMENT.encode("latin-1"))
    # Load the file.
    app.load_file(path)
    memo = app.memo()
    ld.wait_until(lambda: ld.text_of(memo) == DOCUMENT, "the file in the memo")

    # A run started with Enter ends with the match selected and copyable.
    app.set_search("lazy dog")
    ld.key("Return")
    app.wait_idle()
    assert ld.selected_text(memo) == "lazy dog"
    app.wait_keyboard_in(memo, what="the memo")
    ld.key("ctrl+c")
    ld.wait_until(lambda: ld.clipboard_text() == "lazy dog", "Ctrl+C to copy the match")
    ld.screenshot(shots / f"session-1-run-{wm}.png")

    # A click on an agent selects its match and gives the memo the keyboard.
    image = app.xid("Activity Display")
    area = ld.client_geometry(image)
    ld.click_at(area.x + area.width // 2, area.y + area.height // 2)
    app.wait_keyboard_in(memo, what="the memo")
    assert ld.selected_text(memo) in DOCUMENT

    # Options, the network page, a lattice: the next run is a lattice run.
    app.open_options("Network")
    lattice = app.radio("Lattice")
    app.click(lattice, dx=8)
    ld.wait_until(lambda: ld.is_checked(lattice), "Lattice checked")
    assert not ld.is_checked(app.radio("Fully Connected"))
    app.click_button("Run", ld.MAIN_CAPTION)
    # A lattice run titles the agent image "Agent Activity (Lattice)": every
    # window has a name of its own, none is "Activity Display" any more.
    ld.wait_until(lambda: "Agent Activity (Lattice)" in app.window_titles()
                  and "Activity Display" not in app.window_titles(), "the agent image of a lattice run")
    titles = app.window_titles()
    assert len(titles) == len(set(titles)), titles
    app.wait_idle()
    ld.screenshot(shots / f"session-2-lattice-{wm}.png")

    # An Average Activity graph comes to the front with its result.
    app.open_options("Statistics")
    app.set_edit(ld.OPTIONS_CAPTION, "Trials to average over", "20")
    assert ld.is_checked(app.radio("Average Activity"))
    app.click_button("Draw Me a Graph!", ld.OPTIONS_CAPTION)
    graph = app.xid("Statistics Graph", ld.LONG_DEADLINE)
    ld.wait_until(lambda: "Calulating..." not in app.window_titles(), "the experiment to end", ld.LONG_DEADLINE)
    if ld.has_window_manager():
        ld.wait_until(lambda: ld.keyboard_window() == graph, "the graph to be the active window")
    ld.set_clipboard("no data")
    app.choose_menu("Statistics Graph", "Graph Options", "Copy Data To Clipboard")
    data = ld.wait_until(lambda: (lambda t: t if t != "no data" else None)(ld.clipboard_text()), "the graph's data")
    rows = [line for line in data.splitlines() if line[:1].isdigit()]
    assert len(rows) == 50, data  # one row per iteration tested
    ld.screenshot(shots / f"session-3-graph-{wm}.png")
