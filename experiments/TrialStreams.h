#pragma once
// Where the trials of a convergence experiment draw their random numbers.
//
// Sequential streams are the window's: one generator, the trials one after
// the other, each point going on from the state the last one left. Per-trial
// streams give every trial a seed of its own, derived from the starting seed,
// the point and the trial alone, and every point's generated search space a
// seed derived from the starting seed and the point; so a trial can be run
// anywhere, in any order, and still draw exactly what it would draw in a
// single process.
//
// Derivation (32-bit, all arithmetic mod 2^32; s the starting seed, p the
// point from 0, t the trial from 0):
//
//     mix(x):  x ^= x >> 16; x *= 0x7feb352d; x ^= x >> 15; x *= 0x846ca68b; x ^= x >> 16
//     key(s, p)              = mix(mix(s ^ 0x9e3779b9) ^ p)
//     trial seed(s, p, t)    = mix(key(s, p) ^ t)
//     search space seed(s, p) = mix(key(s, p) ^ 0xffffffff)
//
// mix is a bijection of 32-bit numbers in which every input bit flips every
// output bit with a probability close to one half, so neighbouring points and
// trials get unrelated seeds, and the trials of one point never share one.
// (mix keeps 0 at 0; the constant keeps the common starting seed 0 away from it.)

#include <cstdint>
#include <vector>

#include "engine/SDNLib.h"
#include "experiments/Averaging.h"
#include "experiments/ExperimentSinks.h"
#include "settings/Settings.h"

namespace lexidrift {

enum class TStreamsMode { Sequential, PerTrial };

std::uint32_t MixSeed(std::uint32_t x);
std::uint32_t TrialSeed(std::uint32_t start, std::int32_t point, std::int32_t trial);
std::uint32_t SearchSpaceSeed(std::uint32_t start, std::int32_t point);

// One trial's measure after each iteration, exactly as counted, and the
// generator's state when the trial ended. Companion is the other count
// after each iteration (RunTrial's companion), for whoever keeps whole
// trials; empty where the trial came from a shard file.
struct TTrialCurve {
    std::vector<std::int32_t> Counts;
    std::uint32_t EndSeed = 0;
    std::vector<std::int32_t> Companion;
};

// Sets the network's random source to the trial's seed and runs one trial of
// M iterations (RunTrial) on `network`; EndSeed is that source's state after.
TTrialCurve RunSeededTrial(TSDN& network, bool weakHalting, std::uint32_t start, std::int32_t point,
                           std::int32_t trial, std::int32_t m);

// Adds a trial's counts to `sum`, element by element, in extended precision.
void AddCurve(TDataArray& sum, const TTrialCurve& curve);

// The experiments ask their streams twice per point: before preparing the
// search space that a point searches, and for the point's averaged measure.
// The base class is the sequential stream.
class TTrialStreams {
public:
    virtual ~TTrialStreams() = default;
    // `point` is the point whose search space is about to be prepared: 0 for
    // the first preparation of an experiment and for Average Activity.
    virtual void BeforeSearchSpace(std::int32_t point);
    // T trials of M iterations on `network`, averaged (AverageTrials).
    virtual TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                                     std::int32_t point, std::int32_t t, std::int32_t m);
};

// The window's streams, shared by every experiment that is given no other.
TTrialStreams& SequentialStreams();

// Per-trial streams run in this process, one trial after the other. A point's
// search space is generated from `random` (the source the experiment's
// generator draws from), seeded before each preparation; the trials seed the
// network's own source, which in an experiment is the same one. After a
// point that source holds the end state of its last trial, which is also
// what a run of the same point anywhere else ends with.
class TPerTrialStreams : public TTrialStreams {
public:
    explicit TPerTrialStreams(std::uint32_t start, TRandomSource& random = ProcessRandom())
        : Start(start), FRandom(&random) {}
    std::uint32_t StartingSeed() const { return Start; }
    TRandomSource& Random() const { return *FRandom; }

    void BeforeSearchSpace(std::int32_t point) override;
    TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                             std::int32_t point, std::int32_t t, std::int32_t m) override;

private:
    std::uint32_t Start;
    TRandomSource* FRandom;
};

}  // namespace lexidrift
