#pragma once
// The random source. Every random choice of the system (agents, networks,
// the generator, the palettes) draws from one, in an order fixed by the
// callers, so that a run can be reproduced from its seed state. The process
// has one (ProcessRandom), which the desktop uses throughout; networks, the
// generator and the trial streams may be handed another, so that runs with
// sources of their own can go on side by side.

#include <cstdint>

namespace lexidrift {

class TRandomSource {
public:
    explicit TRandomSource(std::uint32_t seed = 0) : Seed(seed) {}

    std::uint32_t State() const { return Seed; }
    void SetState(std::uint32_t seed) { Seed = seed; }

    // Linear congruential step: seed := seed * 134775813 + 1 (mod 2^32).
    static constexpr std::uint32_t Step(std::uint32_t seed) { return seed * 134775813u + 1u; }
    // floor(seed * n / 2^32), seed and n taken as unsigned 32-bit numbers.
    static constexpr std::int32_t Scale(std::uint32_t seed, std::int32_t n) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(seed) * static_cast<std::uint32_t>(n)) >> 32));
    }

    std::uint32_t Next() {
        Seed = Step(Seed);
        return Seed;
    }

    // Uniform integer in [0, n). RandomBelow(0) is 0 and still advances the state.
    std::int32_t RandomBelow(std::int32_t n) { return Scale(Next(), n); }

    // Uniform real in [0, 1): seed * 2^-32.
    double RandomReal() { return static_cast<double>(Next()) * (1.0 / 4294967296.0); }

    // Advance by n draws (used to reach the desktop application's start-up state).
    void Skip(std::uint32_t n) { Seed = Jump(n).Apply(Seed); }

    // k steps of the generator are one affine map s -> Mul * s + Add (mod 2^32),
    // so a loop can start several independent chains ("lanes") at known
    // distances from one state and still draw exactly the same numbers.
    struct TAffine {
        std::uint32_t Mul = 1;
        std::uint32_t Add = 0;
        constexpr std::uint32_t Apply(std::uint32_t s) const { return Mul * s + Add; }
        // This map followed by `next`.
        constexpr TAffine Then(TAffine next) const { return {next.Mul * Mul, next.Mul * Add + next.Add}; }
    };
    static constexpr TAffine Jump(std::uint64_t k) {
        TAffine result, base{134775813u, 1u};
        for (; k != 0; k >>= 1) {
            if (k & 1) result = result.Then(base);
            base = base.Then(base);
        }
        return result;
    }

private:
    std::uint32_t Seed;
};

// The process-wide generator; starts at 0 and is never reseeded by the
// system. The default source of everything that takes one.
inline TRandomSource& ProcessRandom() {
    static TRandomSource source(0);
    return source;
}

inline std::int32_t RandomBelow(std::int32_t n) { return ProcessRandom().RandomBelow(n); }
inline double RandomReal() { return ProcessRandom().RandomReal(); }

// Draws taken by the desktop application's two image windows at start-up
// (three random palettes of 255 entries x 3 channels).
inline constexpr std::uint32_t StartupPaletteDraws = 2295;

}  // namespace lexidrift
