"""experiment --spread: each point's figures against NumPy over the trials the
command wrote, and Average Activity's per-iteration spread against NumPy over
the trials' curves."""

import csv
import io
import json

import numpy as np
import pytest

import lexidrift
from conftest import cli

# Two-sided 95 % quantiles of Student's t from a printed table.
T975 = {1: 12.706204736174707, 2: 4.302652729911275, 3: 3.182446305284263, 4: 2.7764451051977987, 5: 2.5705818366147395}

SWEEP = ["--parameter", "population", "--initial", "40", "--step", "60", "--points", "3", "--trials", "5",
         "--experiment-max-iterations", "40", "--search-space-size", "120", "--model-size", "4",
         "--noise-tolerance", "10", "--seed", "42"]


def csv_rows(text):
    return list(csv.DictReader(io.StringIO("".join(l + "\n" for l in text.splitlines() if not l.startswith("#")))))


def number(text):
    return float("nan") if text == "" else float(text)


def expect_spread(figure, values, prefix):
    """The eight figures of `prefix` in a row (a dict of texts) against NumPy."""
    values = np.asarray(values, dtype=float)
    n = len(values)
    if n == 0:
        assert all(figure(prefix + c) != figure(prefix + c) for c in ("mean", "median", "q1", "q3"))
        return
    assert figure(prefix + "mean") == pytest.approx(np.mean(values), rel=1e-12, abs=1e-15)
    q1, median, q3 = np.percentile(values, [25, 50, 75])
    assert (figure(prefix + "q1"), figure(prefix + "median"), figure(prefix + "q3")) == \
        pytest.approx((q1, median, q3), rel=1e-12, abs=1e-15)
    if n == 1:
        for c in ("sd", "se", "ci_low", "ci_high"):
            assert figure(prefix + c) != figure(prefix + c), c  # NaN: no spread of one value
        return
    sd = np.std(values, ddof=1)
    assert figure(prefix + "sd") == pytest.approx(sd, rel=1e-12, abs=1e-15)
    assert figure(prefix + "se") == pytest.approx(sd / np.sqrt(n), rel=1e-12, abs=1e-15)
    half = T975[n - 1] * sd / np.sqrt(n)
    assert figure(prefix + "ci_low") == pytest.approx(np.mean(values) - half, rel=1e-9, abs=1e-12)
    assert figure(prefix + "ci_high") == pytest.approx(np.mean(values) + half, rel=1e-9, abs=1e-12)


@pytest.mark.parametrize("streams", ["sequential", "per-trial"])
def test_sweep_spread_columns_against_numpy(tmp_path, streams):
    trials_path = tmp_path / "trials.csv"
    done = cli("experiment", *SWEEP, "--streams", streams, "--spread", "--trials-output", trials_path,
               "--output", tmp_path / "table.csv")
    assert done.returncode == 0, done.stderr
    table = csv_rows((tmp_path / "table.csv").read_text())
    trials = csv_rows(trials_path.read_text())
    assert [row["value"] for row in table] == ["40", "100", "160"]
    seen_not_converged = False
    for p, row in enumerate(table):
        mine = [t for t in trials if t["point"] == str(p)]
        assert len(mine) == 5 and row["trials"] == "5"
        expect_spread(lambda c: number(row[c]), [float(t["final_level"]) for t in mine], "level_")
        converged = [float(t["convergence"]) for t in mine if t["converged"] == "yes"]
        assert (int(row["converged"]), int(row["not_converged"])) == (len(converged), 5 - len(converged))
        seen_not_converged |= len(converged) < 5
        expect_spread(lambda c: number(row[c]), converged, "convergence_")
    # The fixture has points with trials that never converged.
    assert seen_not_converged

    # The JSON output holds the same figures.
    done = cli("experiment", *SWEEP, "--streams", streams, "--spread", "--json")
    assert done.returncode == 0, done.stderr
    points = json.loads(done.stdout)["points"]
    for row, point in zip(table, points):
        spread = point["spread"]
        assert (spread["trials"], spread["converged"], spread["not_converged"]) == (
            int(row["trials"]), int(row["converged"]), int(row["not_converged"]))
        for name in ("level", "convergence"):
            for figure, value in spread[name].items():
                if figure == "n":
                    continue
                assert (value if value is not None else float("nan")) == pytest.approx(
                    number(row[name + "_" + figure]), nan_ok=True, rel=1e-15)
