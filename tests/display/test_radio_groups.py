"""Every group of radio buttons holds exactly one checked button, whatever
is clicked, and a run uses the network kind that the window shows."""

import pytest

import lexidrift_display as ld

# (page, the group's buttons in their order on the page)
GROUPS = [
    ("Statistics", ["Average Activity", "Agent Population", "Search Space", "Model Size", "Model Instantiation"]),
    ("Network", ["Fully Connected", "Lattice"]),
    ("Network", ["None", "Context Free", "Context Sensitive"]),
    ("Network", ["Passive Diffusion", "Active Recruitment", "Combination"]),
    ("Termination", ["Autodetect SS", "Define Steady State", "Go To Max Iterations", "Run Continuously"]),
    ("Termination", ["Strong Halting", "Weak Halting"]),
]


def checked(app, names):
    return [name for name in names if ld.is_checked(app.radio(name))]


def settle_after_click(app, radio):
    """Waits until a click on `radio` has surely been handled: a Tab key
    press queued behind the click moves the focus away from it."""
    ld.wait_until(lambda: ld.is_focused(radio), "the clicked button to take the focus")
    ld.key("Tab")
    ld.wait_until(lambda: not ld.is_focused(radio), "the Tab after the click to be handled")


@pytest.mark.every_wm
@pytest.mark.parametrize("page,group", GROUPS, ids=[g[1][0] for g in GROUPS])
def test_each_click_leaves_exactly_one_checked(app, page, group):
    app.open_options(page)
    others = [names for p, names in GROUPS if p == page and names != group]
    before = {tuple(names): checked(app, names) for names in others}
    assert len(checked(app, group)) == 1
    # Every button, then each one again while it is checked, then the first.
    for name in group + group[::-1]:
        radio = app.radio(name)
        ld.wait_until(lambda: ld.is_enabled(radio), f"{name!r} enabled")
        app.click(radio, dx=8)
        ld.wait_until(lambda: ld.is_checked(radio), f"{name!r} checked")
        settle_after_click(app, radio)
        assert checked(app, group) == [name], f"after a click on {name!r}"
        # The click leaves the other groups of the page as they were.
        assert {tuple(names): checked(app, names) for names in others} == before


@pytest.mark.parametrize("clicks,kind,image_caption", [
    (["Lattice", "Lattice"], "Lattice", "Agent Activity (Lattice)"),
    (["Lattice", "Fully Connected", "Fully Connected"], "Fully Connected", "Activity Display"),
])
def test_run_uses_the_network_kind_shown(app, clicks, kind, image_caption):
    window = app.open_options("Network")
    for name in clicks:
        radio = app.radio(name)
        app.click(radio, dx=8)
        ld.wait_until(lambda: ld.is_checked(radio), f"{name!r} checked")
        settle_after_click(app, radio)
    assert checked(app, ["Fully Connected", "Lattice"]) == [kind]
    # The page rules follow the shown kind: the population belongs to the
    # fully connected network, the lattice's width to the lattice.
    population = ld.find(window, "label", "Population")
    width = ld.find(window, "text", "Width")
    assert ld.is_enabled(population) == (kind == "Fully Connected")
    assert ld.is_enabled(width) == (kind == "Lattice")
    # A lattice run titles the agent image "Agent Activity (Lattice)"; a fully
    # connected first run leaves its start-up title "Activity Display".
    app.start_run("the quick brown fox jumps over the lazy dog", "lazy")
    app.window(image_caption, ld.LONG_DEADLINE)
    app.wait_idle()
    assert image_caption in app.window_titles()
