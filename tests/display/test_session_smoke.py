"""The application comes up on a real display, framed by the window manager."""

import pytest

import lexidrift_display as ld


@pytest.mark.every_wm
def test_main_window_is_on_screen_and_painted(app, shots):
    frame = app.stable_frame(ld.MAIN_CAPTION)
    client = ld.client_geometry(app.main_xid)
    if ld.has_window_manager():
        # The window manager added its frame round the client area.
        assert frame.contains(client) and frame.height > client.height
    # The controls are where the window is, and the window is painted: the
    # "Run" button's area is not one flat colour.
    run = app.control("push button", "Run", ld.MAIN_CAPTION)
    area = ld.extents(run)
    assert client.contains(area)
    image = ld.wait_for_screen(lambda i: ld.distinct_colours(ld.crop(i, area)) > 3, "the Run button painted")
    ld.save_png(image, shots / f"main-{ld.window_manager()}.png")
