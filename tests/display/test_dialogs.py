"""The boxes and dialogs as a user meets them: characters the document
cannot hold, a typed file name, one title for every box, an input box wide
enough for its title."""

import os

import pytest

import lexidrift_display as ld


@pytest.mark.every_wm
def test_a_character_beyond_latin1_is_refused_before_the_run(app):
    app.set_memo("5\u20ac in \u65e5")
    # Pasted: typing a character that no key of the keyboard map holds
    # makes xdotool remap a key on the fly, which a loaded machine can lose.
    edit = app.search_edit()
    app.focus_on(edit, "the search string")
    ld.set_clipboard("5\u20ac")
    ld.key("ctrl+a")
    ld.key("ctrl+v")
    ld.wait_until(lambda: ld.text_of(edit) == "5\u20ac", "the search string pasted")
    ld.key("Return")
    box = app.message_box()
    assert box.get_name() == "Lexidrift"
    text = app.answer_box()
    assert '"\u20ac" (U+20AC), character 2 of the search string' in text
    assert "Activity Display" not in app.window_titles()
    # The character is selected in the search string, which has the keyboard.
    app.wait_keyboard_in(edit, what="the search string")
    assert ld.selected_text(edit) == "\u20ac"


@pytest.mark.every_wm
def test_a_typed_name_without_extension_opens_that_file(app, tmp_path):
    document = tmp_path / "notes"
    document.write_bytes(b"plain words in a file without an extension")
    (tmp_path / "notes.txt").write_bytes(b"the wrong file")
    app.load_file(document)
    memo = app.memo()
    ld.wait_until(lambda: ld.text_of(memo) == "plain words in a file without an extension", "the file in the memo")
    assert not [b for b in app.windows() if b.get_role_name() in ("alert",) and "showing" in ld.states(b)]


def test_the_boundary_conditions_box_is_wide_enough_for_its_title(app):
    app.open_options("Statistics")
    radio = app.radio("Agent Population")
    app.click(radio, dx=8)
    ld.wait_until(lambda: ld.is_checked(radio), "the sweep chosen")
    app.click_button("Draw Me a Graph!", ld.OPTIONS_CAPTION)
    box = app.message_box()
    assert box.get_name() == "Boundary conditions"
    wid = app.xid("Boundary conditions")
    # Wide enough for the title and the title bar's buttons: at least 320
    # logical pixels, where Qt's own box was about 220.
    assert ld.client_geometry(wid).width >= 320 * app.scale
    ld.key("Escape")
    ld.wait_until(lambda: "showing" not in ld.states(box), "the box to close")


def test_a_utf8_file_is_loaded_with_a_note_on_its_characters(app, tmp_path):
    path = tmp_path / "accents.txt"
    path.write_text("caf\u00e9 cr\u00e8me", encoding="utf-8")
    app.load_file(path)
    text = app.answer_box()
    assert "UTF-8" in text
    # The bytes are the document, one character each: nothing is lost.
    ld.wait_until(lambda: ld.text_of(app.memo()) == "caf\u00c3\u00a9 cr\u00c3\u00a8me", "the file's bytes in the memo")


@pytest.mark.every_wm
def test_a_population_sweep_a_lattice_cannot_hold_is_refused_before_it_starts(app, shots):
    options = app.open_options("Network")
    lattice = app.radio("Lattice")
    app.click(lattice, dx=8)
    ld.wait_until(lambda: ld.is_checked(lattice), "Lattice chosen")
    app.set_edit(ld.OPTIONS_CAPTION, "Width", "20")
    app.set_edit(ld.OPTIONS_CAPTION, "Height", "20")
    app.open_options("Statistics")
    sweep = app.radio("Agent Population")
    app.click(sweep, dx=8)
    ld.wait_until(lambda: ld.is_checked(sweep), "the population sweep chosen")
    app.click_button("Draw Me a Graph!", ld.OPTIONS_CAPTION)
    for value in ("100", "100", "4"):
        app.answer_input_box(value)
    # One box says why, naming the first point and the lattice's size...
    box = app.message_box()
    assert box.get_name() == "Lexidrift"
    ld.wait_until(lambda: "active" in ld.states(box), "the box to be active")
    ld.screenshot(shots / f"lattice-sweep-refused-{ld.window_manager()}.png")
    text = app.answer_box()
    assert text.startswith("Agent Population sweep refused: 100 agents leave cells of a 20 x 20 lattice without an "
                           "agent (it needs 400, one a cell)"), text
    # ...and nothing started: the keyboard is back where the sweep was asked
    # for, with no progress window and no graph.
    ld.wait_until(lambda: ld.keyboard_window() == app.xid(ld.OPTIONS_CAPTION), "the options window to have the keyboard")
    titles = app.window_titles()
    assert "Calulating..." not in titles and "Statistics Graph" not in titles, titles
    assert ld.is_checked(ld.find(options, "radio button", "Lattice"))
