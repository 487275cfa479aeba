// The kernels for processors with AVX-512 (F, BW, VL), sixteen agents per
// step. This file alone is compiled for those instructions, and everything in
// it has internal linkage, so no inline function compiled here can stand in
// for the portable one elsewhere; the set is used only when the processor says
// it has them all (Avx512Kernels).
//
// Selects are written with mask registers only (compares into masks, masked
// moves, blends, compress and expand): vector blends built from an inverted
// byte mask are what GCC 12 folds wrongly once VL and BW are enabled.
//
// Where the time goes: the two random reads per agent (the contacted agent's
// word, the tested character or match entry) are gathers; the rest is kept to
// as few passes over the arrays as the draw order allows. The test kernel
// also collects the cluster keys, the diffusion kernel makes its own contact
// draws, re-seed draws are placed into the lanes that need them by one
// expand, and the active kernels pack the pushes before finding each agent's
// first pusher. A short last block is the same code under a lane mask.

// GCC 12's AVX-512 intrinsics start many results from an "undefined"
// vector made by self-initialisation, which it then reports as maybe
// uninitialised where they are inlined; the warning says nothing about this
// file's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#include "engine/Kernels.h"

namespace lexidrift {

namespace {

constexpr std::uint32_t Multiplier = 134775813u;

// The tables are plain arrays in local types: no library template is
// instantiated here that another file might instantiate too.
struct TMap {
    std::uint32_t Mul, Add;
};
struct TMaps {
    TMap Of[33];  // Of[k]: k steps of the generator
};

constexpr TMaps Maps = [] {
    TMaps t{};
    t.Of[0] = {1u, 0u};
    for (int k = 1; k < 33; ++k) t.Of[k] = {t.Of[k - 1].Mul * Multiplier, t.Of[k - 1].Add * Multiplier + 1u};
    return t;
}();

inline std::uint32_t Step(std::uint32_t s) { return s * Multiplier + 1u; }
inline std::uint32_t Advance(std::uint32_t s, unsigned k) { return Maps.Of[k].Mul * s + Maps.Of[k].Add; }
inline std::uint32_t ScaleS(std::uint32_t s, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * n) >> 32);
}
// Any number of steps, by squaring.
inline std::uint32_t Jump(std::uint32_t s, std::uint64_t k) {
    std::uint32_t mul = 1u, add = 0u, baseMul = Multiplier, baseAdd = 1u;
    for (; k != 0; k >>= 1) {
        if (k & 1u) {
            mul *= baseMul;
            add = add * baseMul + baseAdd;
        }
        baseAdd = baseAdd * baseMul + baseAdd;
        baseMul *= baseMul;
    }
    return mul * s + add;
}

inline unsigned Count(__mmask16 m) { return static_cast<unsigned>(_mm_popcnt_u32(m)); }
// The lanes of a block that hold agents: all sixteen, or the first `left`.
inline __mmask16 LiveLanes(std::int32_t left) {
    return left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1u);
}

// Runs body(i, live) over the blocks of sixteen agents from 0 to n: the full
// blocks with the constant mask of all lanes, so that their loads and stores
// compile unmasked and their draw counts are constants, then the short last
// block under its mask. The body is inlined into both.
#define LEXIDRIFT_BLOCKS(n, body)                                          \
    do {                                                                   \
        std::int32_t i_ = 0;                                               \
        for (; i_ + 16 <= (n); i_ += 16) body(i_, static_cast<__mmask16>(0xFFFF)); \
        if (i_ < (n)) body(i_, LiveLanes((n) - i_));                       \
    } while (false)

// The maps of steps first, first + stride, ..., first + 15 stride.
inline __m512i MapLanes(int first, int stride, bool add) {
    alignas(64) std::uint32_t v[16];
    for (int l = 0; l < 16; ++l) {
        const TMap& m = Maps.Of[first + stride * l];
        v[l] = add ? m.Add : m.Mul;
    }
    return _mm512_load_si512(v);
}

struct TLanes {
    __m512i Mul, Add;  // lanes 1 .. 16 steps ahead
    TLanes() : Mul(MapLanes(1, 1, false)), Add(MapLanes(1, 1, true)) {}
    // The states 1 .. 16 draws after s.
    __m512i Seeds(std::uint32_t s) const {
        return _mm512_add_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(static_cast<int>(s)), Mul), Add);
    }
};

// floor(seed * n / 2^32) in every lane.
inline __m512i Scale(__m512i seeds, __m512i n) {
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(seeds, n), 32);
    const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(seeds, 32), n);
    return _mm512_mask_blend_epi32(static_cast<__mmask16>(0xAAAA), even, odd);
}

inline __m512i Load(const std::int32_t* p, __mmask16 live) { return _mm512_maskz_loadu_epi32(live, p); }
inline void Store(std::int32_t* p, __mmask16 live, __m512i v) { _mm512_mask_storeu_epi32(p, live, v); }
// Flags as bytes of 0 or 1.
inline __mmask16 LoadFlags(const std::uint8_t* p, __mmask16 live) {
    const __m128i bytes = _mm_maskz_loadu_epi8(live, p);
    return _mm_test_epi8_mask(bytes, bytes);
}
inline void StoreFlags(std::uint8_t* p, __mmask16 live, __mmask16 flags) {
    _mm_mask_storeu_epi8(p, live, _mm_maskz_set1_epi8(flags, 1));
}
// `v` of the lanes of `keep`, packed to the front, stored whole: `out` has
// room for sixteen words past what is written.
inline unsigned Pack(std::int32_t* out, __mmask16 keep, __m512i v) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(keep, v));
    return Count(keep);
}

// The re-seed draws of a block: the lanes of `need` take the draws after sr
// one after the other, in lane order.
struct TReseeder {
    TLanes Lanes;
    __m512i Range, Shift;
    explicit TReseeder(TReseedArgs r)
        : Range(_mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(r.Length) + static_cast<std::uint32_t>(r.Features)))),
          Shift(_mm512_set1_epi32(static_cast<int>(1u - static_cast<std::uint32_t>(r.Features)))) {}
    __m512i Apply(__m512i next, __mmask16 need, std::uint32_t& sr) const {
        const __m512i drawn = _mm512_add_epi32(Scale(Lanes.Seeds(sr), Range), Shift);
        sr = Advance(sr, Count(need));
        return _mm512_mask_expand_epi32(next, need, drawn);
    }
};

// The context rule between two active agents, as the lanes it drops.
inline __mmask16 Dropped(TContextRule rule, __mmask16 bothActive, __m512i self, __m512i other) {
    if (rule.Free) return bothActive;
    if (rule.Sensitive) return _mm512_mask_cmpeq_epi32_mask(bothActive, self, other);
    return 0;
}

// Runs f.operator()<Free, Sensitive>() with the rule as constants, so the
// passive loop carries no test of it (a free rule drops every pair of active
// agents, whatever Sensitive says).
template <class F> void WithRule(TContextRule rule, F&& f) {
    if (rule.Free)
        f.template operator()<true, false>();
    else if (rule.Sensitive)
        f.template operator()<false, true>();
    else
        f.template operator()<false, false>();
}

// Collects keys in the test kernel (TKeyCollection).
struct TCollector {
    __m512i Usual, Base;
    __mmask16 UsualValid;
    std::int32_t* Out;
    std::size_t Written = 0;
    unsigned UsualCount = 0;
    explicit TCollector(const TKeyCollection& k)
        : Usual(_mm512_set1_epi32(static_cast<int>(k.Usual))),
          Base(_mm512_set1_epi32(static_cast<int>(k.Base))),
          UsualValid(k.UsualValid ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>(0)),
          Out(k.Out) {}
    void Add(__m512i h, __mmask16 pass) {
        const __mmask16 usual = _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(pass & UsualValid), h, Usual);
        UsualCount += Count(usual);
        Written += Pack(Out + Written, static_cast<__mmask16>(pass & ~usual), _mm512_sub_epi32(h, Base));
    }
    void Finish(TKeyCollection& k) const {
        k.Written = Written;
        k.UsualCount = static_cast<std::int32_t>(UsualCount);
    }
};

// The scalar rule of one test, for models too large for the vector path.
inline std::uint32_t TestOne(const TTestArgs& t, const TAgentArrays& a, std::int32_t i, std::uint32_t s) {
    const std::uint32_t k = ScaleS(s, static_cast<std::uint32_t>(t.Features));
    const std::int32_t h = a.Next[i];
    a.Hypothesis[i] = h;
    const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(h) + t.Offset[k] - 1);
    const std::uint32_t pass = index < t.Length && static_cast<std::uint8_t>(t.Text[index]) == t.Character[k];
    a.Contact[i] = pass ? h : NoContact;
    a.Keep[i] = static_cast<std::uint8_t>(pass);
    a.Recruited[i] = 0;
    return pass;
}

// The test of a block of agents: `pass(h, k, live)` says which lanes pass.
template <bool Collect, class Pass>
std::int32_t TestBlocks(const TTestArgs& t, const TAgentArrays& a, std::uint32_t& seed, Pass&& pass) {
    const TLanes lanes;
    const std::int32_t n = t.Count;
    const __m512i m = _mm512_set1_epi32(t.Features);
    const __m512i empty = _mm512_set1_epi32(NoContact);
    std::int32_t* __restrict hyp = a.Hypothesis;
    std::int32_t* __restrict contact = a.Contact;
    const std::int32_t* __restrict next = a.Next;
    std::uint8_t* __restrict keep = a.Keep;
    std::uint8_t* __restrict recruited = a.Recruited;
    TCollector keys(Collect ? *t.Keys : TKeyCollection{0, false, 0, nullptr, 0, 0});
    std::uint32_t s = seed;
    unsigned active = 0;
    const auto block = [&](std::int32_t i, __mmask16 live) __attribute__((always_inline)) {
        const __m512i k = Scale(lanes.Seeds(s), m);
        s = Advance(s, Count(live));
        const __m512i h = Load(next + i, live);
        Store(hyp + i, live, h);
        const __mmask16 passed = static_cast<__mmask16>(pass(i, h, k) & live);
        Store(contact + i, live, _mm512_mask_blend_epi32(passed, empty, h));
        StoreFlags(keep + i, live, passed);
        StoreFlags(recruited + i, live, 0);
        active += Count(passed);
        if constexpr (Collect) keys.Add(h, passed);
    };
    LEXIDRIFT_BLOCKS(n, block);
    if constexpr (Collect) keys.Finish(*t.Keys);
    seed = s;
    return static_cast<std::int32_t>(active);
}

template <bool Collect> std::int32_t TestWith(const TTestArgs& t, const TAgentArrays& a, std::uint32_t& seed) {
    if (t.Match) {
        const auto* match = reinterpret_cast<const int*>(t.Match);
        const __m512i low = _mm512_set1_epi32(t.MatchLow);
        const __m512i size = _mm512_set1_epi32(static_cast<int>(t.MatchSize));
        const __m512i one = _mm512_set1_epi32(1);
        return TestBlocks<Collect>(t, a, seed, [&](std::int32_t, __m512i h, __m512i k) {
            const __m512i index = _mm512_sub_epi32(h, low);
            const __mmask16 inside = _mm512_cmplt_epu32_mask(index, size);
            const __m512i entry = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, index, match, 4);
            return _mm512_test_epi32_mask(_mm512_srlv_epi32(entry, k), one);
        });
    }
    // The document in place. In 32 bits the position h + offset - 1 compares
    // exactly with the length when offsets lie in 0 .. 2^30 and the length
    // below 2^31; the word read needs four characters, and ends at the
    // character tested (or starts at the document's first one), so no byte
    // outside the string is read.
    bool vector = t.Features <= 256 && t.Length >= 4 && t.Length <= INT32_MAX;
    bool identity = true;  // feature k at offset k, as a search string's
    alignas(64) std::int32_t chars[256];
    for (std::int32_t f = 0; vector && f < t.Features; ++f) {
        chars[f] = t.Character[f];
        vector = t.Offset[f] >= 0 && t.Offset[f] <= (1 << 30);
        identity = identity && t.Offset[f] == f;
    }
    if (!vector) {
        std::uint32_t s = seed, active = 0;
        for (std::int32_t i = 0; i < t.Count; ++i) {
            s = Step(s);
            active += TestOne(t, a, i, s);
        }
        if constexpr (Collect) {
            // The keys the count would gather, in the same order.
            TKeyCollection& out = *t.Keys;
            out.Written = 0;
            out.UsualCount = 0;
            for (std::int32_t i = 0; i < t.Count; ++i) {
                const auto word = static_cast<std::uint32_t>(a.Contact[i]);
                if (word == static_cast<std::uint32_t>(NoContact)) continue;
                if (out.UsualValid && word == out.Usual)
                    ++out.UsualCount;
                else
                    out.Out[out.Written++] = static_cast<std::int32_t>(word - out.Base);
            }
        }
        seed = s;
        return static_cast<std::int32_t>(active);
    }
    // Up to sixteen features sit in one register each for offsets and
    // characters; more are read from the tables.
    const bool inRegister = t.Features <= 16;
    const __mmask16 features = LiveLanes(t.Features);
    const __m512i offsetRow = inRegister ? Load(t.Offset, features) : _mm512_setzero_si512();
    const __m512i charRow = inRegister ? Load(chars, features) : _mm512_setzero_si512();
    const int* offsets = t.Offset;
    const __m512i length = _mm512_set1_epi32(static_cast<int>(t.Length));
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i three = _mm512_set1_epi32(3);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const auto* text = reinterpret_cast<const int*>(t.Text);
    // A long document does not fit the caches: ask early for the lines that
    // the agents a few blocks ahead will read.
    const bool prefetch = t.Length > (std::size_t{1} << 18);
    const auto textAddress = reinterpret_cast<std::uintptr_t>(t.Text);
    const std::int32_t* next = a.Next;
    const std::int32_t n = t.Count;
    return TestBlocks<Collect>(t, a, seed, [&](std::int32_t i, __m512i h, __m512i k) {
        if (prefetch && i + 64 <= n)
            for (int l = 0; l < 16; ++l)
                _mm_prefetch(reinterpret_cast<const char*>(textAddress + static_cast<std::uintptr_t>(next[i + 48 + l])),
                             _MM_HINT_T0);
        const __m512i offset =
            identity ? k : (inRegister ? _mm512_permutexvar_epi32(k, offsetRow) : _mm512_i32gather_epi32(k, offsets, 4));
        const __m512i wanted = inRegister ? _mm512_permutexvar_epi32(k, charRow) : _mm512_i32gather_epi32(k, chars, 4);
        const __m512i index = _mm512_sub_epi32(_mm512_add_epi32(h, offset), one);
        const __mmask16 inside = _mm512_cmplt_epu32_mask(index, length);
        const __m512i at = _mm512_maskz_mov_epi32(inside, index);
        const __m512i start = _mm512_max_epi32(_mm512_sub_epi32(at, three), _mm512_setzero_si512());
        // Lanes outside the document read the first four characters; their
        // result is masked off.
        const __m512i word = _mm512_i32gather_epi32(start, text, 1);
        const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(at, start), 3);
        const __m512i c = _mm512_and_si512(_mm512_srlv_epi32(word, shift), byte);
        return _mm512_mask_cmpeq_epi32_mask(inside, c, wanted);
    });
}

std::int32_t TestAvx512(const TTestArgs& t, const TAgentArrays& a, std::uint32_t& seed) {
    return t.Keys ? TestWith<true>(t, a, seed) : TestWith<false>(t, a, seed);
}

void FullContactsAvx512(std::int32_t count, std::int32_t n, const TAgentArrays& a, std::uint32_t& seed) {
    const TLanes lanes;
    const __m512i un = _mm512_set1_epi32(n);
    std::uint32_t s = seed;
    for (std::int32_t i = 0; i < count; i += 16) {
        const __mmask16 live = LiveLanes(count - i);
        Store(a.Partner + i, live, Scale(lanes.Seeds(s), un));
        s = Advance(s, Count(live));
    }
    seed = s;
}

// Passive contacts, then the re-seeds. Draw: the partners are drawn here
// from s (RandomBelow(count)), else read from Partner.
template <bool Draw, bool Free, bool Sensitive>
void Passive(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t s, std::uint32_t& reseedSeed) {
    constexpr TContextRule rule{Free, Sensitive};
    const TLanes lanes;
    const TReseeder r(reseed);
    std::uint32_t sr = reseedSeed;
    const __m512i empty = _mm512_set1_epi32(NoContact);
    const __m512i un = _mm512_set1_epi32(count);
    const std::int32_t* __restrict contact = a.Contact;
    const std::int32_t* __restrict partner = a.Partner;
    std::int32_t* __restrict next = a.Next;
    std::uint8_t* __restrict keep = a.Keep;
    const auto block = [&](std::int32_t i, __mmask16 live) __attribute__((always_inline)) {
        __m512i j;
        if constexpr (Draw) {
            j = Scale(lanes.Seeds(s), un);
            s = Advance(s, Count(live));
        } else {
            j = Load(partner + i, live);
        }
        const __m512i self = Load(contact + i, live);
        const __m512i other = _mm512_mask_i32gather_epi32(empty, live, j, contact, 4);
        const __mmask16 selfActive = _mm512_cmpneq_epi32_mask(self, empty);
        const __mmask16 otherActive = _mm512_cmpneq_epi32_mask(other, empty);
        const auto take = static_cast<__mmask16>(~selfActive & otherActive);
        const __mmask16 drop = Dropped(rule, static_cast<__mmask16>(selfActive & otherActive), self, other);
        const auto kept = static_cast<__mmask16>((LoadFlags(keep + i, live) | take) & ~drop & live);
        const __m512i pulled = _mm512_mask_blend_epi32(take, Load(next + i, live), other);
        Store(next + i, live, r.Apply(pulled, static_cast<__mmask16>(~kept & live), sr));
        StoreFlags(keep + i, live, kept);
    };
    LEXIDRIFT_BLOCKS(count, block);
    reseedSeed = sr;
}

void PassiveFusedAvx512(std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                        std::uint32_t& reseedSeed) {
    WithRule(rule, [&]<bool Free, bool Sensitive>() { Passive<false, Free, Sensitive>(count, reseed, a, 0, reseedSeed); });
}

// Active recruitment (pulls: false) or the combination (pulls: true), in
// three passes that give the one-pass result. First, in population order:
// the partners (drawn here when Draw), each contacted agent's word kept in
// Partner, and the pushes (active agent onto an inactive one) packed as
// target and word. Then the packed pushes backward, so that the first pusher
// of every agent is written last. Then every agent on its own, and its
// re-seed draw.
template <bool Draw, bool Pulls>
void Active(std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t s,
            std::uint32_t& reseedSeed) {
    const std::int32_t* __restrict contact = a.Contact;
    std::int32_t* __restrict partner = a.Partner;
    std::int32_t* __restrict pusher = a.Pusher;
    std::int32_t* __restrict next = a.Next;
    std::uint8_t* __restrict keep = a.Keep;
    std::uint8_t* __restrict recruited = a.Recruited;
    const auto room = static_cast<std::size_t>(count) + 16;
    std::int32_t* __restrict targets = KernelScratch(2 * room);
    std::int32_t* __restrict words = targets + room;
    const __m512i empty = _mm512_set1_epi32(NoContact);
    {
        const TLanes lanes;
        const __m512i un = _mm512_set1_epi32(count);
        std::size_t pushes = 0;
        const auto first = [&](std::int32_t i, __mmask16 live) __attribute__((always_inline)) {
            __m512i j;
            if constexpr (Draw) {
                j = Scale(lanes.Seeds(s), un);
                s = Advance(s, Count(live));
            } else {
                j = Load(partner + i, live);
            }
            const __m512i self = Load(contact + i, live);
            const __m512i other = _mm512_mask_i32gather_epi32(empty, live, j, contact, 4);
            const __mmask16 push = _mm512_mask_cmpeq_epi32_mask(_mm512_mask_cmpneq_epi32_mask(live, self, empty), other, empty);
            Pack(targets + pushes, push, j);
            pushes += Pack(words + pushes, push, self);
            Store(partner + i, live, other);
            Store(pusher + i, live, empty);
        };
        LEXIDRIFT_BLOCKS(count, first);
        for (std::size_t t = pushes; t-- > 0;) pusher[targets[t]] = words[t];
    }
    const TReseeder r(reseed);
    std::uint32_t sr = reseedSeed;
    constexpr auto pullRule = static_cast<__mmask16>(Pulls ? 0xFFFF : 0);
    const auto resolve = [&](std::int32_t x, __mmask16 live) __attribute__((always_inline)) {
        const __m512i self = Load(contact + x, live);
        const __m512i other = _mm512_mask_loadu_epi32(empty, live, partner + x);
        const __m512i pushedWord = _mm512_mask_loadu_epi32(empty, live, pusher + x);
        const __mmask16 wasRecruited = LoadFlags(recruited + x, live);
        const __mmask16 selfActive = _mm512_cmpneq_epi32_mask(self, empty);
        const __mmask16 otherActive = _mm512_cmpneq_epi32_mask(other, empty);
        const auto pushed =
            static_cast<__mmask16>(_mm512_cmpneq_epi32_mask(pushedWord, empty) & ~wasRecruited);
        // Pushed onto before its turn the pull is refused, after it the push
        // replaces what was pulled: either way the push stands.
        const auto pulled = static_cast<__mmask16>(pullRule & ~selfActive & otherActive & ~wasRecruited & ~pushed);
        const __mmask16 drop = Dropped(rule, static_cast<__mmask16>(selfActive & otherActive), self, other);
        const __m512i taken =
            _mm512_mask_blend_epi32(pushed, _mm512_mask_blend_epi32(pulled, Load(next + x, live), other), pushedWord);
        const auto kept = static_cast<__mmask16>((LoadFlags(keep + x, live) | pushed | pulled) & ~drop & live);
        Store(next + x, live, r.Apply(taken, static_cast<__mmask16>(~kept & live), sr));
        StoreFlags(keep + x, live, kept);
        StoreFlags(recruited + x, live, static_cast<__mmask16>(wasRecruited | pushed));
    };
    LEXIDRIFT_BLOCKS(count, resolve);
    reseedSeed = sr;
}

void ActiveFusedAvx512(bool pulls, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                       std::uint32_t& reseedSeed) {
    if (pulls)
        Active<false, true>(count, rule, reseed, a, 0, reseedSeed);
    else
        Active<false, false>(count, rule, reseed, a, 0, reseedSeed);
}

void FullDiffusionAvx512(int kind, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                         std::uint32_t& seed) {
    // The re-seed draws follow all contact draws.
    std::uint32_t sr = Jump(seed, static_cast<std::uint32_t>(count));
    if (kind == 0)
        WithRule(rule, [&]<bool Free, bool Sensitive>() { Passive<true, Free, Sensitive>(count, reseed, a, seed, sr); });
    else if (kind == 2)
        Active<true, true>(count, rule, reseed, a, seed, sr);
    else
        Active<true, false>(count, rule, reseed, a, seed, sr);
    seed = sr;
}

void ReseedAvx512(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t& seed) {
    const TReseeder r(reseed);
    std::uint32_t sr = seed;
    for (std::int32_t i = 0; i < count; i += 16) {
        const __mmask16 live = LiveLanes(count - i);
        const auto need = static_cast<__mmask16>(~LoadFlags(a.Keep + i, live) & live);
        if (need) Store(a.Next + i, live, r.Apply(Load(a.Next + i, live), need, sr));
    }
    seed = sr;
}

std::size_t CompactKeysAvx512(const std::int32_t* contact, std::int32_t count, std::uint32_t usual, bool usualValid,
                              std::uint32_t base, std::int32_t* out, std::int32_t& usualCount) {
    const __m512i empty = _mm512_set1_epi32(NoContact);
    TCollector keys(TKeyCollection{usual, usualValid, base, out, 0, 0});
    for (std::int32_t i = 0; i < count; i += 16) {
        const __mmask16 live = LiveLanes(count - i);
        const __m512i w = Load(contact + i, live);
        keys.Add(w, _mm512_mask_cmpneq_epi32_mask(live, w, empty));
    }
    usualCount = static_cast<std::int32_t>(keys.UsualCount);
    return keys.Written;
}

std::int32_t LatticeContactsScalar(const TLatticeArgs& g, std::int32_t from, std::int32_t row, std::int32_t col,
                                   const TAgentArrays& a, std::uint32_t& seed) {
    const auto span = static_cast<std::uint32_t>(2 * g.Radius + 1);
    const std::int32_t twice = 2 * g.Radius;
    std::uint32_t s = seed;
    for (std::int32_t i = from; i < g.Count; ++i) {
        const std::uint32_t rowSeed = Step(s);
        s = Step(rowSeed);
        const std::int32_t wr = g.RowWrap[row + twice - static_cast<std::int32_t>(ScaleS(rowSeed, span))];
        const std::int32_t wc = g.ColWrap[col + twice - static_cast<std::int32_t>(ScaleS(s, span))];
        const auto j = static_cast<std::int32_t>(static_cast<std::uint32_t>(wr) * static_cast<std::uint32_t>(g.Width) +
                                                 static_cast<std::uint32_t>(wc));
        if (++col == g.Width) {
            col = 0;
            ++row;
        }
        a.Partner[i] = j;
        if (j >= g.Count) {
            seed = s;
            return i;
        }
    }
    seed = s;
    return g.Count;
}

// v + period where v < 0, v - period where v >= period, else v.
inline __m512i Wrapped(__m512i v, __m512i period) {
    const __mmask16 below = _mm512_cmplt_epi32_mask(v, _mm512_setzero_si512());
    const __mmask16 above = _mm512_cmpge_epi32_mask(v, period);
    return _mm512_mask_sub_epi32(_mm512_mask_add_epi32(v, below, v, period), above, v, period);
}

std::int32_t LatticeContactsAvx512(const TLatticeArgs& g, const TAgentArrays& a, std::uint32_t& seed) {
    if (!g.RowWrap || !g.ColWrap) return PortableKernels().LatticeContacts(g, a, seed);
    // Row draws are the odd draws of a block of sixteen agents, column
    // draws the even ones: two sets of lanes from the block's first state.
    const __m512i rowMul = MapLanes(1, 2, false), rowAdd = MapLanes(1, 2, true);
    const __m512i colMul = MapLanes(2, 2, false), colAdd = MapLanes(2, 2, true);
    const __m512i span = _mm512_set1_epi32(2 * g.Radius + 1);
    const __m512i twice = _mm512_set1_epi32(2 * g.Radius);
    const __m512i width = _mm512_set1_epi32(g.Width);
    const __m512i count = _mm512_set1_epi32(g.Count);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i sixteen = _mm512_set1_epi32(16);
    const __m512i radius = _mm512_set1_epi32(g.Radius);
    const __m512i height = _mm512_set1_epi32(g.Height);
    // With a radius below both sides and no agent beyond the grid, every
    // coordinate before wrapping lies within one period of the grid.
    const bool oneWrap = g.Radius < g.Width && g.Radius < g.Height &&
                         static_cast<std::int64_t>(g.Count) <= static_cast<std::int64_t>(g.Width) * g.Height;
    std::int32_t* __restrict partner = a.Partner;
    std::uint32_t s = seed;
    // Rows and columns of the block's agents, walked along with the block.
    __m512i row = _mm512_setzero_si512();
    __m512i col = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const auto normalise = [&] {
        for (__mmask16 over = _mm512_cmpge_epi32_mask(col, width); over != 0; over = _mm512_cmpge_epi32_mask(col, width)) {
            col = _mm512_mask_sub_epi32(col, over, col, width);
            row = _mm512_mask_add_epi32(row, over, row, one);
        }
    };
    normalise();
    std::int32_t i = 0;
    for (; i < g.Count; i += 16) {
        const __mmask16 live = LiveLanes(g.Count - i);
        const __m512i base = _mm512_set1_epi32(static_cast<int>(s));
        const __m512i rowSeeds = _mm512_add_epi32(_mm512_mullo_epi32(base, rowMul), rowAdd);
        const __m512i colSeeds = _mm512_add_epi32(_mm512_mullo_epi32(base, colMul), colAdd);
        const __m512i r = _mm512_sub_epi32(_mm512_add_epi32(row, twice), Scale(rowSeeds, span));
        const __m512i c = _mm512_sub_epi32(_mm512_add_epi32(col, twice), Scale(colSeeds, span));
        __m512i wr, wc;
        if (oneWrap) {
            // Within one period of the grid: one correction each way.
            wr = Wrapped(_mm512_sub_epi32(r, radius), height);
            wc = Wrapped(_mm512_sub_epi32(c, radius), width);
        } else {
            wr = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, r, g.RowWrap, 4);
            wc = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, c, g.ColWrap, 4);
        }
        const __m512i j = _mm512_add_epi32(_mm512_mullo_epi32(wr, width), wc);
        // A cell without an agent: this block again one agent at a time,
        // which finds the first such contact.
        if (_mm512_mask_cmpge_epi32_mask(live, j, count) != 0) break;
        Store(partner + i, live, j);
        s = Advance(s, 2 * Count(live));
        col = _mm512_add_epi32(col, sixteen);
        normalise();
    }
    if (i >= g.Count) {
        seed = s;
        return g.Count;
    }
    alignas(64) std::int32_t rows[16], cols[16];
    _mm512_store_si512(rows, row);
    _mm512_store_si512(cols, col);
    seed = s;
    return LatticeContactsScalar(g, i, rows[0], cols[0], a, seed);
}

const TKernelSet Avx512{"avx512",      TestAvx512,           FullContactsAvx512,  PassiveFusedAvx512,
                        ActiveFusedAvx512, ReseedAvx512, LatticeContactsAvx512, CompactKeysAvx512,
                        FullDiffusionAvx512};

}  // namespace

const TKernelSet* Avx512Kernels() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
    return supported ? &Avx512 : nullptr;
}

}  // namespace lexidrift
