"""Where the displays go: beside the windows on screen, measured with the
frames the window manager really gives them, never over another window -
at Qt's scale factors 1 and 2 (logical pixels of the design)."""

import itertools

import pytest

import lexidrift_display as ld

DOCUMENT = "some words to search through while the windows find their places"
SEARCH = "windows"
DISPLAYS = 3  # agent image, activity graph, cluster image


def assert_apart(frames: dict, context: str) -> None:
    for (a, ra), (b, rb) in itertools.combinations(frames.items(), 2):
        assert not ra.overlaps(rb), (f"{context}: {ld.window_title(a)!r} {ra} overlaps "
                                     f"{ld.window_title(b)!r} {rb}")


def assert_flush(frames: dict, context: str, scale: int) -> None:
    """Windows placed beside each other stand edge to edge: a window beside
    another never keeps a narrow strip of screen between them. (At a scale
    factor of 2, up to one logical pixel is the rounding of a frame whose
    edges are odd device pixels into Qt's logical pixels.)"""
    rounding = 0 if scale == 1 else scale
    for (a, ra), (b, rb) in itertools.combinations(frames.items(), 2):
        across = min(ra.right, rb.right) - max(ra.x, rb.x)
        down = min(ra.bottom, rb.bottom) - max(ra.y, rb.y)
        gap_y = max(ra.y, rb.y) - min(ra.bottom, rb.bottom)
        gap_x = max(ra.x, rb.x) - min(ra.right, rb.right)
        assert not (across > 0 and rounding < gap_y <= NARROW), (
            f"{context}: {gap_y} px between {ld.window_title(a)!r} {ra} and {ld.window_title(b)!r} {rb}")
        assert not (down > 0 and rounding < gap_x <= NARROW), (
            f"{context}: {gap_x} px between {ld.window_title(a)!r} {ra} and {ld.window_title(b)!r} {rb}")


NARROW = 12  # device pixels; a strip this narrow is no place for a window


def run_once(app):
    app.start_run(DOCUMENT, SEARCH)
    app.wait_idle()


def screen_for(scale: int) -> None:
    width, height = ld.screen_size()
    if width < 1280 * scale or height < 1024 * scale:
        pytest.skip(f"needs a screen of {1280 * scale} x {1024 * scale} for the design at scale {scale}")


SCALES = [pytest.param(1, id="scale1"), pytest.param(2, id="scale2")]


@pytest.mark.every_wm
@pytest.mark.parametrize("scale", SCALES)
def test_run_first(start_app, scale, shots):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    run_once(app)
    frames = app.stable_frames(1 + DISPLAYS)
    ld.screenshot(shots / f"placement-run-first-{ld.window_manager()}-scale{scale}.png")
    assert_apart(frames, "run first")
    assert_flush(frames, "run first", scale)


@pytest.mark.every_wm
@pytest.mark.parametrize("scale", SCALES)
def test_options_first_then_run(start_app, scale, shots):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    app.open_options()
    app.stable_frames(2)
    run_once(app)
    frames = app.stable_frames(2 + DISPLAYS)
    ld.screenshot(shots / f"placement-options-first-{ld.window_manager()}-scale{scale}.png")
    assert_apart(frames, "options first")
    assert_flush(frames, "options first", scale)


@pytest.mark.every_wm
@pytest.mark.parametrize("scale", SCALES)
def test_a_closed_display_shown_again(start_app, scale):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    run_once(app)
    app.stable_frames(1 + DISPLAYS)
    # Close the activity graph and the agent image with Escape.
    for title in ("Agent Activity", "Activity Display"):
        wid = app.xid(title)
        if ld.has_window_manager():
            # A click on its title bar makes it the active window.
            frame, client = ld.frame_geometry(wid), ld.client_geometry(wid)
            ld.click_at(frame.x + frame.width // 3, frame.y + (client.y - frame.y) // 2)
        else:
            ld.run("xdotool", "windowfocus", str(wid))
        ld.wait_until(lambda: ld.keyboard_window() == wid, f"{title!r} active")
        ld.key("Escape")
        ld.wait_until(lambda: app.xid_if_mapped(title) is None, f"{title!r} closed")
    app.open_options()
    run_once(app)
    frames = app.stable_frames(2 + DISPLAYS)
    assert_apart(frames, "shown again")



@pytest.mark.every_wm
def test_a_tall_cluster_image_never_covers_the_main_window(app, shots):
    # A cluster image row per 100 characters: with nearly as many rows as
    # the screen is high, it is taller than any free place beside the main
    # window (951 rows on a 1024-pixel-high screen).
    length = (ld.screen_size()[1] - 73) * 100
    # The search string occurs once, so the run converges at once.
    words = "pack my box with five dozen liquor jugs "
    filler = (words * (length // len(words) + 1))[:length - 9]
    document = filler[:length // 2] + "lazy dog " + filler[length // 2:]
    app.start_run(document, "lazy dog")
    app.wait_idle(ld.LONG_DEADLINE)
    frames = app.stable_frames(1 + DISPLAYS)
    ld.screenshot(shots / f"placement-tall-cluster-{ld.window_manager()}.png")
    main = frames[app.main_xid]
    for wid, frame in frames.items():
        if wid != app.main_xid:
            assert not frame.overlaps(main), f"{ld.window_title(wid)!r} {frame} covers the main window {main}"


def document_of(length: int, search: str) -> str:
    """Words in one line, with `search` once in the middle, so that a run
    converges soon."""
    words = "pack my box with five dozen liquor jugs "
    filler = (words * (length // len(words) + 1))[:length - len(search) - 1]
    return filler[:length // 2] + search + " " + filler[length // 2:]


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("length", [pytest.param(60_000, id="60KB"), pytest.param(2 * 1024 * 1024, id="2MB")])
def test_after_a_run_on_a_large_document_no_display_covers_the_main_window_or_leaves_the_screen(
        start_app, scale, length, shots, tmp_path):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    path = tmp_path / "document.txt"
    path.write_text(document_of(length, "lazy dog"))
    app.load_file(path)
    memo = app.memo()
    ld.wait_until(lambda: ld.Atspi.Text.get_character_count(memo) == length, "the document loaded",
                  ld.LONG_DEADLINE)
    app.set_search("lazy dog")
    ld.key("Return")
    app.wait_idle(ld.LONG_DEADLINE)
    frames = app.stable_frames(1 + DISPLAYS)
    ld.screenshot(shots / f"placement-large-{length}-{ld.window_manager()}-scale{scale}.png")
    screen = ld.Rect(0, 0, *ld.screen_size())

    def check(frames):
        main = frames[app.main_xid]
        for wid, frame in frames.items():
            assert screen.contains(frame), f"{ld.window_title(wid)!r} {frame} leaves the screen {screen}"
            if wid != app.main_xid:
                assert not frame.overlaps(main), f"{ld.window_title(wid)!r} {frame} covers the main window {main}"
    check(frames)
    # Then an experiment's statistics graph, with the options window, among them.
    draw_average_activity(app)
    frames = app.stable_frames(1 + DISPLAYS + 2)
    ld.screenshot(shots / f"placement-large-{length}-statistics-{ld.window_manager()}-scale{scale}.png")
    check(frames)


GRAPH = "Statistics Graph"
GRAPH_PLACE = (219, 187)  # where the statistics graph stands by design, in logical pixels


def draw_average_activity(app) -> None:
    app.open_options("Statistics")
    app.set_edit(ld.OPTIONS_CAPTION, "Trials to average over", "5")
    radio = app.radio("Average Activity")
    app.click(radio, dx=8)
    ld.wait_until(lambda: ld.is_checked(radio), "'Average Activity' checked")
    app.click_button("Draw Me a Graph!", ld.OPTIONS_CAPTION)
    app.window(GRAPH, ld.LONG_DEADLINE)


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("before", ["nothing", "a run"])
def test_the_statistics_graph_keeps_its_place_unless_it_would_cover_a_window(start_app, scale, before, shots):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    if before == "a run":
        run_once(app)
        app.stable_frames(1 + DISPLAYS)
    draw_average_activity(app)
    frames = app.stable_frames((1 + DISPLAYS if before == "a run" else 1) + 2)
    ld.screenshot(shots / f"placement-statistics-graph-{before.replace(' ', '-')}-{ld.window_manager()}"
                          f"-scale{scale}.png")
    screen = ld.Rect(0, 0, *ld.screen_size())
    for wid, frame in frames.items():
        assert screen.contains(frame), f"{ld.window_title(wid)!r} {frame} leaves the screen {screen}"
    assert_apart(frames, f"statistics graph after {before}")
    # Where its own place covers none of the other windows, it stands there.
    graph = app.xid(GRAPH)
    frame = frames[graph]
    design = ld.Rect(GRAPH_PLACE[0] * scale, GRAPH_PLACE[1] * scale, frame.width, frame.height)
    if not any(design.overlaps(f) for w, f in frames.items() if w != graph):
        assert (frame.x, frame.y) == (design.x, design.y), f"{frame} moved from its free place {design}"


@pytest.mark.parametrize("scale", SCALES)
def test_a_model_instantiation_graph_shown_beside_the_windows_covers_none_of_them(start_app, scale, shots):
    # This sweep shows its graph beside the windows on screen: at scale 2 the
    # graph, wider than the main window, once stood right of the options
    # window over all of the main window but its edges.
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    run_once(app)
    app.stable_frames(1 + DISPLAYS)
    app.open_options("Statistics")
    app.set_edit(ld.OPTIONS_CAPTION, "Trials to average over", "2")
    radio = app.radio("Model Instantiation")
    app.click(radio, dx=8)
    ld.wait_until(lambda: ld.is_checked(radio), "'Model Instantiation' checked")
    app.click_button("Draw Me a Graph!", ld.OPTIONS_CAPTION)
    for value in ("1", "1", "2"):  # initial value, step, points
        app.answer_input_box(value)
    app.window(GRAPH, ld.LONG_DEADLINE)
    frames = app.stable_frames(1 + DISPLAYS + 2)
    ld.screenshot(shots / f"placement-model-instantiation-{ld.window_manager()}-scale{scale}.png")
    screen = ld.Rect(0, 0, *ld.screen_size())
    for wid, frame in frames.items():
        assert screen.contains(frame), f"{ld.window_title(wid)!r} {frame} leaves the screen {screen}"
    assert_apart(frames, "a model instantiation graph beside the windows")


@pytest.mark.parametrize("scale", SCALES)
def test_a_magnified_agent_image_keeps_clear_of_the_main_window(start_app, scale, shots):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    run_once(app)
    app.stable_frames(1 + DISPLAYS)
    image = app.xid("Activity Display")
    before = ld.client_geometry(image)
    # The image's context menu, then its "Magnification" submenu, with
    # clicks: each menu is a window of its own with its entries in equal
    # rows ("Copy To Clipboard", "Magnification"; "1 X", "2 X", "3 X").
    def new_window(known: set) -> int:
        return ld.wait_until(lambda: (lambda new: new[0] if len(new) == 1 else None)(
            [w for w in ld.x_windows(app.process.pid) if w not in known]), "a menu on screen")

    def click_row(menu: int, row: int, rows: int) -> None:
        area = ld.client_geometry(menu)
        ld.click_at(area.x + area.width // 3, area.y + area.height * (2 * row + 1) // (2 * rows))

    known = set(ld.x_windows(app.process.pid))
    ld.click_at(before.x + before.width // 2, before.y + before.height // 2, button=3)
    popup = new_window(known)
    click_row(popup, 1, 2)
    submenu = new_window(known | {popup})
    click_row(submenu, 2, 3)
    ld.wait_until(lambda: ld.client_geometry(image).width > before.width, "the agent image to grow")
    frames = app.stable_frames(1 + DISPLAYS)
    ld.screenshot(shots / f"placement-magnified-{ld.window_manager()}-scale{scale}.png")
    screen = ld.Rect(0, 0, *ld.screen_size())
    main, grown = frames[app.main_xid], frames[image]
    assert screen.contains(grown), f"the magnified agent image {grown} leaves the screen {screen}"
    assert not grown.overlaps(main), f"the magnified agent image {grown} covers the main window {main}"
    # The match the run selected is still there to see and copy.
    assert ld.selected_text(app.memo()) == SEARCH


def open_file_dialog(app) -> None:
    app.choose_menu(ld.MAIN_CAPTION, "Search Space", "Load text file")


def ask_to_quit(app) -> None:
    app.choose_menu(ld.MAIN_CAPTION, "Search Space", "Quit")


@pytest.mark.parametrize("open_dialog", [pytest.param(open_file_dialog, id="open-file"),
                                         pytest.param(ask_to_quit, id="message-box")])
def test_a_modal_dialog_stands_above_the_images(app, open_dialog, shots):
    run_once(app)
    app.stable_frames(1 + DISPLAYS)
    images = [app.xid(title) for title in ("Activity Display", "Agent Clustering")]
    shown = set(ld.x_windows(app.process.pid))
    open_dialog(app)
    box = app.message_box()
    ld.wait_until(lambda: "active" in ld.states(box), "the dialog to be active")
    dialog = ld.wait_until(lambda: (lambda new: new[0] if len(new) == 1 else None)(
        [w for w in ld.x_windows(app.process.pid) if w not in shown]), "the dialog's X window")
    ld.screenshot(shots / f"dialog-above-images-{open_dialog.__name__}-{ld.window_manager()}.png")

    def above_the_images():
        order = ld.stacking_order()
        return dialog in order and all(i in order and order.index(i) < order.index(dialog) for i in images)
    ld.wait_until(above_the_images, "the dialog above both images in the stacking order")
    ld.key("Escape")
    ld.wait_until(lambda: "showing" not in ld.states(box), "the dialog to close")


@pytest.mark.parametrize("scale", SCALES)
def test_a_run_after_an_experiment_keeps_its_displays_off_the_statistics_graph(start_app, scale, shots):
    screen_for(scale)
    app = start_app(env={"QT_SCALE_FACTOR": str(scale)})
    draw_average_activity(app)
    app.stable_frames(3)
    run_once(app)
    frames = app.stable_frames(3 + DISPLAYS)
    ld.screenshot(shots / f"placement-run-after-experiment-{ld.window_manager()}-scale{scale}.png")
    assert_apart(frames, "a run after an experiment")
