/*
 * Runs the same small seeded experiment twice, once measuring the trials from their kept curves at
 * the end and once with a judge that measures them as they finish, and requires equal results down
 * to the bits of each double. SmallExperiment builds the request, RunExperiment installs the judge
 * if asked, runs the session and collects the measures, and ExpectSameMeasures compares the two
 * runs. Each test repeats this for sequential streams and for per-trial streams with one and two
 * workers. A judged sweep must also have released its curves, while a judged Average Activity run
 * must still hold them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "studies/ExperimentTrials.h"

using namespace lexidrift;

namespace {

// Name serves only the failure messages; Mode and Jobs go into the request's plan.
struct TWay {
    const char* Name;
    TStreamsMode Mode;
    std::int32_t Jobs;
};

// With two workers, trials can finish in another order than they are numbered, so the judge's
// results must not depend on the order of arrival.
const TWay Ways[] = {
    {"sequential", TStreamsMode::Sequential, 1},
    {"per-trial", TStreamsMode::PerTrial, 1},
    {"per-trial, 2 workers", TStreamsMode::PerTrial, 2},
};

// The fixed seed makes the plain and the judged run draw the same numbers, so a difference between
// them can come only from the way of measuring.
front::TExperimentRequest SmallExperiment(TParameterToVary kind, const TWay& way) {
    front::TExperimentRequest r;
    r.Settings.ParameterToVary = kind;
    r.Settings.Population = "40";
    r.Settings.SearchSpaceSize = "50";
    r.Settings.Trials = "7";
    r.Settings.ExperimentMaxIterations = "40";
    // A wide band, so that some trials converge and some do not.
    r.Settings.NoiseTolerance = "30";
    r.Bounds.Initial = 10;
    r.Bounds.Step = 15;
    // A sweep has 3 points x 7 trials = 21 trials; Average Activity has a single point and so 7.
    r.Bounds.Points = 3;
    r.Seed = 11;
    r.Plan.Mode = way.Mode;
    r.Plan.Jobs = way.Jobs;
    r.KeepTrials = true;
    return r;
}

// Bit for bit, NaN included: the two ways must write the same bytes.
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counts are compared as integers and the figures by their bytes, because a spread that does not
// exist is NaN and NaN == NaN is false.
void ExpectSameSpread(const TSpread& a, const TSpread& b, const std::string& what) {
    EXPECT_EQ(a.N, b.N) << what;
    EXPECT_EQ(a.NotConverged, b.NotConverged) << what;
    for (const auto& [x, y] : {std::pair{a.Mean, b.Mean}, std::pair{a.StdDev, b.StdDev},
                               std::pair{a.StdError, b.StdError}, std::pair{a.Lower, b.Lower},
                               std::pair{a.Upper, b.Upper}, std::pair{a.Median, b.Median},
                               std::pair{a.Q1, b.Q1}, std::pair{a.Q3, b.Q3}})
        EXPECT_TRUE(Same(x, y)) << what << ": " << x << " against " << y;
}

// The judge is returned with the trials so that a test can still ask it about single trials after
// the session is gone.
struct TRun {
    std::optional<TTrialJudge> Judge;
    TExperimentTrials Trials;
};

TRun RunExperiment(front::TExperimentRequest request, bool judged) {
    TRun run;
    if (judged) {
        // The judge needs the real number of points: 3 for a sweep, but 1 otherwise, although
        // Bounds.Points is 3 in both cases.
        const std::int32_t points = IsSweep(request.Settings.ParameterToVary) ? request.Bounds.Points : 1;
        run.Judge.emplace(points, IntSetting(request.Settings.Trials), IntSetting(request.Settings.NoiseTolerance));
        // Has to come before the request is moved into the session, as the session runs with what
        // the request holds at that moment.
        run.Judge->Install(request);
    }
    front::TExperimentSession session(std::move(request));
    TChartSink chart;
    TProgressSink quiet;
    const front::TExperimentOutcome& outcome = session.Run(chart, quiet);
    EXPECT_TRUE(outcome.Result->Completed()) << outcome.Result->Error;
    // A null judge makes the measures come from the kept curves. The outcome is a reference
    // obtained from the session, so it is read while the session is still alive.
    run.Trials = MeasureExperimentTrials(session, *outcome.Result, run.Judge ? &*run.Judge : nullptr);
    return run;
}

void ExpectSameMeasures(const TExperimentTrials& judged, const TExperimentTrials& plain, const std::string& way) {
    // The sizes are asserted because the loops index both sides by the plain run's length. A
    // failed ASSERT leaves this function only, and the calling test goes on.
    ASSERT_EQ(judged.Trials.size(), plain.Trials.size()) << way;
    ASSERT_EQ(judged.Measures.size(), plain.Measures.size()) << way;
    for (std::size_t i = 0; i < plain.Trials.size(); ++i) {
        const std::string what = way + ", trial " + std::to_string(i);
        EXPECT_EQ(judged.Trials[i].Point, plain.Trials[i].Point) << what;
        EXPECT_EQ(judged.Trials[i].Trial, plain.Trials[i].Trial) << what;
        EXPECT_EQ(judged.Trials[i].Seed, plain.Trials[i].Seed) << what;
        EXPECT_EQ(judged.Measures[i].Convergence, plain.Measures[i].Convergence) << what;
        EXPECT_TRUE(Same(judged.Measures[i].Level, plain.Measures[i].Level)) << what;
        EXPECT_TRUE(Same(judged.Levels[i], plain.Levels[i])) << what;
    }
    ASSERT_EQ(judged.Level.size(), plain.Level.size()) << way;
    for (std::size_t p = 0; p < plain.Level.size(); ++p) {
        ExpectSameSpread(judged.Level[p], plain.Level[p], way + ", level of point " + std::to_string(p));
        ExpectSameSpread(judged.Convergence[p], plain.Convergence[p],
                         way + ", convergence of point " + std::to_string(p));
    }
    ASSERT_EQ(judged.Iterations.size(), plain.Iterations.size()) << way;
    for (std::size_t i = 0; i < plain.Iterations.size(); ++i)
        ExpectSameSpread(judged.Iterations[i], plain.Iterations[i], way + ", iteration " + std::to_string(i));
}

}  // namespace

// A sweep's trials judged as they finish: the same measures and spreads as
// judged from their kept curves at the end, in every way of running, and no
// trial holds its curves any longer (a long sweep's would not fit in memory).
TEST(ExperimentTrials, JudgedSweepGivesTheSameMeasuresWithoutCurves) {
    for (const TWay& way : Ways) {
        const TRun plain = RunExperiment(SmallExperiment(pvAgentPopulation, way), false);
        const TRun judged = RunExperiment(SmallExperiment(pvAgentPopulation, way), true);
        ASSERT_EQ(plain.Trials.Trials.size(), 21u) << way.Name;
        ExpectSameMeasures(judged.Trials, plain.Trials, way.Name);
        // The count must lie strictly between 0 and 21. Otherwise the comparison would cover only
        // converged or only unconverged trials.
        std::int32_t converged = 0;
        for (const TTrialMeasure& m : plain.Trials.Measures) converged += m.Convergence ? 1 : 0;
        EXPECT_GT(converged, 0) << way.Name << ": the fixture should have trials that converge";
        EXPECT_LT(converged, 21) << way.Name << ": and trials that do not";
        for (std::size_t i = 0; i < judged.Trials.Trials.size(); ++i) {
            EXPECT_EQ(plain.Trials.Trials[i].Counts.size(), 40u) << way.Name;
            // Capacity is checked and not size, since a vector that was merely cleared has size 0
            // but still holds its memory.
            EXPECT_EQ(judged.Trials.Trials[i].Counts.capacity(), 0u) << way.Name << ", trial " << i;
            EXPECT_EQ(judged.Trials.Trials[i].Companion.capacity(), 0u) << way.Name << ", trial " << i;
            // Shows that the judge itself holds a measure for this trial.
            EXPECT_NE(judged.Judge->Find(judged.Trials.Trials[i].Point, judged.Trials.Trials[i].Trial), nullptr);
        }
    }
}

// Average Activity's per-iteration spread is made of the curves, so a
// judged one keeps them and its figures stay those of the curves.
TEST(ExperimentTrials, JudgedAverageActivityKeepsItsCurves) {
    for (const TWay& way : Ways) {
        const TRun plain = RunExperiment(SmallExperiment(pvAverageActivity, way), false);
        const TRun judged = RunExperiment(SmallExperiment(pvAverageActivity, way), true);
        ASSERT_EQ(plain.Trials.Trials.size(), 7u) << way.Name;
        ASSERT_EQ(plain.Trials.Iterations.size(), 40u) << way.Name;
        ExpectSameMeasures(judged.Trials, plain.Trials, way.Name);
        // One count for each of the 40 iterations.
        for (const front::TKeptTrial& t : judged.Trials.Trials) EXPECT_EQ(t.Counts.size(), 40u) << way.Name;
    }
}
