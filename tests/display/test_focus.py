"""Where the keyboard is after a run, after a click on an agent cell and
after a warning: the next key press must reach the control the user expects."""

import pytest

import lexidrift_display as ld

# The search string occurs once, so the run's best match is exactly it.
DOCUMENT = "a few words before the lazy dog sleeps in the sun after noon"
SEARCH = "lazy dog"


# The first run of a fresh start shows the displays for the first time: a
# window manager that gives a new window the keyboard must not keep it there.
# At scale factor 2 the windows are larger and take longer to map.
@pytest.mark.every_wm
@pytest.mark.parametrize("scale", [pytest.param(1, id="scale1"), pytest.param(2, id="scale2")])
def test_after_a_run_ctrl_c_copies_the_best_match_and_typing_replaces_it(start_app, scale):
    width, height = ld.screen_size()
    if width < 1280 * scale or height < 1024 * scale:
        pytest.skip(f"needs a screen of {1280 * scale} x {1024 * scale} at scale {scale}")
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    ld.set_clipboard("before the run")
    app.start_run(DOCUMENT, SEARCH)
    app.wait_idle()
    memo = app.memo()
    assert ld.selected_text(memo) == SEARCH
    app.wait_keyboard_in(memo, what="the memo")
    ld.key("ctrl+c")
    ld.wait_until(lambda: ld.clipboard_text() == SEARCH, "Ctrl+C to copy the best match")
    # Typing goes into the memo too, over the selection.
    ld.type_text("Z")
    expected = DOCUMENT.replace(SEARCH, "Z")
    ld.wait_until(lambda: ld.text_of(memo) == expected, "the typed key to replace the match")


@pytest.mark.every_wm
def test_a_click_on_an_agent_gives_the_memo_the_keyboard(app):
    app.start_run(DOCUMENT, SEARCH)
    app.wait_idle()
    memo = app.memo()
    image = app.xid("Activity Display")
    # Nothing selected before the click: the caret at the start.
    app.wait_keyboard_in(memo, what="the memo")
    ld.key("ctrl+Home")
    ld.wait_until(lambda: ld.selection_of(memo) == (0, 0), "the selection cleared")
    ld.set_clipboard("before the click")
    area = ld.client_geometry(image)
    ld.click_at(area.x + area.width // 3, area.y + area.height // 3)
    # The agent's match is selected, the memo has the keyboard again and
    # Ctrl+C copies the selected text, not the agent image.
    ld.wait_until(lambda: ld.selection_of(memo)[1] > 0, "the agent's match selected")
    selected = ld.selected_text(memo)
    assert 0 < len(selected) <= len(SEARCH) and selected in DOCUMENT
    app.wait_keyboard_in(memo, what="the memo")
    ld.key("ctrl+c")
    ld.wait_until(lambda: ld.clipboard_text() == selected, "Ctrl+C to copy the selected text")
    assert not any(t.startswith("image/") for t in ld.clipboard_targets())
