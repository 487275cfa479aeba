"""The progress window of an experiment: painted at once, with its text and
a bar that advances, and a "Cancel" that stops after the trial under way
while nothing else in the application acts."""

import numpy
import pytest

import lexidrift_display as ld

PROGRESS = "Calulating..."
GRAPH = "Statistics Graph"
BAR = ld.Rect(8, 24, 150, 13)  # the bar's place in the window, by design


def bar_fill(image, client: ld.Rect) -> int:
    """How many columns of the bar's middle row show the bar's fill colour
    (the style's highlight: clearly bluer than it is red)."""
    row = image[client.y + BAR.y + BAR.height // 2, client.x + BAR.x + 2:client.x + BAR.right - 2].astype(int)
    return int(numpy.count_nonzero(row[:, 2] - row[:, 0] > 60))


def text_pixels(image, client: ld.Rect) -> int:
    """Dark pixels where the window's message stands."""
    area = ld.crop(image, ld.Rect(client.x + 8, client.y + 4, client.width - 16, 18)).astype(int)
    return int(numpy.count_nonzero(area.sum(axis=2) < 300))


def start_experiment(app, trials: str, kind: str, bounds=()):
    app.open_options("Statistics")
    app.set_edit(ld.OPTIONS_CAPTION, "Trials to average over", trials)
    radio = app.radio(kind)
    app.click(radio, dx=8)
    ld.wait_until(lambda: ld.is_checked(radio), f"{kind!r} checked")
    app.click_button("Draw Me a Graph!", ld.OPTIONS_CAPTION)
    for value in bounds:
        app.answer_input_box(value)


@pytest.mark.every_wm
def test_progress_window_shows_its_text_and_an_advancing_bar(app, shots):
    start_experiment(app, "5000", "Average Activity")
    wid = app.xid(PROGRESS)
    client = ld.client_geometry(wid)
    # Not a blank or see-through client area: the message is drawn and the
    # bar fills as the trials go by.
    # (Screenshots of the window's place on the screen: what a user sees there.)
    inside = ld.Rect(0, 0, client.width, client.height)
    first = ld.wait_for_screen(lambda i: text_pixels(i, inside) > 30 and bar_fill(i, inside) > 0,
                               "the message and a started bar in the progress window", ld.LONG_DEADLINE, window=wid)
    ld.save_png(first, shots / f"progress-{ld.window_manager()}.png")
    ld.screenshot(shots / f"progress-screen-{ld.window_manager()}.png")
    filled = bar_fill(first, inside)
    ld.wait_for_screen(lambda i: bar_fill(i, inside) > filled, "the bar to advance", ld.LONG_DEADLINE, window=wid)
    bar = app.control("progress bar", None, PROGRESS)
    app.click_button("Cancel", PROGRESS)
    ld.wait_until(lambda: PROGRESS not in app.window_titles(), "the progress window to close")
    assert ld.value_of(bar) < 5000


@pytest.mark.every_wm
@pytest.mark.parametrize("cancel_by", ["click", "Escape"])
def test_cancel_keeps_the_finished_points_and_nothing_else_acts(app, cancel_by):
    app.set_memo("a document nobody may change during the experiment")
    # Thousands of trials per point: a point takes seconds even on a fast machine.
    start_experiment(app, "3000", "Agent Population", bounds=("10000", "1000", "6"))
    bar = app.control("progress bar", None, PROGRESS)
    # The first point is done once the bar has been full and starts again.
    ld.wait_until(lambda: ld.value_of(bar) >= 2000, "the first point's trials under way", ld.LONG_DEADLINE)
    ld.wait_until(lambda: ld.value_of(bar) < 2000, "the second point to start", ld.LONG_DEADLINE)
    # Clicks and keys elsewhere do nothing while the experiment runs.
    app.click(app.control("push button", "Run", ld.MAIN_CAPTION))
    app.click(app.memo())
    ld.type_text("xyz")
    if cancel_by == "click":
        app.click_button("Cancel", PROGRESS)
    else:
        ld.wait_until(lambda: ld.keyboard_window() == app.xid(PROGRESS), "the progress window to have the keyboard")
        ld.key("Escape")
    ld.wait_until(lambda: PROGRESS not in app.window_titles(), "the progress window to close", ld.LONG_DEADLINE)
    assert not app.is_running()
    assert ld.text_of(app.memo()) == "a document nobody may change during the experiment"
    assert "Activity Display" not in app.window_titles()
    # The graph keeps the finished points: at least the first, not all six.
    ld.set_clipboard("no data")
    app.choose_menu(GRAPH, "Graph Options", "Copy Data To Clipboard")
    data = ld.wait_until(lambda: (lambda t: t if t != "no data" else None)(ld.clipboard_text()),
                         "the graph's data on the clipboard")
    rows = [line for line in data.splitlines() if line and line[0].isdigit()]
    assert 1 <= len(rows) < 6, data
    assert rows[0].split("\t")[0] == "10000", data


def test_cancelled_average_activity_shows_the_finished_trials_averaged(app, shots):
    app.set_memo("a document for an average over many trials")
    start_experiment(app, "5000", "Average Activity")
    bar = app.control("progress bar", None, PROGRESS)
    ld.wait_until(lambda: ld.value_of(bar) >= 3, "a few trials finished", ld.LONG_DEADLINE)
    app.click_button("Cancel", PROGRESS)
    ld.wait_until(lambda: PROGRESS not in app.window_titles(), "the progress window to close", ld.LONG_DEADLINE)
    # The graph shows the average of the trials finished, and says how many.
    graph = app.window(GRAPH, ld.LONG_DEADLINE)
    chart = ld.wait_until(lambda: [a for a in ld.find_all(graph) if "Cancelled" in (a.get_name() or "")],
                          "the chart titled with the cancelled average")[0]
    title = chart.get_name()
    ld.screenshot(shots / f"average-activity-cancelled-{ld.window_manager()}.png")
    finished = int(title.split("Cancelled: the average of the ")[1].split(" of ")[0])
    assert 3 <= finished < 5000, title
    assert "of 5000 trials finished" in title
    assert "Final convergence value is" in title
    # Its data is there to copy: a row per iteration of the trials.
    ld.set_clipboard("no data")
    app.choose_menu(GRAPH, "Graph Options", "Copy Data To Clipboard")
    data = ld.wait_until(lambda: (lambda t: t if t != "no data" else None)(ld.clipboard_text()),
                         "the graph's data on the clipboard")
    assert len([line for line in data.splitlines() if line and line[0].isdigit()]) > 1, data
