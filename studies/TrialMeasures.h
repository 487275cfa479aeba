#pragma once
// What one trial's curve says on its own: its tail level and the iteration
// from which it has converged. The averaged-curve convergence point of the
// experiments depends on how many trials are averaged (the mean of many
// noisy curves settles later or earlier than any one of them) and, with its
// band a share of the level, it is hardly ever met when the level is low.
// These measures look at each trial alone, with a band in agents, so they
// do not change with the trial count and give a sample to take the spread of.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lexidrift {

struct TConvergenceRule {
    enum TKind {
        // The first iteration from which the trial stays within
        // level -+ band, where band = (population x tolerance) div 100
        // agents, as the run's halting test forms it. The stay has to cover
        // the whole tail (the iterations the level is taken over); a trial
        // whose tail leaves the band has not converged.
        Band,
        // The first iteration whose count reaches share x level.
        Passage,
    };
    TKind Kind = Band;
    std::int32_t TolerancePercent = 2;  // Band
    double Share = 0.9;                 // Passage, in (0, 1]
    // The tail: the last ceil(TailShare x iterations) iterations, at least
    // one. Its mean count is the trial's level.
    double TailShare = 0.5;
};

const char* RuleName(TConvergenceRule::TKind kind);  // "band", "passage"
std::optional<TConvergenceRule::TKind> RuleKind(const std::string& name);

struct TTrialMeasure {
    // Iteration (from 1) from which the trial counts as converged; nothing
    // when it never does: a tail that leaves the band, or a level of 0 (no
    // agent active in the whole tail, so nothing was found to converge on).
    std::optional<std::int32_t> Convergence;
    double Level = 0;  // the tail's mean count
};

// Iterations in the tail of a trial of `iterations` iterations.
std::int32_t TailLength(std::int32_t iterations, double tailShare);

// `counts[i]` is the measure after iteration i + 1.
TTrialMeasure MeasureTrial(std::span<const std::int32_t> counts, std::int32_t population,
                           const TConvergenceRule& rule);

}  // namespace lexidrift
