"""After a warning at an edit, the user's next key goes into that edit,
whatever window the window manager would give the keyboard to."""

import pytest

import lexidrift_display as ld

DOCUMENT = "a document whose selected text must survive the warning"


def select_all_in_memo(app):
    app.set_memo(DOCUMENT)
    ld.key("ctrl+a")
    memo = app.memo()
    ld.wait_until(lambda: ld.selection_of(memo) == (0, len(DOCUMENT)), "the memo's text selected")
    return memo


def type_bad_value(app, page, edit_name, text):
    window = app.open_options(page)
    edit = ld.find(window, "text", edit_name)
    app.focus_on(edit, f"the edit {edit_name!r}")
    ld.key("ctrl+a")
    ld.type_text(text)
    ld.wait_until(lambda: ld.text_of(edit) == text, "the typed value")
    return edit


@pytest.mark.every_wm
@pytest.mark.parametrize("page,edit_name,message", [
    ("Termination", "Threshold %", "Error: this value should be an integer between the limits of 1 and 100"),
    ("Statistics", "Trials to average over",
     "Error: this value should be an integer between the limits of 1 and 10000"),
])
def test_leaving_a_bad_edit_warns_and_the_next_key_goes_into_it(app, page, edit_name, message):
    memo = select_all_in_memo(app)
    edit = type_bad_value(app, page, edit_name, "abc")
    ld.key("Tab")  # leaving the edit runs its check
    assert message in app.answer_box()
    app.wait_keyboard_in(edit, ld.OPTIONS_CAPTION, f"the edit {edit_name!r}")
    ld.type_text("9")
    ld.wait_until(lambda: ld.text_of(edit) == "abc9", "the key typed into the warned edit")
    assert ld.text_of(memo) == DOCUMENT


@pytest.mark.every_wm
def test_a_run_refused_for_a_bad_population_returns_the_keyboard_to_it(app):
    memo = select_all_in_memo(app)
    population = type_bad_value(app, "Network", "Population", "12x")
    ld.key("Tab")
    app.answer_box()  # the edit's own check
    # The run reads the population at its start and warns at the edit.
    app.focus_on(app.search_edit(), "the search string")
    ld.type_text("text")
    ld.key("Return")
    assert "Unexpected error: invalid population found" in app.answer_box()
    app.wait_keyboard_in(population, ld.OPTIONS_CAPTION, "the population edit")
    ld.key("End")
    ld.type_text("7")
    ld.wait_until(lambda: ld.text_of(population) == "12x7", "the key typed into the population edit")
    assert ld.text_of(memo) == DOCUMENT
    assert not app.is_running()
