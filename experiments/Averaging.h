#pragma once
// The measuring machinery of the convergence experiments: repeated trials of
// a fixed number of iterations on one network, averaged iteration by
// iteration, and the point from which the averaged curve stays steady.
//
// Precision is part of the result: the curve is kept and summed in extended
// precision (long double, in index order), the tail mean is rounded to
// single precision, and the steadiness test compares single-precision
// values, so that the convergence point does not depend on the platform's
// spare bits.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/SDNLib.h"
#include "experiments/ExperimentSinks.h"
#include "settings/Settings.h"

namespace lexidrift {

// One element per iteration of a trial: element i holds iteration i + 1.
using TDataArray = std::vector<long double>;

// Raised between two trials when the progress sink asks to stop (Ctrl-C on
// the command line). The point under way is abandoned; the experiment keeps
// the points it has finished. Raised by an average, it carries the trials
// finished so far, averaged over their number (what an Average Activity can
// still show).
class EExperimentStopped : public std::runtime_error {
public:
    EExperimentStopped() : std::runtime_error("stopped on request") {}
    EExperimentStopped(TDataArray finished, std::int32_t trials) : EExperimentStopped() {
        Finished = std::move(finished);
        FinishedTrials = trials;
    }
    TDataArray Finished;
    std::int32_t FinishedTrials = 0;  // how many trials `Finished` averages
};

// `sum` of `trials` trials divided by their number, in extended precision.
TDataArray Averaged(TDataArray sum, std::int32_t trials);

// Adds one trial to `data`: Reset, then exactly M iterations, adding after
// each the largest cluster's size (strong halting) or the active count (weak
// halting) to element Iteration - 1. `data` must hold at least M elements.
// M below 1 runs nothing. With `companion` (at least M elements), element
// Iteration - 1 also gets the count that is not the measure: the active
// count under strong halting, the largest cluster under weak halting (both
// are counted by every iteration anyway; reading them draws nothing).
void RunTrial(TSDN& network, bool weakHalting, TDataArray& data, std::int32_t m,
              std::vector<std::int32_t>* companion = nullptr);

// T trials of M iterations, averaged. Shows the progress sink, resets it,
// sets its maximum to T and advances it after each trial; leaves it shown.
// Reads the halting criterion from `settings`. T below 1 gives an array of
// zeros (nothing to average); M below 1 an empty array.
TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress, std::int32_t t,
                         std::int32_t m);

// Mean of data[from .. end), summed in index order in extended precision,
// rounded to single precision. An empty tail (from at or past the end, which
// a negative tolerance can ask for) has mean 0 rather than 0 / 0.
float TailMean(const TDataArray& data, std::int32_t from);

// True when every value from `from` on, rounded to single precision, lies in
// [mean - band, mean + band] (ends rounded to single precision, inclusive),
// band = mean x tolerance / 100. True for an empty range.
bool IsSteadyFrom(const TDataArray& data, std::int32_t from, float tolerance, long double mean);

// The first index from which the curve is steady, or the length when none
// is. The noise tolerance is read (IntSetting) afresh at every candidate
// index, so a text that is no integer raises EConvertError.
std::int32_t ConvergencePoint(const TDataArray& data, const SearchSettings& settings);

// ConvergencePoint of AverageTrials(T, M), as a real.
float AverageConvergence(TSDN& network, const SearchSettings& settings, TProgressSink& progress, std::int32_t t,
                         std::int32_t m);

}  // namespace lexidrift
