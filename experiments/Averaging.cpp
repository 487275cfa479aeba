/*
 * Runs repeated trials on one network, sums their activity per iteration, divides by the number of
 * trials and finds where the averaged curve settles. RunTrial only adds, so AverageTrials starts
 * from zeros and divides once at the end through Averaged. ConvergencePoint then tries each index
 * in turn, judging the tail from there against its own mean.
 */
#include "experiments/Averaging.h"

namespace lexidrift {

void RunTrial(TSDN& network, bool weakHalting, TDataArray& data, std::int32_t m,
              std::vector<std::int32_t>* companion) {
    if (m < 1) return;
    network.Reset();
    // The test comes after the iteration: exactly M iterations, each adding
    // to its own element once.
    do {
        network.Iterate();
        // Read after Iterate, Iteration numbers the iteration just run from 1, so the first one
        // lands in element 0.
        const std::int32_t measure = weakHalting ? network.ActiveCount() : network.LargestClusterSize();
        data[static_cast<std::size_t>(network.Iteration - 1)] += static_cast<long double>(measure);
        if (companion)
            (*companion)[static_cast<std::size_t>(network.Iteration - 1)] =
                weakHalting ? network.LargestClusterSize() : network.ActiveCount();
    } while (network.Iteration < m);
}

TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress, std::int32_t t,
                         std::int32_t m) {
    TDataArray data(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
    progress.ShowProgress();
    progress.ResetProgress();
    progress.SetProgressMax(t);
    for (std::int32_t trial = 1; trial <= t; ++trial) {
        RunTrial(network, settings.WeakHalting, data, m);
        // With 5 trials, a stop seen after trial 3 throws the sums divided by 3; after trial 5 it
        // is not asked for, and the full average is returned.
        progress.SetProgress(trial);
        // Only between trials: a trial is the unit that the averages are made of.
        if (trial < t && progress.StopRequested()) throw EExperimentStopped(Averaged(data, trial), trial);
    }
    return Averaged(std::move(data), t);
}

TDataArray Averaged(TDataArray sum, std::int32_t trials) {
    // Below 1 the sum comes back unchanged, which avoids dividing by zero.
    if (trials >= 1) {
        const long double divisor = static_cast<long double>(trials);
        for (long double& value : sum) value /= divisor;
    }
    return sum;
}

float TailMean(const TDataArray& data, std::int32_t from) {
    const auto length = static_cast<std::int64_t>(data.size());
    if (from < 0) from = 0;
    if (from >= length) return 0.0f;
    long double sum = 0.0L;
    for (std::int64_t i = from; i < length; ++i) sum += data[static_cast<std::size_t>(i)];
    // For data 10, 4, 6 and from 1, this is 10 / 2 = 5.
    return static_cast<float>(sum / static_cast<long double>(length - from));
}

bool IsSteadyFrom(const TDataArray& data, std::int32_t from, float tolerance, long double mean) {
    const long double band = mean * static_cast<long double>(tolerance) / 100.0L;
    const float lower = static_cast<float>(mean - band);
    const float upper = static_cast<float>(mean + band);
    const auto length = static_cast<std::int64_t>(data.size());
    for (std::int64_t i = from < 0 ? 0 : from; i < length; ++i) {
        const float value = static_cast<float>(data[static_cast<std::size_t>(i)]);
        if (!IsWithinReal(value, lower, upper)) return false;
    }
    return true;
}

std::int32_t ConvergencePoint(const TDataArray& data, const SearchSettings& settings) {
    const auto length = static_cast<std::int32_t>(data.size());
    // With data 2, 8, 10, 10 and tolerance 10, index 0 has mean 7.5 and fails on 2, index 1 has
    // mean 9.33 and fails on 8 (below 8.4), and index 2 has mean 10 and holds, so the result is 2,
    // the third iteration.
    for (std::int32_t i = 0; i < length; ++i) {
        const auto tolerance = static_cast<float>(IntSetting(settings.NoiseTolerance));
        const float mean = TailMean(data, i);
        if (IsSteadyFrom(data, i, tolerance, mean)) return i;
    }
    return length;
}

float AverageConvergence(TSDN& network, const SearchSettings& settings, TProgressSink& progress, std::int32_t t,
                         std::int32_t m) {
    const TDataArray data = AverageTrials(network, settings, progress, t, m);
    return static_cast<float>(ConvergencePoint(data, settings));
}

}  // namespace lexidrift
