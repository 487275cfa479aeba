"""The desktop can tie the application's windows to its installed entry."""

import re

import pytest

import lexidrift_display as ld


@pytest.mark.every_wm
def test_main_window_names_the_entrys_class_and_carries_the_icon(app):
    entry = (ld.SOURCE_DIR / "data" / "lexidrift.desktop.in").read_text()
    wm_class = re.search(r"^StartupWMClass=(.*)$", entry, re.M).group(1)
    props = ld.run("xprop", "-id", str(app.main_xid), "WM_CLASS", "_NET_WM_ICON")
    # A desktop on X matches windows to entries by the class of WM_CLASS.
    assert re.search(r'^WM_CLASS\(STRING\) = "lexidrift", "(.*)"$', props, re.M).group(1) == wm_class
    # Task bars and window frames show the application's icon, small and large.
    assert "Icon (16 x 16)" in props and "Icon (64 x 64)" in props, props


def test_main_window_title_names_the_version_that_version_prints(app):
    # One version for a user to quote: the title's and the program's own.
    printed = ld.run(str(ld.application_binary()), "--version").split()
    assert printed[0] == "lexidrift", printed
    assert ld.window_title(app.main_xid) == f"Lexidrift V{printed[1]} by Corvane"
