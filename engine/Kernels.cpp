// The portable kernels and the choice of the kernel set. The loops work on
// blocks of eight agents: the feature and contact draws of a block are
// computed from the state before it by jumping ahead (eight independent
// multiply-adds instead of a chain of eight), and selects are written as
// masks, since which branch an agent takes is a coin toss the processor
// cannot predict. The re-seed draws of a block follow one another over the
// agents that need one, found by a mask; the active contacts, where how many
// of a block need one varies more, give every agent its draw and keep it by
// a mask instead (faster there, slower in the passive contacts).

#include "engine/KernelsCommon.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace lexidrift {

namespace kernels {

namespace {

// Runs body(i, seed) for agents 0 .. n - 1 with the state of draw i + 1 of
// the phase: full blocks of eight from jump-ahead lanes (a loop of constant
// length, which the compiler unrolls), then the rest one draw at a time.
template <class Body> inline std::uint32_t ForEachDraw(std::int32_t n, std::uint32_t s, Body&& body) {
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int l = 0; l < 8; ++l) body(i + l, Lanes[static_cast<std::size_t>(l) + 1].Apply(s));
        s = Lanes[8].Apply(s);
    }
    for (; i < n; ++i) {
        s = TRandomSource::Step(s);
        body(i, s);
    }
    return s;
}

// Runs block(first, width) over blocks of eight agents, the last one
// shorter; inlined with the constant width 8, the full blocks' loops unroll.
template <class Block> inline void ForEachBlock(std::int32_t count, Block&& block) {
    std::int32_t b = 0;
    for (; b + 8 <= count; b += 8) block(b, 8);
    if (b < count) block(b, static_cast<int>(count - b));
}

// An agent's next hypothesis after its re-seed draw, when `need` (0 or 1):
// the agents of a block that need one take the draws after sr in turn, so
// this agent's is `drawn` + 1 draws after sr. Every agent computes it and
// keeps it or not by a mask, so no branch depends on how many need one.
inline std::uint32_t Reseeded(std::uint32_t next, std::uint32_t need, std::uint32_t sr, std::uint32_t& drawn,
                              std::uint32_t range, std::uint32_t shift) {
    const std::uint32_t value = ScaleU(Lanes[drawn + 1].Apply(sr), range) + shift;
    const std::uint32_t mask = 0u - need;
    drawn += need;
    return (value & mask) | (next & ~mask);
}

std::size_t CompactKeysPortable(const std::int32_t* contact, std::int32_t count, std::uint32_t usual, bool usualValid,
                                std::uint32_t base, std::int32_t* out, std::int32_t& usualCount);

// The keys asked for, gathered from the contact words the test wrote.
inline void CollectKeys(const TTestArgs& t, const TAgentArrays& a) {
    if (!t.Keys) return;
    TKeyCollection& k = *t.Keys;
    k.Written = CompactKeysPortable(a.Contact, t.Count, k.Usual, k.UsualValid, k.Base, k.Out, k.UsualCount);
}

std::int32_t TestPortable(const TTestArgs& t, const TAgentArrays& a, std::uint32_t& seed) {
    LEXIDRIFT_ARRAYS(a);
    const auto m = static_cast<std::uint32_t>(t.Features);
    std::int32_t active = 0;
    if (t.Match) {
        const std::uint32_t* __restrict match = t.Match;
        const auto low = static_cast<std::uint32_t>(t.MatchLow);
        const std::uint32_t size = t.MatchSize;
        seed = ForEachDraw(t.Count, seed, [&](std::int32_t i, std::uint32_t si) {
            const std::uint32_t k = ScaleU(si, m);
            const std::int32_t h = nextOf[i];
            hyp[i] = h;
            const std::uint32_t index = static_cast<std::uint32_t>(h) - low;
            const std::uint32_t inside = index < size;
            const std::uint32_t pass = (match[index & (0u - inside)] >> k) & inside;
            contact[i] = ContactWord(h, pass);
            keep[i] = static_cast<std::uint8_t>(pass);
            recruited[i] = 0;
            active += static_cast<std::int32_t>(pass);
        });
        CollectKeys(t, a);
        return active;
    }
    const std::int32_t* __restrict offset = t.Offset;
    const std::uint8_t* __restrict character = t.Character;
    const auto* __restrict text = reinterpret_cast<const std::uint8_t*>(t.Text);
    const std::uint64_t length = t.Length;
    seed = ForEachDraw(t.Count, seed, [&](std::int32_t i, std::uint32_t si) {
        const std::uint32_t k = ScaleU(si, m);
        const std::int32_t h = nextOf[i];
        hyp[i] = h;
        const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(h) + offset[k] - 1);
        const std::uint64_t inside = index < length;
        const std::uint64_t at = length + ((index - length) & (0 - inside));
        const std::uint32_t pass = static_cast<std::uint32_t>(inside) & (text[at] == character[k]);
        contact[i] = ContactWord(h, pass);
        keep[i] = static_cast<std::uint8_t>(pass);
        recruited[i] = 0;
        active += static_cast<std::int32_t>(pass);
    });
    CollectKeys(t, a);
    return active;
}

void FullContactsPortable(std::int32_t count, std::int32_t n, const TAgentArrays& a, std::uint32_t& seed) {
    LEXIDRIFT_ARRAYS(a);
    const auto un = static_cast<std::uint32_t>(n);
    std::uint32_t s = seed;
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int l = 0; l < 8; ++l) partner[i + l] = static_cast<std::int32_t>(ScaleU(Lanes[l + 1].Apply(s), un));
        s = Lanes[8].Apply(s);
    }
    for (; i < count; ++i) {
        s = TRandomSource::Step(s);
        partner[i] = static_cast<std::int32_t>(ScaleU(s, un));
    }
    seed = s;
}

// The context rule is a constant of each instantiation, so the loop carries
// no test of it.
template <bool Free, bool Sensitive>
void PassiveBlocks(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t& reseedSeed) {
    LEXIDRIFT_ARRAYS(a);
    constexpr TContextRule rule{Free, Sensitive};
    std::uint32_t sr = reseedSeed;
    const auto range = static_cast<std::uint32_t>(reseed.Length) + static_cast<std::uint32_t>(reseed.Features);
    const std::uint32_t shift = 1u - static_cast<std::uint32_t>(reseed.Features);
    ForEachBlock(count, [&](std::int32_t b, int width) {
        std::uint32_t mask = 0;
        for (int l = 0; l < width; ++l) {
            const std::int32_t i = b + l;
            const TPassiveOutcome o =
                PassiveOutcome(static_cast<std::uint32_t>(contact[i]), static_cast<std::uint32_t>(contact[partner[i]]),
                               static_cast<std::uint32_t>(nextOf[i]), keep[i], rule);
            nextOf[i] = static_cast<std::int32_t>(o.Next);
            keep[i] = static_cast<std::uint8_t>(o.Keep);
            mask |= (o.Keep ^ 1u) << l;
        }
        for (; mask != 0; mask &= mask - 1) {
            sr = TRandomSource::Step(sr);
            nextOf[b + std::countr_zero(mask)] = static_cast<std::int32_t>(ScaleU(sr, range) + shift);
        }
    });
    reseedSeed = sr;
}

void PassiveFusedPortable(std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                          std::uint32_t& reseedSeed) {
    // A free rule drops every pair of active agents, whatever Sensitive says.
    if (rule.Free)
        PassiveBlocks<true, false>(count, reseed, a, reseedSeed);
    else if (rule.Sensitive)
        PassiveBlocks<false, true>(count, reseed, a, reseedSeed);
    else
        PassiveBlocks<false, false>(count, reseed, a, reseedSeed);
}

template <bool Pulls, bool Free, bool Sensitive>
void ActiveBlocks(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t& reseedSeed) {
    FirstPushers(count, a);
    LEXIDRIFT_ARRAYS(a);
    constexpr TContextRule rule{Free, Sensitive};
    const std::int32_t* __restrict pusher = a.Pusher;
    const auto empty = static_cast<std::uint32_t>(NoContact);
    constexpr std::uint32_t pull = Pulls;
    std::uint32_t sr = reseedSeed;
    const auto range = static_cast<std::uint32_t>(reseed.Length) + static_cast<std::uint32_t>(reseed.Features);
    const std::uint32_t shift = 1u - static_cast<std::uint32_t>(reseed.Features);
    ForEachBlock(count, [&](std::int32_t b, int width) {
        std::uint32_t drawn = 0;
        for (int l = 0; l < width; ++l) {
            const std::int32_t x = b + l;
            const auto self = static_cast<std::uint32_t>(contact[x]);
            const auto other = static_cast<std::uint32_t>(contact[partner[x]]);
            const std::uint32_t selfActive = self != empty;
            const std::uint32_t otherActive = other != empty;
            const std::uint32_t free = recruited[x] ^ 1u;
            const auto pusherWord = static_cast<std::uint32_t>(pusher[x]);
            const std::uint32_t pushed = static_cast<std::uint32_t>(pusherWord != empty) & free;
            // Pushed onto before its turn the pull is refused, after it the
            // push replaces what was pulled: either way the push stands.
            const std::uint32_t pulled = pull & (selfActive ^ 1u) & otherActive & free & (pushed ^ 1u);
            const std::uint32_t drop = selfActive & otherActive & (static_cast<std::uint32_t>(rule.Free) |
                                                                    (static_cast<std::uint32_t>(rule.Sensitive) & (other == self)));
            const std::uint32_t pushMask = 0u - pushed, pullMask = 0u - pulled;
            const std::uint32_t taken = (pusherWord & pushMask) | (other & pullMask) |
                                        (static_cast<std::uint32_t>(nextOf[x]) & ~(pushMask | pullMask));
            const std::uint32_t kept = (keep[x] | pushed | pulled) & (drop ^ 1u);
            nextOf[x] = static_cast<std::int32_t>(Reseeded(taken, kept ^ 1u, sr, drawn, range, shift));
            keep[x] = static_cast<std::uint8_t>(kept);
            recruited[x] = static_cast<std::uint8_t>(recruited[x] | pushed);
        }
        sr = Lanes[drawn].Apply(sr);
    });
    reseedSeed = sr;
}

// The pull rule and the context rule as constants of the loop, as for the
// passive contacts.
template <bool Pulls>
void ActiveWith(std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                std::uint32_t& reseedSeed) {
    if (rule.Free)
        ActiveBlocks<Pulls, true, false>(count, reseed, a, reseedSeed);
    else if (rule.Sensitive)
        ActiveBlocks<Pulls, false, true>(count, reseed, a, reseedSeed);
    else
        ActiveBlocks<Pulls, false, false>(count, reseed, a, reseedSeed);
}

void ActiveFusedPortable(bool pulls, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                         std::uint32_t& reseedSeed) {
    if (pulls)
        ActiveWith<true>(count, rule, reseed, a, reseedSeed);
    else
        ActiveWith<false>(count, rule, reseed, a, reseedSeed);
}

void ReseedPortable(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t& seed) {
    LEXIDRIFT_ARRAYS(a);
    std::uint32_t sr = seed;
    const auto range = static_cast<std::uint32_t>(reseed.Length) + static_cast<std::uint32_t>(reseed.Features);
    const std::uint32_t shift = 1u - static_cast<std::uint32_t>(reseed.Features);
    ForEachBlock(count, [&](std::int32_t b, int width) {
        std::uint32_t mask = 0;
        for (int l = 0; l < width; ++l) mask |= static_cast<std::uint32_t>(keep[b + l] == 0) << l;
        for (; mask != 0; mask &= mask - 1) {
            sr = TRandomSource::Step(sr);
            nextOf[b + std::countr_zero(mask)] = static_cast<std::int32_t>(ScaleU(sr, range) + shift);
        }
    });
    seed = sr;
}

std::size_t CompactKeysPortable(const std::int32_t* contact, std::int32_t count, std::uint32_t usual, bool usualValid,
                                std::uint32_t base, std::int32_t* out, std::int32_t& usualCount) {
    const std::uint32_t valid = usualValid;
    std::int32_t usuals = 0;
    std::size_t others = 0;
    // Once a search settles, active agents away from the usual key are rare:
    // a mask per eight agents and a branch that is almost never taken cost
    // less than packing every key.
    const auto empty = static_cast<std::uint32_t>(NoContact);
    for (std::int32_t b = 0; b < count; b += 8) {
        const int width = count - b < 8 ? count - b : 8;
        std::uint32_t mask = 0;
        for (int l = 0; l < width; ++l) {
            const auto word = static_cast<std::uint32_t>(contact[b + l]);
            const std::uint32_t isUsual = (word == usual) & valid;
            usuals += static_cast<std::int32_t>(isUsual);
            mask |= ((word != empty) & (isUsual ^ 1u)) << l;
        }
        for (; mask != 0; mask &= mask - 1)
            out[others++] = static_cast<std::int32_t>(static_cast<std::uint32_t>(contact[b + std::countr_zero(mask)]) - base);
    }
    usualCount = usuals;
    return others;
}

void FullDiffusionPortable(int kind, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                           std::uint32_t& seed) {
    FullContactsPortable(count, count, a, seed);
    if (kind == 0)
        PassiveFusedPortable(count, rule, reseed, a, seed);
    else
        ActiveFusedPortable(kind == 2, count, rule, reseed, a, seed);
}

}  // namespace

std::int32_t LatticeContactsPortable(const TLatticeArgs& g, const TAgentArrays& a, std::uint32_t& seed);

const TKernelSet Portable{"portable",          TestPortable,   FullContactsPortable,    PassiveFusedPortable,
                          ActiveFusedPortable, ReseedPortable, LatticeContactsPortable, CompactKeysPortable,
                          FullDiffusionPortable};

}  // namespace kernels

void ContactPass(int kind, std::int32_t count, TContextRule rule, const TAgentArrays& a) {
    using namespace kernels;
    if (kind == 0) {
        LEXIDRIFT_ARRAYS(a);
        for (std::int32_t i = 0; i < count; ++i) {
            const TPassiveOutcome o =
                PassiveOutcome(static_cast<std::uint32_t>(contact[i]), static_cast<std::uint32_t>(contact[partner[i]]),
                               static_cast<std::uint32_t>(nextOf[i]), keep[i], rule);
            nextOf[i] = static_cast<std::int32_t>(o.Next);
            keep[i] = static_cast<std::uint8_t>(o.Keep);
        }
        return;
    }
    LEXIDRIFT_ARRAYS(a);
    const std::uint32_t pulls = kind == 2 ? 1u : 0u;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t j = partner[i];
        const auto self = static_cast<std::uint32_t>(contact[i]);
        const auto other = static_cast<std::uint32_t>(contact[j]);
        const std::uint32_t selfActive = self != static_cast<std::uint32_t>(NoContact);
        const std::uint32_t otherActive = other != static_cast<std::uint32_t>(NoContact);
        // Push onto an inactive partner not yet pushed onto in this phase.
        const std::uint32_t push = selfActive & (otherActive ^ 1u) & (recruited[j] ^ 1u);
        const std::uint32_t pushMask = 0u - push;
        nextOf[j] = static_cast<std::int32_t>((self & pushMask) | (static_cast<std::uint32_t>(nextOf[j]) & ~pushMask));
        recruited[j] = static_cast<std::uint8_t>(recruited[j] | push);
        keep[j] = static_cast<std::uint8_t>(keep[j] | push);
        // Pull (combination only) unless pushed onto earlier in this phase.
        const std::uint32_t pull = pulls & (selfActive ^ 1u) & otherActive & (recruited[i] ^ 1u);
        const std::uint32_t pullMask = 0u - pull;
        nextOf[i] = static_cast<std::int32_t>((other & pullMask) | (static_cast<std::uint32_t>(nextOf[i]) & ~pullMask));
        // The context rule between two active agents.
        const std::uint32_t drop = selfActive & otherActive & (rule.Free | (rule.Sensitive & (other == self)));
        keep[i] = static_cast<std::uint8_t>((keep[i] | pull) & (drop ^ 1u));
    }
}

namespace kernels {
std::int32_t LatticeContactsPortable(const TLatticeArgs& g, const TAgentArrays& a, std::uint32_t& seed) {
    const std::int64_t n = g.Radius;
    const auto wrap = [](std::int64_t v, std::int64_t period) {
        const std::int64_t r = v % period;
        return static_cast<std::int32_t>(r < 0 ? r + period : r);
    };
    const bool tables = g.RowWrap && g.ColWrap;
    const auto span = static_cast<std::uint32_t>(2 * g.Radius + 1);
    std::int32_t* __restrict partner = a.Partner;
    std::uint32_t s = seed;
    std::int32_t row = 0, col = 0;
    for (std::int32_t i = 0; i < g.Count; ++i) {
        const std::uint32_t rowSeed = TRandomSource::Step(s);
        s = TRandomSource::Step(rowSeed);
        // Offsets n - draw lie in -n .. n; the tables are indexed by offset + n.
        const std::int64_t r = static_cast<std::int64_t>(row) + 2 * n - ScaleU(rowSeed, span);
        const std::int64_t c = static_cast<std::int64_t>(col) + 2 * n - ScaleU(s, span);
        const std::int32_t wr = tables ? g.RowWrap[r] : wrap(r - n, g.Height);
        const std::int32_t wc = tables ? g.ColWrap[c] : wrap(c - n, g.Width);
        const auto j = static_cast<std::int32_t>(static_cast<std::uint32_t>(wr) * static_cast<std::uint32_t>(g.Width) +
                                                 static_cast<std::uint32_t>(wc));
        if (++col == g.Width) {
            col = 0;
            ++row;
        }
        partner[i] = j;
        if (j >= g.Count) {
            seed = s;
            return i;
        }
    }
    seed = s;
    return g.Count;
}
}  // namespace kernels

const TKernelSet& PortableKernels() { return kernels::Portable; }

#ifndef LEXIDRIFT_AVX2_KERNELS
const TKernelSet* Avx2Kernels() { return nullptr; }
#endif
#ifndef LEXIDRIFT_AVX512_KERNELS
const TKernelSet* Avx512Kernels() { return nullptr; }
#endif

std::vector<const char*> KernelNames() {
    std::vector<const char*> names;
#ifdef LEXIDRIFT_AVX512_KERNELS
    names.push_back("avx512");
#endif
#ifdef LEXIDRIFT_AVX2_KERNELS
    names.push_back("avx2");
#endif
    names.push_back("portable");
    return names;
}

std::vector<const TKernelSet*> AvailableKernels() {
    std::vector<const TKernelSet*> sets;
    for (const TKernelSet* set : {Avx512Kernels(), Avx2Kernels(), &PortableKernels()})
        if (set) sets.push_back(set);
    return sets;
}

const TKernelSet* KernelsNamed(const char* name) {
    for (const TKernelSet* set : AvailableKernels())
        if (std::strcmp(set->Name, name) == 0) return set;
    return nullptr;
}

namespace {

struct TForced {
    const TKernelSet* Set = nullptr;
    std::string Refusal;
};

// LEXIDRIFT_KERNELS, read once: the set it names, or why it cannot be used.
const TForced& Forced() {
    static const TForced forced = [] {
        TForced f;
        const char* name = std::getenv("LEXIDRIFT_KERNELS");
        if (!name || !*name) return f;
        f.Set = KernelsNamed(name);
        if (f.Set) return f;
        std::string runs;
        for (const TKernelSet* set : AvailableKernels()) runs += std::string(runs.empty() ? "" : ", ") + set->Name;
        bool known = false;
        for (const char* n : KernelNames()) known = known || std::strcmp(n, name) == 0;
        f.Refusal = "LEXIDRIFT_KERNELS=" + std::string(name) +
                    (known ? ": this processor cannot run that kernel set" : ": no such kernel set") +
                    " (this one runs: " + runs + ")";
        return f;
    }();
    return forced;
}

std::atomic<const TKernelSet*>& Chosen() {
    static std::atomic<const TKernelSet*> chosen{Forced().Set ? Forced().Set : AvailableKernels().front()};
    return chosen;
}

}  // namespace

const char* ForcedKernelsRefusal() { return Forced().Refusal.empty() ? nullptr : Forced().Refusal.c_str(); }

std::int32_t* KernelScratch(std::size_t entries) {
    thread_local std::unique_ptr<std::int32_t[]> scratch;
    thread_local std::size_t size = 0;
    if (size < entries) {
        scratch = std::make_unique<std::int32_t[]>(entries);
        size = entries;
    }
    return scratch.get();
}

const TKernelSet& CurrentKernels() { return *Chosen().load(std::memory_order_relaxed); }
void UseKernels(const TKernelSet& set) { Chosen().store(&set, std::memory_order_relaxed); }

}  // namespace lexidrift
