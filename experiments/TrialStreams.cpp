/*
 * Derives reproducible seeds for trials and search spaces and averages trials run from them. A
 * caller announces a point through BeforeSearchSpace, prepares its search space, then asks
 * AverageTrials for the averaged curve. The base streams leave the generator alone and delegate to
 * the shared averaging, while the per-trial streams reseed before both steps, so earlier draws
 * cannot affect a point.
 */
#include "experiments/TrialStreams.h"

#include "common/Random.h"

namespace lexidrift {

std::uint32_t MixSeed(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

namespace {
// The start is mixed before the point is folded in; with a plain XOR of both, start 1 at point 0
// and start 0 at point 1 would share a key.
std::uint32_t PointKey(std::uint32_t start, std::int32_t point) {
    return MixSeed(MixSeed(start ^ 0x9e3779b9u) ^ static_cast<std::uint32_t>(point));
}
}  // namespace

std::uint32_t TrialSeed(std::uint32_t start, std::int32_t point, std::int32_t trial) {
    return MixSeed(PointKey(start, point) ^ static_cast<std::uint32_t>(trial));
}

std::uint32_t SearchSpaceSeed(std::uint32_t start, std::int32_t point) {
    // Trial numbers stay far below 2^32 - 1, so this never equals a trial's seed of the point.
    return MixSeed(PointKey(start, point) ^ 0xffffffffu);
}

TTrialCurve RunSeededTrial(TSDN& network, bool weakHalting, std::uint32_t start, std::int32_t point,
                           std::int32_t trial, std::int32_t m) {
    // Seeding must come before RunTrial, which draws from this same source.
    network.Random().SetState(TrialSeed(start, point, trial));
    TDataArray one(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
    TTrialCurve curve;
    curve.Companion.assign(one.size(), 0);
    RunTrial(network, weakHalting, one, m, &curve.Companion);
    curve.Counts.reserve(one.size());
    // Each element is one count, an integer well inside 32 bits.
    for (const long double value : one) curve.Counts.push_back(static_cast<std::int32_t>(value));
    curve.EndSeed = network.Random().State();
    return curve;
}

void AddCurve(TDataArray& sum, const TTrialCurve& curve) {
    // The shorter length bounds the loop, so elements of the sum past the curve's end stay
    // unchanged.
    const std::size_t n = sum.size() < curve.Counts.size() ? sum.size() : curve.Counts.size();
    for (std::size_t i = 0; i < n; ++i) sum[i] += static_cast<long double>(curve.Counts[i]);
}

void TTrialStreams::BeforeSearchSpace(std::int32_t) {}

TDataArray TTrialStreams::AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                                        std::int32_t, std::int32_t t, std::int32_t m) {
    return lexidrift::AverageTrials(network, settings, progress, t, m);
}

TTrialStreams& SequentialStreams() {
    // One instance can serve every caller because the base class has no state of its own.
    static TTrialStreams streams;
    return streams;
}

void TPerTrialStreams::BeforeSearchSpace(std::int32_t point) {
    Random().SetState(SearchSpaceSeed(Start, point));
}

TDataArray TPerTrialStreams::AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                                           std::int32_t point, std::int32_t t, std::int32_t m) {
    // The same steps as the sequential average, with a seed set before each trial.
    TDataArray data(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
    progress.ShowProgress();
    progress.ResetProgress();
    progress.SetProgressMax(t);
    for (std::int32_t trial = 0; trial < t; ++trial) {
        AddCurve(data, RunSeededTrial(network, settings.WeakHalting, Start, point, trial, m));
        progress.SetProgress(trial + 1);
        // With t = 3 a stop is asked for after trials 1 and 2 only; once the last trial is done,
        // the full average is returned. The exception carries the average over the finished trials
        // and their number.
        if (trial + 1 < t && progress.StopRequested()) throw EExperimentStopped(Averaged(data, trial + 1), trial + 1);
    }
    return Averaged(std::move(data), t);
}

}  // namespace lexidrift
