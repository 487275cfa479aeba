"""Fixtures of the real-display tests; see lexidrift_display.py."""

import os
import re
from pathlib import Path

import pytest

import lexidrift_display as ld


def pytest_configure(config):
    config.addinivalue_line("markers", "every_wm: also runs on a display without a window manager")
    config.addinivalue_line("markers", "no_wm: runs only on a display without a window manager")
    if "DISPLAY" not in os.environ or "LEXIDRIFT_DISPLAY_WM" not in os.environ:
        raise pytest.UsageError("run these tests through tests/display/with-display.sh")


def pytest_collection_modifyitems(config, items):
    # Tests run under a window manager unless marked; without one, only the
    # tests marked for it.
    wm = ld.has_window_manager()
    for item in items:
        if wm and item.get_closest_marker("no_wm"):
            item.add_marker(pytest.mark.skip(reason="needs a display without a window manager"))
        if not wm and not (item.get_closest_marker("every_wm") or item.get_closest_marker("no_wm")):
            item.add_marker(pytest.mark.skip(reason="needs a window manager"))


def artifacts_dir() -> Path:
    return Path(os.environ.get("LEXIDRIFT_DISPLAY_ARTIFACTS", Path.cwd() / "display-artifacts"))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    # A screenshot of the failure, for the person reading the log.
    if report.when == "call" and report.failed:
        try:
            name = re.sub(r"[^A-Za-z0-9_.-]+", "_", item.name)
            path = artifacts_dir() / f"{name}-{ld.window_manager()}-failed.png"
            ld.screenshot(path)
            report.sections.append(("screenshot", str(path)))
        except Exception as error:  # noqa: BLE001
            report.sections.append(("screenshot", f"none: {error!r}"))


@pytest.fixture
def start_app():
    """Starts the application (with extra environment settings when given);
    every application started is stopped after the test."""
    started = []

    def start(env=None, args=()):
        app = ld.App(env=env, args=args)
        started.append(app)
        return app

    yield start
    for app in started:
        app.stop()


@pytest.fixture
def app(start_app):
    return start_app()


@pytest.fixture
def shots():
    """Where a test saves screenshots worth looking at."""
    path = artifacts_dir()
    path.mkdir(parents=True, exist_ok=True)
    return path
