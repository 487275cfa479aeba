/*
 * Reduces each trial to a level and a convergence iteration, then gathers these into spreads per
 * point. A TTrialJudge installed before the run does the first step as trials finish;
 * MeasureExperimentTrials takes its judgements and measures the remaining trials from their
 * curves. StackCurves comes last, since it empties the counts that the measuring and the Average
 * Activity band read.
 */
#include "studies/ExperimentTrials.h"

#include <algorithm>

namespace lexidrift {

// Negative sizes become 0, which leaves no slots, and Judge and Find then turn every index away.
TTrialJudge::TTrialJudge(std::int32_t points, std::int32_t trials, std::int32_t tolerancePercent)
    : Points(std::max(0, points)), Trials(std::max(0, trials)),
      Measures(static_cast<std::size_t>(Points) * static_cast<std::size_t>(Trials)) {
    Rule.TolerancePercent = tolerancePercent;
}

// The callback holds `this`, so the judge must stay in place and outlive the request's use.
// ParameterToVary is read here and must be set before the call.
void TTrialJudge::Install(front::TExperimentRequest& request) {
    request.Judge = [this](std::int32_t point, std::int32_t trial, std::span<const std::int32_t> counts,
                           std::int32_t population) { Judge(point, trial, counts, population); };
    request.KeepCurves = !IsSweep(request.Settings.ParameterToVary);
}

void TTrialJudge::Judge(std::int32_t point, std::int32_t trial, std::span<const std::int32_t> counts,
                        std::int32_t population) {
    if (point < 0 || point >= Points || trial < 0 || trial >= Trials) return;
    // Row by point: with 10 trials a point, trial 3 of point 2 has slot 23.
    std::optional<TTrialMeasure>& measure =
        Measures[static_cast<std::size_t>(point) * static_cast<std::size_t>(Trials) + static_cast<std::size_t>(trial)];
    // Once its curves are let go, a trial is handed on without them.
    if (!measure) measure = MeasureTrial(counts, population, Rule);
}

// The pointer stays good as long as the judge does: Measures is never resized and a filled slot is
// never overwritten.
const TTrialMeasure* TTrialJudge::Find(std::int32_t point, std::int32_t trial) const {
    if (point < 0 || point >= Points || trial < 0 || trial >= Trials) return nullptr;
    const auto& measure =
        Measures[static_cast<std::size_t>(point) * static_cast<std::size_t>(Trials) + static_cast<std::size_t>(trial)];
    return measure ? &*measure : nullptr;
}

TExperimentTrials MeasureExperimentTrials(const front::TExperimentSession& session, const TExperimentResult& result,
                                          const TTrialJudge* judge) {
    TExperimentTrials out;
    TConvergenceRule rule;
    // Applies to unjudged trials only; the judge needs the same tolerance for the two to be
    // comparable.
    rule.TolerancePercent = IntSetting(session.Request().Settings.NoiseTolerance);
    out.Trials = session.KeptTrials();
    const std::size_t points = IsSweep(result.Kind) ? result.Points.size() : 1;
    std::vector<std::vector<double>> levels(points), convergence(points);
    std::vector<std::int32_t> notConverged(points, 0);
    for (const front::TKeptTrial& t : out.Trials) {
        const TTrialMeasure* judged = judge ? judge->Find(t.Point, t.Trial) : nullptr;
        const TTrialMeasure measure = judged ? *judged : MeasureTrial(t.Counts, t.Population, rule);
        const double level = t.Population > 0 ? measure.Level / t.Population : 0.0;
        out.Measures.push_back(measure);
        out.Levels.push_back(level);
        const auto p = static_cast<std::size_t>(t.Point);
        // A negative point turns into a huge index, so one test covers both ends. The trial keeps
        // its entries in Measures and Levels, which must stay parallel to Trials, but enters no
        // point's spread.
        if (p >= points) continue;
        levels[p].push_back(level);
        // Trials converging at 40 and 60 and one that never does give N 2, mean 50 and
        // NotConverged 1.
        if (measure.Convergence)
            convergence[p].push_back(*measure.Convergence);
        else
            ++notConverged[p];
    }
    for (std::size_t p = 0; p < points; ++p) {
        out.Values.push_back(IsSweep(result.Kind) ? std::optional<std::int32_t>(result.Points[p].Value) : std::nullopt);
        out.Level.push_back(Summarise(levels[p]));
        out.Convergence.push_back(Summarise(convergence[p], notConverged[p]));
    }
    if (!IsSweep(result.Kind)) {
        std::size_t length = 0;
        for (const front::TKeptTrial& t : out.Trials) length = std::max(length, t.Counts.size());
        std::vector<double> measures;
        // The sample shrinks as shorter trials end; once a single trial is left, its interval is
        // NaN.
        for (std::size_t i = 0; i < length; ++i) {
            measures.clear();
            for (const front::TKeptTrial& t : out.Trials)
                if (i < t.Counts.size()) measures.push_back(t.Counts[i]);
            out.Iterations.push_back(Summarise(measures));
        }
    }
    return out;
}

TKeptCurves StackCurves(TExperimentTrials& trials, const front::TExperimentSession& session,
                        const TExperimentResult& result) {
    const SearchSettings& settings = session.Request().Settings;
    TKeptCurves out;
    out.Points = IsSweep(result.Kind) ? static_cast<std::int32_t>(result.Points.size()) : 1;
    out.Trials = std::max(0, IntSetting(settings.Trials));
    out.Iterations = std::max(0, IntSetting(settings.ExperimentMaxIterations));
    const std::size_t m = static_cast<std::size_t>(out.Iterations);
    // For 2 points, 3 trials and 100 iterations this is 600, and trial 2 of point 1 starts at 500.
    const std::size_t size = static_cast<std::size_t>(out.Points) * static_cast<std::size_t>(out.Trials) * m;
    out.Largest.assign(size, -1);
    out.Active.assign(size, -1);
    for (front::TKeptTrial& t : trials.Trials) {
        if (t.Point < 0 || t.Point >= out.Points || t.Trial < 0 || t.Trial >= out.Trials) continue;
        const std::size_t at =
            (static_cast<std::size_t>(t.Point) * static_cast<std::size_t>(out.Trials) + static_cast<std::size_t>(t.Trial)) * m;
        // The measure is the largest cluster, or under weak halting the
        // active count; the companion is the other one.
        std::vector<std::int32_t>& largest = settings.WeakHalting ? t.Companion : t.Counts;
        std::vector<std::int32_t>& active = settings.WeakHalting ? t.Counts : t.Companion;
        // The cap at m keeps a long curve out of the next trial's block; a short one leaves -1 in
        // the rest of its own.
        std::copy_n(largest.begin(), std::min(m, largest.size()), out.Largest.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(active.begin(), std::min(m, active.size()), out.Active.begin() + static_cast<std::ptrdiff_t>(at));
        // Only after both copies, as `largest` and `active` refer to these vectors. The swap gives
        // the storage back at once, trial by trial.
        std::vector<std::int32_t>().swap(t.Counts);
        std::vector<std::int32_t>().swap(t.Companion);
    }
    return out;
}

}  // namespace lexidrift
