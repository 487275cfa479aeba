/*
 * Adds the spread of kept trials to a chart whose series 0 holds the averaged result. Average
 * Activity takes its spread anew from the trials' counts, because the curve is in percent; a sweep
 * takes the ready spreads in Convergence and fills series 1. Both paths end in a title line and
 * one repaint.
 */
#include "studies/ExperimentBands.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lexidrift {

void DrawExperimentBands(const TExperimentResult& result, const TExperimentTrials& trials, TChartSink& chart) {
    if (trials.Trials.empty()) return;
    if (!IsSweep(result.Kind)) {
        // Per iteration, the trials' measure in percent of their network,
        // as the averaged curve (series 0) is drawn.
        std::size_t iterations = 0;
        for (const front::TKeptTrial& t : trials.Trials) iterations = std::max(iterations, t.Counts.size());
        std::vector<double> values;
        for (std::size_t i = 0; i < iterations && i < result.Data.size(); ++i) {
            values.clear();
            // A trial whose curve has ended leaves the sample instead of counting as 0. A count of
            // 30 in a population of 200 enters as 15.0.
            for (const front::TKeptTrial& t : trials.Trials)
                if (i < t.Counts.size() && t.Population > 0)
                    values.push_back(t.Counts[i] * 100.0 / t.Population);
            const TSpread s = Summarise(values);
            chart.SetInterval(0, static_cast<std::int64_t>(i), s.Lower, s.Upper);
        }
        chart.AddTitleLine("Band: 95 % interval of the mean of the " + std::to_string(trials.Trials.size()) +
                           " trials (Student's t)");
    } else {
        chart.SetSeriesTitle(0, "Averaged curve's convergence point");
        chart.SetSeriesTitle(1, "Trials' own convergence: mean, 95 % interval");
        chart.SetLegendVisible(true);
        for (std::size_t p = 0; p < result.Points.size() && p < trials.Convergence.size(); ++p) {
            const TSpread& s = trials.Convergence[p];
            // A point without converged trials is still added, as NaN, so that index p keeps
            // naming the same swept value.
            chart.AddPoint(1, std::to_string(result.Points[p].Value), s.N > 0 ? s.Mean : std::nan(""),
                           TSeriesColour::Blue);
            chart.SetInterval(1, static_cast<std::int64_t>(p), s.Lower, s.Upper);
        }
        // Summed over all points: 1, 0 and 4 censored in three points of 10 trials read "5 of 30".
        std::int64_t notConverged = 0;
        for (const TSpread& s : trials.Convergence) notConverged += s.NotConverged;
        std::string line = "Trials' own convergence (the band rule, --noise-tolerance), band: 95 % interval";
        if (notConverged > 0)
            line += "; " + std::to_string(notConverged) + " of " + std::to_string(trials.Trials.size()) +
                    " trials never converged";
        chart.AddTitleLine(line);
    }
    chart.Repaint();
}

}  // namespace lexidrift
