"""What a run leaves in the main window when it ends."""

import pytest

import lexidrift_display as ld

DOCUMENT = "the hypotheses of the agents"


@pytest.mark.every_wm
def test_a_run_without_a_match_clears_the_earlier_match_and_says_so(app):
    app.start_run(DOCUMENT, "hypotheses")
    app.wait_idle()
    memo = app.memo()
    ld.wait_until(lambda: ld.selection_of(memo) == (4, 14), "the first run's match selected")

    # No letter of this search string is in the document: no agent is ever
    # active, and the run goes on until it is halted.
    app.set_search("QQQZZ")
    ld.key("Return")
    ld.wait_until(app.is_running, "the second run to start")
    app.click_button("Halt", ld.MAIN_CAPTION)
    text = app.answer_box()
    assert "No match found" in text
    app.wait_idle()
    start, end = ld.selection_of(memo)
    assert start == end, f"{ld.selected_text(memo)!r} is still selected after a run without a match"
    assert ld.text_of(memo) == DOCUMENT
