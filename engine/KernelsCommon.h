#pragma once
// Pieces shared by the kernel files: jump-ahead maps for up to 16 draws,
// the draw's scaling and the passive contact rule on the agent arrays.

#include <array>
#include <cstdint>
#include <vector>

#include "common/Random.h"
#include "engine/Kernels.h"

namespace lexidrift::kernels {

// Lanes[k] advances the generator by k draws.
inline constexpr std::array<TRandomSource::TAffine, 17> Lanes = [] {
    std::array<TRandomSource::TAffine, 17> t{};
    for (std::uint64_t k = 0; k < t.size(); ++k) t[k] = TRandomSource::Jump(k);
    return t;
}();

// floor(seed * n / 2^32): RandomBelow's scaling, n as unsigned.
inline std::uint32_t ScaleU(std::uint32_t seed, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
}

// h when passed, else NoContact, without a branch.
inline std::int32_t ContactWord(std::int32_t h, std::uint32_t passed) {
    const auto empty = static_cast<std::uint32_t>(NoContact);
    return static_cast<std::int32_t>(empty ^ ((static_cast<std::uint32_t>(h) ^ empty) & (0u - passed)));
}

struct TPassiveOutcome {
    std::uint32_t Next;
    std::uint32_t Keep;
};

// One passive contact of agent i with its partner: pull from an active
// partner, and the context rule between two active agents.
inline TPassiveOutcome PassiveOutcome(std::uint32_t self, std::uint32_t other, std::uint32_t next, std::uint32_t kept,
                                      TContextRule rule) {
    const auto empty = static_cast<std::uint32_t>(NoContact);
    const std::uint32_t selfActive = self != empty;
    const std::uint32_t otherActive = other != empty;
    const std::uint32_t take = (selfActive ^ 1u) & otherActive;
    const std::uint32_t drop =
        selfActive & otherActive & (static_cast<std::uint32_t>(rule.Free) | (static_cast<std::uint32_t>(rule.Sensitive) & (other == self)));
    const std::uint32_t takeMask = 0u - take;
    return {(other & takeMask) | (next & ~takeMask), (kept | take) & (drop ^ 1u)};
}

// The arrays as restrict-qualified locals: byte stores to the flags would
// otherwise make the compiler reload every pointer after each of them.
#define LEXIDRIFT_ARRAYS(a)                                   \
    std::int32_t* __restrict hyp = (a).Hypothesis;            \
    std::int32_t* __restrict nextOf = (a).Next;               \
    std::int32_t* __restrict contact = (a).Contact;           \
    std::uint8_t* __restrict keep = (a).Keep;                 \
    std::uint8_t* __restrict recruited = (a).Recruited;       \
    std::int32_t* __restrict partner = (a).Partner;           \
    (void)hyp;                                                \
    (void)nextOf;                                             \
    (void)contact;                                            \
    (void)keep;                                               \
    (void)recruited;                                          \
    (void)partner

// First pass of ActiveFused: Pusher[j] := the hypothesis of the first agent
// to push onto j (active i, inactive j, the smallest i), or NoContact.
// Walking backward, the last write wins; an agent that pushes nothing writes
// to the spare entry past the population (Pusher has count + 1 entries), so
// no entry is read.
inline void FirstPushers(std::int32_t count, const TAgentArrays& a) {
    LEXIDRIFT_ARRAYS(a);
    std::int32_t* __restrict pusher = a.Pusher;
    const auto empty = static_cast<std::uint32_t>(NoContact);
    for (std::int32_t i = 0; i < count; ++i) pusher[i] = NoContact;
    for (std::int32_t i = count - 1; i >= 0; --i) {
        const std::int32_t j = partner[i];
        const auto word = static_cast<std::uint32_t>(contact[i]);
        const std::uint32_t push = (word != empty) & (static_cast<std::uint32_t>(contact[j]) == empty);
        const std::uint32_t mask = 0u - push;
        pusher[(static_cast<std::uint32_t>(j) & mask) | (static_cast<std::uint32_t>(count) & ~mask)] =
            static_cast<std::int32_t>(word);
    }
}

extern const TKernelSet Portable;

}  // namespace lexidrift::kernels
