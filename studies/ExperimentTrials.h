#pragma once
// The trials of a convergence experiment judged one by one, and each
// point's spread: what `experiment --trials-output` writes and what
// lexidrift.experiment(keep_trials=True) returns, made here once for both.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "front/ExperimentSession.h"
#include "studies/Spread.h"
#include "studies/TrialMeasures.h"

namespace lexidrift {

struct TExperimentTrials {
    std::vector<front::TKeptTrial> Trials;  // point and trial order
    std::vector<TTrialMeasure> Measures;    // one per trial
    std::vector<double> Levels;             // one per trial: the tail level in share of the population
    // Per point of the result: its swept value (nothing for Average
    // Activity), the spread of its trials' levels and of the converged
    // trials' convergence iterations (with the count of the others).
    std::vector<std::optional<std::int32_t>> Values;
    std::vector<TSpread> Level;
    std::vector<TSpread> Convergence;
    // Average Activity only: after each iteration, the spread of the trials'
    // measures (in agents, as the averaged curve), n the trials that reached
    // it. Its mean is the averaged curve's value.
    std::vector<TSpread> Iterations;
};

// Each trial judged as it finishes (TExperimentRequest::Judge), so that a
// session need not keep its curves: install it on a request with
// KeepTrials, then measure the session's trials with it. A sweep's trials
// need nothing else of their curves; Average Activity's per-iteration
// spread does, so it keeps them.
class TTrialJudge {
public:
    TTrialJudge(std::int32_t points, std::int32_t trials, std::int32_t tolerancePercent);
    // Judges every trial on `request`, and lets its curves go unless they
    // are needed (Average Activity).
    void Install(front::TExperimentRequest& request);
    // The first judgement of a trial; nullptr for one not judged.
    const TTrialMeasure* Find(std::int32_t point, std::int32_t trial) const;

private:
    void Judge(std::int32_t point, std::int32_t trial, std::span<const std::int32_t> counts, std::int32_t population);

    std::int32_t Points;
    std::int32_t Trials;
    TConvergenceRule Rule;
    std::vector<std::optional<TTrialMeasure>> Measures;  // point x trials + trial
};

// Band convergence with the experiment's noise tolerance, the tail its
// trials' second half. Needs a session run with KeepTrials; a trial judged
// by `judge` is measured by it, the others from their curves.
TExperimentTrials MeasureExperimentTrials(const front::TExperimentSession& session, const TExperimentResult& result,
                                          const TTrialJudge* judge = nullptr);

// Every kept trial's two curves, each one block of points x trials x
// iterations (point slowest, then trial): element ((p x Trials) + t) x
// Iterations + i is the count after iteration i + 1 of trial t of point p;
// -1 (no count is negative) for a trial the result is not made of.
struct TKeptCurves {
    std::int32_t Points = 0;
    std::int32_t Trials = 0;
    std::int32_t Iterations = 0;
    std::vector<std::int32_t> Largest;  // largest cluster
    std::vector<std::int32_t> Active;   // active agents
};

// The points of the result (a halted sweep's finished ones), the trials
// and iterations of its settings. Takes the curves out of `trials`, so
// that they are not held twice.
TKeptCurves StackCurves(TExperimentTrials& trials, const front::TExperimentSession& session,
                        const TExperimentResult& result);

}  // namespace lexidrift
