"""examples/convergence.py draws the command line's study into a PNG."""

import os
import subprocess
import sys

import numpy as np

from conftest import cli, data_rows

EXAMPLES = os.environ.get("LEXIDRIFT_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def test_convergence_example_writes_its_png(tmp_path):
    png = tmp_path / "convergence.png"
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, "convergence.py"), str(png), "--trials", "3",
                           "--points", "4", "--seed", "5"],
                          capture_output=True, text=True, timeout=300, env=dict(os.environ, MPLBACKEND="Agg"))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "wrote %s" % png
    printed = {line.split()[0]: [float(v) for v in line.split()[1:]] for line in lines[:-1]}
    assert list(printed) == ["passive", "active", "combination"]
    # The medians it draws are the command line's study, cell for cell.
    study = cli("study", "--vary", "recruitment=passive,active,combination", "--vary", "population=250:500:1750",
                "--trials", "3", "--iterations", "100", "--convergence", "passage", "--target-kept", "7",
                "--seed", "5")
    assert study.returncode == 0, study.stderr
    rows = data_rows(study.stdout)
    for recruitment, values in printed.items():
        mine = [row for row in rows if row["recruitment"] == recruitment]
        assert [int(row["population"]) for row in mine] == [250, 750, 1250, 1750]
        assert values == [float(row["convergence_median"]) for row in mine], recruitment

    import matplotlib.image
    with open(png, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    picture = matplotlib.image.imread(str(png))
    assert picture.shape[:2] == (450, 700)
    # Lines drawn in colour, not a blank or grey canvas.
    rgb = picture[..., :3]
    assert np.ptp(rgb, axis=2).max() > 0.5


def test_reference_example_prints_what_the_reference_shows():
    import contextlib
    import io
    import re
    with open(os.path.join(EXAMPLES, "..", "docs", "python.md")) as f:
        section = f.read()
    code, shown = re.search(r"```python\n(.*?)```\n\n```\n(.*?)```", section, re.S).groups()
    assert len(code.strip().splitlines()) == 5
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(code, {})
    assert printed.getvalue() == shown
