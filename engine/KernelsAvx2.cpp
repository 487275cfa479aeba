// The kernels for processors with AVX2 and BMI2, eight agents per step.
// This file alone is compiled for those instructions, and everything in it
// has internal linkage, so no inline function compiled here can stand in for
// the portable one elsewhere; the set is used only when the processor says
// it has both (Avx2Kernels).

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/Kernels.h"

namespace lexidrift {

namespace {

// Advances the shared random state by s * 134775813 + 1 modulo 2^32, eight agents at a time, and
// applies the test, contact and re-seed rules on whole vectors. Each kernel takes the state by
// reference, works on a local copy and writes it back at the end, so the kernels chain: test, then
// contact draws, then contacts with their re-seeds. The agents beyond the last multiple of eight
// go through scalar code that must give the same result as the lanes. The tables below must be
// built with this same multiplier, or lanes and scalar tails would follow different sequences.
constexpr std::uint32_t Multiplier = 134775813u;

// The tables are plain arrays in local types: no library template is
// instantiated here that another file might instantiate too.
struct TMap {
    // Stands for s -> Mul * s + Add modulo 2^32. Chaining such maps gives another one, so a jump
    // of several steps costs one multiplication and one addition.
    std::uint32_t Mul, Add;
};
struct TMaps {
    // Sixteen steps is the longest jump used: a lattice block makes two draws for each of its
    // eight agents.
    TMap Of[17];  // Of[k]: k steps of the generator
};
struct TByteRows {
    std::uint64_t Of[256];  // the 8 bits of m as 8 bytes of 0 or 1
};
struct TLaneRows {
    alignas(32) std::int32_t Of[256][8];
};

constexpr TMaps Maps = [] {
    TMaps t{};
    t.Of[0] = {1u, 0u};
    // One more step applied to the map before: (Mul * s + Add) * Multiplier + 1. Of[1] is
    // {134775813, 1}, and Of[2] has Add = 1 * 134775813 + 1 = 134775814.
    for (int k = 1; k < 17; ++k) t.Of[k] = {t.Of[k - 1].Mul * Multiplier, t.Of[k - 1].Add * Multiplier + 1u};
    return t;
}();

constexpr TByteRows Spread = [] {
    TByteRows t{};
    // Bit l lands in byte l, which a little-endian store puts at agent l. For m = 5 (bits 0 and 2)
    // the word is 0x10001: bytes 0 and 2 are 1, the others 0.
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned l = 0; l < 8; ++l) t.Of[m] |= static_cast<std::uint64_t>((m >> l) & 1u) << (8 * l);
    return t;
}();

// Before.Of[m][l]: set bits of m below bit l.
constexpr TLaneRows Before = [] {
    TLaneRows t{};
    // A running count that starts at lane 1, since nothing lies before lane 0. For m = 11 (bits 0,
    // 1 and 3) the row is 0, 1, 2, 2, 3, 3, 3, 3.
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned l = 1; l < 8; ++l) t.Of[m][l] = t.Of[m][l - 1] + static_cast<std::int32_t>((m >> (l - 1)) & 1u);
    return t;
}();

// Pack.Of[m]: the lanes of the set bits of m, first to last.
constexpr TLaneRows Pack = [] {
    TLaneRows t{};
    for (unsigned m = 0; m < 256; ++m) {
        // For m = 0xA4 (bits 2, 5 and 7) the row is 2, 5, 7 and then zeros. The unused places
        // repeat lane 0 when permuted, so a caller must move its output on by the number of set
        // bits and not by eight.
        int k = 0;
        for (int l = 0; l < 8; ++l)
            if ((m >> l) & 1u) t.Of[m][k++] = l;
    }
    return t;
}();

inline std::uint32_t Step(std::uint32_t s) { return s * Multiplier + 1u; }
// k may be 0 to 16, the size of the table; the result equals k calls of Step.
inline std::uint32_t Advance(std::uint32_t s, unsigned k) { return Maps.Of[k].Mul * s + Maps.Of[k].Add; }
inline std::uint32_t ScaleS(std::uint32_t s, std::uint32_t n) {
    // The high half of the 64-bit product lies in 0 .. n - 1 for n > 0. For s = 0x80000000 and n =
    // 10 it is 5.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * n) >> 32);
}

struct TLaneMaps {
    // Lane l holds the map of l + 1 steps, because a draw uses the state after the step and not
    // the one before it.
    __m256i Mul, Add;  // lanes 1 .. 8 steps ahead
    TLaneMaps()
        : Mul(_mm256_setr_epi32(static_cast<int>(Maps.Of[1].Mul), static_cast<int>(Maps.Of[2].Mul), static_cast<int>(Maps.Of[3].Mul),
                                static_cast<int>(Maps.Of[4].Mul), static_cast<int>(Maps.Of[5].Mul), static_cast<int>(Maps.Of[6].Mul),
                                static_cast<int>(Maps.Of[7].Mul), static_cast<int>(Maps.Of[8].Mul))),
          Add(_mm256_setr_epi32(static_cast<int>(Maps.Of[1].Add), static_cast<int>(Maps.Of[2].Add), static_cast<int>(Maps.Of[3].Add),
                                static_cast<int>(Maps.Of[4].Add), static_cast<int>(Maps.Of[5].Add), static_cast<int>(Maps.Of[6].Add),
                                static_cast<int>(Maps.Of[7].Add), static_cast<int>(Maps.Of[8].Add))) {}
    // The states 1 .. 8 draws after s.
    __m256i Seeds(std::uint32_t s) const {
        // Lane 7 equals Advance(s, 8), so a caller that has used all eight lanes moves its scalar
        // state on by 8.
        return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(s)), Mul), Add);
    }
    // The states 1 + before[l] draws after s, lane by lane.
    __m256i SeedsAt(std::uint32_t s, __m256i before) const {
        // Lane b of the tables is the map of b + 1 steps, so the counts 0 .. 7 serve directly as
        // permutation indices. Lanes that need no draw get a state too, and the caller has to
        // discard it.
        const __m256i mul = _mm256_permutevar8x32_epi32(Mul, before);
        const __m256i add = _mm256_permutevar8x32_epi32(Add, before);
        return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(s)), mul), add);
    }
};

// floor(seed * n / 2^32) in every lane.
inline __m256i Scale(__m256i seeds, __m256i n) {
    // The instruction multiplies the even 32-bit lanes into 64 bits, so eight lanes take two
    // products. The even results are shifted down into place.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(seeds, n), 32);
    // The high halves of these products already sit in the odd lanes. The factor comes from the
    // even lanes of n, so n must hold the same value in all lanes.
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(seeds, 32), n);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

inline __m256i Load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(std::int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline __m256i LoadRow(const std::int32_t (&row)[8]) { return Load(row); }
// Collects the sign bit of each lane, lane 0 in bit 0. It is meant for compare results, whose
// lanes are all ones or all zeros.
inline unsigned MaskOf(__m256i v) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v))); }
// Writes eight bytes whatever the mask, so the callers use it on full blocks and leave the last
// agents to scalar code.
inline void StoreBytes(std::uint8_t* p, unsigned mask) { std::memcpy(p, &Spread.Of[mask], 8); }
inline __m256i LoadBytes(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
// Eight loads at base[index[l]]: on the processors measured, plain loads
// inserted into a vector beat the gather instruction for reads that hit the
// caches at random.
inline __m256i Pick(const std::int32_t* base, const std::int32_t* index) {
    // The indices are read from memory, which is why vectors of indices are stored to an array
    // before they are used here.
    return _mm256_setr_epi32(base[index[0]], base[index[1]], base[index[2]], base[index[3]], base[index[4]],
                             base[index[5]], base[index[6]], base[index[7]]);
}
inline unsigned Count(unsigned mask) { return static_cast<unsigned>(_mm_popcnt_u32(mask)); }

// The scalar rule of one test, for the agents after the last full block.
inline std::uint32_t TestOne(const TTestArgs& t, const TAgentArrays& a, std::int32_t i, std::uint32_t s) {
    // The caller has already stepped the state: s is this agent's own draw, and k lies in 0 ..
    // Features - 1.
    const std::uint32_t k = ScaleS(s, static_cast<std::uint32_t>(t.Features));
    const std::int32_t h = a.Next[i];
    a.Hypothesis[i] = h;
    std::uint32_t pass;
    if (t.Match) {
        // A hypothesis below MatchLow wraps to a huge unsigned number, so one comparison rejects
        // both sides. With MatchLow = 5 and h = 3 the index is 4294967294.
        const std::uint32_t index = static_cast<std::uint32_t>(h) - static_cast<std::uint32_t>(t.MatchLow);
        pass = index < t.MatchSize ? (t.Match[index] >> k) & 1u : 0u;
    } else {
        // Hypotheses count from 1: h = 1 with offset 0 tests Text[0]. The sum is made in 64 bits,
        // where it cannot overflow, and a negative position turns into a huge one that fails the
        // length check.
        const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(h) + t.Offset[k] - 1);
        pass = index < t.Length && static_cast<std::uint8_t>(t.Text[index]) == t.Character[k];
    }
    a.Contact[i] = pass ? h : NoContact;
    a.Keep[i] = static_cast<std::uint8_t>(pass);
    a.Recruited[i] = 0;
    return pass;
}

std::int32_t TestAvx2(const TTestArgs& t, const TAgentArrays& a, std::uint32_t& seed) {
    // Three routes give the same result: the match table, the document read in place, and one
    // agent at a time when the document or the features do not suit 32-bit lanes. Each agent takes
    // exactly one draw whether it passes or not, so the state ends Count steps on.
    const TLaneMaps lanes;
    const std::int32_t n = t.Count;
    // The largest multiple of eight not above n: 21 agents give 16 here and leave 5 to the loop at
    // the end.
    const std::int32_t blocks = n & ~7;
    std::uint32_t s = seed;
    std::uint32_t active = 0;
    const __m256i m = _mm256_set1_epi32(t.Features);
    const __m256i empty = _mm256_set1_epi32(NoContact);
    const __m256i one = _mm256_set1_epi32(1);
    // The restrict qualifiers promise the compiler that these arrays do not overlap; a caller that
    // passed overlapping ones would break the kernel.
    std::int32_t* __restrict hyp = a.Hypothesis;
    std::int32_t* __restrict contact = a.Contact;
    const std::int32_t* __restrict next = a.Next;
    std::uint8_t* __restrict keep = a.Keep;
    std::uint8_t* __restrict recruited = a.Recruited;
    const std::uint64_t zero = 0;
    if (t.Match) {
        const auto* match = reinterpret_cast<const int*>(t.Match);
        const __m256i low = _mm256_set1_epi32(t.MatchLow);
        const __m256i flip = _mm256_set1_epi32(INT32_MIN);
        const __m256i size = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(t.MatchSize)), flip);
        for (std::int32_t i = 0; i < blocks; i += 8) {
            const __m256i k = Scale(lanes.Seeds(s), m);
            s = Advance(s, 8);
            const __m256i h = Load(next + i);
            Store(hyp + i, h);
            const __m256i index = _mm256_sub_epi32(h, low);
            // Unsigned index < size, as a signed compare with flipped sign bits.
            const __m256i inside = _mm256_cmpgt_epi32(size, _mm256_xor_si256(index, flip));
            // Lanes outside the table are not loaded at all and yield 0, so no bit is set and the
            // agent fails. An unmasked gather would read beyond the table.
            const __m256i entry = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), match, index, inside, 4);
            // Brings bit k of the entry down to bit 0, then widens it to a full lane mask, the
            // form that the blend and MaskOf need.
            const __m256i pass = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srlv_epi32(entry, k), one), one);
            Store(contact + i, _mm256_blendv_epi8(empty, h, pass));
            const unsigned mask = MaskOf(pass);
            StoreBytes(keep + i, mask);
            std::memcpy(recruited + i, &zero, 8);
            active += Count(mask);
        }
    } else {
        // The document in place: the word read ends at the character tested
        // (or starts at the document's first one), so no byte outside the
        // string (including its terminator) is read.
        const std::int32_t* offsets = t.Offset;
        // The cast loses bits for a document of 2^32 characters or more, but the block loop does
        // not run then, as the length check below fails.
        const __m256i length = _mm256_set1_epi32(static_cast<int>(t.Length));
        const __m256i flip = _mm256_set1_epi32(INT32_MIN);
        const __m256i lengthFlipped = _mm256_xor_si256(length, flip);
        const __m256i three = _mm256_set1_epi32(3);
        const __m256i byte = _mm256_set1_epi32(0xFF);
        // Characters widened to 32 bits.
        // In 32 bits the position h + offset - 1 compares exactly with the
        // length when offsets lie in 0 .. 2^30 and the length below 2^31;
        // the word read needs four characters.
        std::int32_t chars[256];
        // The limits come from the code below: chars has 256 places, the word read needs four
        // characters, and the position compare is made in 32 bits.
        bool fewFeatures = t.Features <= 256 && t.Length >= 4 && t.Length <= INT32_MAX;
        bool identity = true;  // feature k at offset k, as a search string's
        // Stops at the first offset out of range. The value of identity then covers just part of
        // the features, but it goes unused since the block loop is skipped.
        for (std::int32_t f = 0; fewFeatures && f < t.Features; ++f) {
            chars[f] = t.Character[f];
            fewFeatures = t.Offset[f] >= 0 && t.Offset[f] <= (1 << 30);
            identity = identity && t.Offset[f] == f;
        }
        // A long document does not fit the caches: ask early for the lines
        // that the agents a few blocks ahead will read.
        const bool prefetch = t.Length > (std::size_t{1} << 18);
        const auto textAddress = reinterpret_cast<std::uintptr_t>(t.Text);
        for (std::int32_t i = 0; i < blocks && fewFeatures; i += 8) {
            // The furthest hypothesis read is next[i + 39], hence the bound of 40. The address is
            // computed as an integer because a hypothesis may point outside the document; a
            // prefetch of such an address does not fault. The feature offset is left out, so this
            // is a hint at the right neighbourhood.
            if (prefetch && i + 40 <= n)
                for (int l = 0; l < 8; ++l)
                    _mm_prefetch(reinterpret_cast<const char*>(textAddress + static_cast<std::uintptr_t>(next[i + 32 + l])),
                                 _MM_HINT_T0);
            const __m256i k = Scale(lanes.Seeds(s), m);
            s = Advance(s, 8);
            const __m256i h = Load(next + i);
            Store(hyp + i, h);
            alignas(32) std::int32_t feature[8];
            Store(feature, k);
            const __m256i offset = identity ? k : Pick(offsets, feature);
            // The 0-based position of the character tested, as in TestOne. A negative one has its
            // top bit set and fails the unsigned compare on the next line.
            const __m256i index = _mm256_sub_epi32(_mm256_add_epi32(h, offset), one);
            const __m256i inside = _mm256_cmpgt_epi32(lengthFlipped, _mm256_xor_si256(index, flip));
            // Lanes outside the document get position 0, so that the read below stays in bounds
            // for them too.
            const __m256i at = _mm256_and_si256(index, inside);
            // The word ends at the character tested, except near the start of the document.
            // Position 10 reads characters 7 .. 10, and position 1 reads 0 .. 3.
            const __m256i start = _mm256_max_epi32(_mm256_sub_epi32(at, three), _mm256_setzero_si256());
            // Lanes outside the document read the first four characters;
            // their result is masked off below.
            alignas(32) std::int32_t from[8], words[8];
            Store(from, start);
            for (int l = 0; l < 8; ++l) std::memcpy(&words[l], t.Text + from[l], 4);
            const __m256i word = Load(words);
            // Eight bits for each character between the word's start and the one tested; the first
            // character is the lowest byte. Position 10 gives a shift of 24, position 1 a shift of
            // 8.
            const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(at, start), 3);
            const __m256i c = _mm256_and_si256(_mm256_srlv_epi32(word, shift), byte);
            const __m256i wanted = Pick(chars, feature);
            // The inside mask is needed here: a lane moved to position 0 may well match the first
            // character by chance.
            const __m256i pass = _mm256_and_si256(inside, _mm256_cmpeq_epi32(c, wanted));
            Store(contact + i, _mm256_blendv_epi8(empty, h, pass));
            const unsigned mask = MaskOf(pass);
            StoreBytes(keep + i, mask);
            std::memcpy(recruited + i, &zero, 8);
            active += Count(mask);
        }
        if (!fewFeatures) {
            // The block loop has not run, so s is still the state on entry and this loop covers
            // all agents from 0.
            for (std::int32_t i = 0; i < n; ++i) {
                s = Step(s);
                active += TestOne(t, a, i, s);
            }
            seed = s;
            return static_cast<std::int32_t>(active);
        }
    }
    for (std::int32_t i = blocks; i < n; ++i) {
        s = Step(s);
        active += TestOne(t, a, i, s);
    }
    seed = s;
    return static_cast<std::int32_t>(active);
}

void FullContactsAvx2(std::int32_t count, std::int32_t n, const TAgentArrays& a, std::uint32_t& seed) {
    const TLaneMaps lanes;
    // n bounds the partner drawn and count the number of agents drawing. An agent may draw itself.
    const __m256i un = _mm256_set1_epi32(n);
    std::uint32_t s = seed;
    std::int32_t* __restrict partner = a.Partner;
    const std::int32_t blocks = count & ~7;
    for (std::int32_t i = 0; i < blocks; i += 8) {
        Store(partner + i, Scale(lanes.Seeds(s), un));
        s = Advance(s, 8);
    }
    for (std::int32_t i = blocks; i < count; ++i) {
        s = Step(s);
        partner[i] = static_cast<std::int32_t>(ScaleS(s, static_cast<std::uint32_t>(n)));
    }
    seed = s;
}

// A re-seed is Scale(state, L + M) + 1 - M, a value in 1 - M .. L. With L = 10 and M = 3 the draw
// is 0 .. 12 and the result -2 .. 10. The shift is kept as an unsigned number and wraps, which
// gives the right signed value after the addition modulo 2^32.
struct TReseedVectors {
    __m256i Range, Shift;
    std::uint32_t RangeS, ShiftS;
    explicit TReseedVectors(TReseedArgs r)
        : RangeS(static_cast<std::uint32_t>(r.Length) + static_cast<std::uint32_t>(r.Features)),
          ShiftS(1u - static_cast<std::uint32_t>(r.Features)) {
        // Set in the body, not in the initialiser list: the vectors are declared before the
        // scalars, so there they would be built from values not yet set.
        Range = _mm256_set1_epi32(static_cast<int>(RangeS));
        Shift = _mm256_set1_epi32(static_cast<int>(ShiftS));
    }
};

// Re-seed draws for the lanes of `need` (a lane mask), placed after the
// draws of the lanes before them; returns the new next hypotheses.
inline __m256i Reseeded(const TLaneMaps& lanes, const TReseedVectors& r, __m256i next, unsigned need,
                        std::uint32_t& sr) {
    if (need == 0) return next;
    // For need = 0x24 (lanes 2 and 5) lane 2 takes the first draw after sr and lane 5 the second,
    // just as a loop over the agents would.
    const __m256i seeds = lanes.SeedsAt(sr, LoadRow(Before.Of[need]));
    const __m256i drawn = _mm256_add_epi32(Scale(seeds, r.Range), r.Shift);
    // Each lane isolates its own bit of need and becomes all ones when it is set.
    const __m256i needLanes = _mm256_cmpgt_epi32(
        _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(need)), _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
        _mm256_setzero_si256());
    // Moves on by the draws really used, not by eight; otherwise the next block would start at the
    // wrong place in the sequence.
    sr = Advance(sr, Count(need));
    return _mm256_blendv_epi8(next, drawn, needLanes);
}

void PassiveFusedAvx2(std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                      std::uint32_t& reseedSeed) {
    // Contact words are read and never written here, so every agent sees its partner as it was
    // after the test, whatever the order. That, and the contact draws being finished, is why the
    // re-seeds can be made in the same walk.
    const TLaneMaps lanes;
    const TReseedVectors r(reseed);
    std::uint32_t sr = reseedSeed;
    const __m256i empty = _mm256_set1_epi32(NoContact);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i freeRule = _mm256_set1_epi32(rule.Free ? -1 : 0);
    const __m256i sensitiveRule = _mm256_set1_epi32(rule.Sensitive ? -1 : 0);
    const std::int32_t* __restrict contact = a.Contact;
    const std::int32_t* __restrict partner = a.Partner;
    std::int32_t* __restrict next = a.Next;
    std::uint8_t* __restrict keep = a.Keep;
    const std::int32_t blocks = count & ~7;
    for (std::int32_t i = 0; i < blocks; i += 8) {
        const __m256i self = Load(contact + i);
        const __m256i other = Pick(contact, partner + i);
        const __m256i selfInactive = _mm256_cmpeq_epi32(self, empty);
        const __m256i otherInactive = _mm256_cmpeq_epi32(other, empty);
        // An inactive agent takes over the hypothesis of an active partner. The and-not
        // instruction inverts its first operand.
        const __m256i take = _mm256_andnot_si256(otherInactive, selfInactive);
        const __m256i bothActive = _mm256_andnot_si256(_mm256_or_si256(selfInactive, otherInactive), _mm256_set1_epi32(-1));
        // Two active agents meet: the free rule drops this one whatever the partner holds, the
        // sensitive rule only if both hold the same hypothesis. An active agent that drew itself
        // compares equal and is dropped under either rule.
        const __m256i drop = _mm256_and_si256(
            bothActive, _mm256_or_si256(freeRule, _mm256_and_si256(sensitiveRule, _mm256_cmpeq_epi32(other, self))));
        // Compares with exactly 1, while the scalar loop below tests for non-zero, so the bytes of
        // Keep must be 0 or 1.
        const __m256i kept = _mm256_cmpeq_epi32(LoadBytes(keep + i), one);
        const __m256i keepNow = _mm256_andnot_si256(drop, _mm256_or_si256(kept, take));
        const __m256i pulled = _mm256_blendv_epi8(Load(next + i), other, take);
        const unsigned keepMask = MaskOf(keepNow);
        // The lanes that do not keep are re-seeded last, over anything loaded before. The blocks
        // must run in population order, since sr carries the position of the next draw.
        Store(next + i, Reseeded(lanes, r, pulled, keepMask ^ 0xFFu, sr));
        StoreBytes(keep + i, keepMask);
    }
    for (std::int32_t i = blocks; i < count; ++i) {
        const auto self = static_cast<std::uint32_t>(contact[i]);
        const auto other = static_cast<std::uint32_t>(contact[partner[i]]);
        const bool selfActive = self != static_cast<std::uint32_t>(NoContact);
        const bool otherActive = other != static_cast<std::uint32_t>(NoContact);
        const bool take = !selfActive && otherActive;
        const bool drop = selfActive && otherActive && (rule.Free || (rule.Sensitive && other == self));
        const bool k = (keep[i] != 0 || take) && !drop;
        if (take) next[i] = static_cast<std::int32_t>(other);
        keep[i] = k;
        // A draw is taken only for an agent that lost its hypothesis; one too many or too few
        // would shift the numbers of all later agents.
        if (!k) {
            sr = Step(sr);
            next[i] = static_cast<std::int32_t>(ScaleS(sr, r.RangeS) + r.ShiftS);
        }
    }
    reseedSeed = sr;
}

void ActiveFusedAvx2(bool pulls, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                     std::uint32_t& reseedSeed) {
    const std::int32_t* __restrict contact = a.Contact;
    const std::int32_t* __restrict partner = a.Partner;
    std::int32_t* __restrict pusher = a.Pusher;
    std::int32_t* __restrict next = a.Next;
    std::uint8_t* __restrict keep = a.Keep;
    std::uint8_t* __restrict recruited = a.Recruited;
    // First pass: the hypothesis of the first agent to push onto each agent
    // (the smallest index), or NoContact. The pushes are packed first, in
    // population order (target and word), then written backward, so that
    // the last write wins; once a search settles few agents push, and the
    // backward walk touches only them.
    {
        // One scratch block holds two lists of count + 8 words, targets first and then the words
        // pushed. The vector stores write eight lanes however few agents push.
        const auto room = static_cast<std::size_t>(count) + 8;
        std::int32_t* __restrict targets = KernelScratch(2 * room);
        std::int32_t* __restrict words = targets + room;
        const __m256i none = _mm256_set1_epi32(NoContact);
        std::size_t pushes = 0;
        const std::int32_t whole = count & ~7;
        for (std::int32_t i = 0; i < whole; i += 8) {
            const __m256i self = Load(contact + i);
            const __m256i other = Pick(contact, partner + i);
            // An active agent pushes onto an inactive partner. An agent that drew itself cannot
            // push, as it would have to be both.
            const unsigned push = MaskOf(_mm256_cmpeq_epi32(other, none)) & ~MaskOf(_mm256_cmpeq_epi32(self, none)) & 0xFFu;
            const __m256i order = LoadRow(Pack.Of[push]);
            Store(targets + pushes, _mm256_permutevar8x32_epi32(Load(partner + i), order));
            Store(words + pushes, _mm256_permutevar8x32_epi32(self, order));
            pushes += Count(push);
            Store(pusher + i, none);
        }
        for (std::int32_t i = whole; i < count; ++i) {
            // Written without a branch: the entry is filled in each time but counted only for a
            // real push, so the next agent overwrites one that was not.
            targets[pushes] = partner[i];
            words[pushes] = contact[i];
            pushes += static_cast<std::size_t>(contact[i] != NoContact && contact[partner[i]] == NoContact);
            pusher[i] = NoContact;
        }
        // If agents 3 and 9 both push onto agent 20, the word of 9 is written first and that of 3
        // replaces it. The test before the decrement makes an empty list end at once instead of
        // wrapping below zero.
        for (std::size_t t = pushes; t-- > 0;) pusher[targets[t]] = words[t];
    }
    // Second pass: every agent on its own, then its re-seed draw.
    const TLaneMaps lanes;
    const TReseedVectors r(reseed);
    std::uint32_t sr = reseedSeed;
    const __m256i empty = _mm256_set1_epi32(NoContact);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i pullRule = _mm256_set1_epi32(pulls ? -1 : 0);
    const __m256i freeRule = _mm256_set1_epi32(rule.Free ? -1 : 0);
    const __m256i sensitiveRule = _mm256_set1_epi32(rule.Sensitive ? -1 : 0);
    const std::int32_t blocks = count & ~7;
    for (std::int32_t x = 0; x < blocks; x += 8) {
        const __m256i self = Load(contact + x);
        const __m256i other = Pick(contact, partner + x);
        const __m256i pushedWord = Load(pusher + x);
        // An agent already marked as recruited on entry accepts neither a push nor a pull.
        const __m256i wasRecruited = _mm256_cmpeq_epi32(LoadBytes(recruited + x), one);
        const __m256i selfInactive = _mm256_cmpeq_epi32(self, empty);
        const __m256i otherInactive = _mm256_cmpeq_epi32(other, empty);
        const __m256i pushed = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(pushedWord, empty), wasRecruited), all);
        // Pushed onto before its turn the pull is refused, after it the push
        // replaces what was pulled: either way the push stands.
        const __m256i pulled = _mm256_andnot_si256(_mm256_or_si256(_mm256_or_si256(otherInactive, wasRecruited), pushed),
                                                   _mm256_and_si256(pullRule, selfInactive));
        const __m256i bothActive = _mm256_andnot_si256(_mm256_or_si256(selfInactive, otherInactive), all);
        const __m256i drop = _mm256_and_si256(
            bothActive, _mm256_or_si256(freeRule, _mm256_and_si256(sensitiveRule, _mm256_cmpeq_epi32(other, self))));
        // The push is blended last and so wins over the agent's old hypothesis. It cannot collide
        // with a drop: only inactive agents are pushed onto, and only active ones are dropped.
        const __m256i taken = _mm256_blendv_epi8(_mm256_blendv_epi8(Load(next + x), other, pulled), pushedWord, pushed);
        const __m256i kept = _mm256_cmpeq_epi32(LoadBytes(keep + x), one);
        const __m256i keepNow = _mm256_andnot_si256(drop, _mm256_or_si256(kept, _mm256_or_si256(pushed, pulled)));
        const unsigned keepMask = MaskOf(keepNow);
        Store(next + x, Reseeded(lanes, r, taken, keepMask ^ 0xFFu, sr));
        StoreBytes(keep + x, keepMask);
        // A push sets the mark, a pull does not. Marks found on entry are kept.
        StoreBytes(recruited + x, MaskOf(_mm256_or_si256(wasRecruited, pushed)));
    }
    for (std::int32_t x = blocks; x < count; ++x) {
        const auto self = contact[x];
        const auto other = contact[partner[x]];
        const bool selfActive = self != NoContact, otherActive = other != NoContact;
        const bool free = recruited[x] == 0;
        // Mirrors the lanes above: a push counts only on an unmarked agent, and it rules out the
        // pull on the next line.
        const bool pushed = pusher[x] != NoContact && free;
        const bool pulled = pulls && !selfActive && otherActive && free && !pushed;
        const bool drop = selfActive && otherActive && (rule.Free || (rule.Sensitive && other == self));
        if (pushed) next[x] = pusher[x];
        if (pulled) next[x] = other;
        const bool k = (keep[x] != 0 || pushed || pulled) && !drop;
        keep[x] = k;
        recruited[x] = static_cast<std::uint8_t>(recruited[x] | pushed);
        if (!k) {
            sr = Step(sr);
            next[x] = static_cast<std::int32_t>(ScaleS(sr, r.RangeS) + r.ShiftS);
        }
    }
    reseedSeed = sr;
}

void ReseedAvx2(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t& seed) {
    const TLaneMaps lanes;
    const TReseedVectors r(reseed);
    std::uint32_t sr = seed;
    const __m256i one = _mm256_set1_epi32(1);
    std::int32_t* __restrict next = a.Next;
    const std::uint8_t* __restrict keep = a.Keep;
    const std::int32_t blocks = count & ~7;
    for (std::int32_t i = 0; i < blocks; i += 8) {
        // Bits of agents whose Keep byte is not 1. A block without any is left untouched and takes
        // no draw.
        const unsigned need = MaskOf(_mm256_cmpeq_epi32(LoadBytes(keep + i), one)) ^ 0xFFu;
        if (need) Store(next + i, Reseeded(lanes, r, Load(next + i), need, sr));
    }
    for (std::int32_t i = blocks; i < count; ++i) {
        if (keep[i]) continue;
        sr = Step(sr);
        next[i] = static_cast<std::int32_t>(ScaleS(sr, r.RangeS) + r.ShiftS);
    }
    seed = sr;
}

std::size_t CompactKeysAvx2(const std::int32_t* contact, std::int32_t count, std::uint32_t usual, bool usualValid,
                            std::uint32_t base, std::int32_t* out, std::int32_t& usualCount) {
    const __m256i empty = _mm256_set1_epi32(NoContact);
    const __m256i usualV = _mm256_set1_epi32(static_cast<int>(usual));
    const __m256i validV = _mm256_set1_epi32(usualValid ? -1 : 0);
    const __m256i baseV = _mm256_set1_epi32(static_cast<int>(base));
    std::uint32_t usuals = 0;
    std::size_t others = 0;
    const std::int32_t blocks = count & ~7;
    for (std::int32_t i = 0; i < blocks; i += 8) {
        const __m256i w = Load(contact + i);
        // When usualValid is false the mask is cleared, so an agent that happens to hold that
        // value is treated as any other. A valid usual word must not be NoContact, or inactive
        // agents would be counted.
        const __m256i isUsual = _mm256_and_si256(_mm256_cmpeq_epi32(w, usualV), validV);
        const __m256i skip = _mm256_or_si256(isUsual, _mm256_cmpeq_epi32(w, empty));
        const unsigned keepMask = MaskOf(skip) ^ 0xFFu;
        usuals += Count(MaskOf(isUsual));
        // Subtracts the base and moves the wanted lanes to the front, keeping population order.
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_sub_epi32(w, baseV), LoadRow(Pack.Of[keepMask]));
        // Stores all eight lanes, but only the wanted ones count: the next store begins right
        // after them and overwrites the rest.
        Store(out + others, packed);
        others += Count(keepMask);
    }
    for (std::int32_t i = blocks; i < count; ++i) {
        const auto word = static_cast<std::uint32_t>(contact[i]);
        const bool isUsual = usualValid && word == usual;
        usuals += isUsual;
        // The difference is taken modulo 2^32, as in the lanes: word 7 with base 5 gives 2, and a
        // word below the base wraps.
        if (!isUsual && word != static_cast<std::uint32_t>(NoContact)) out[others++] = static_cast<std::int32_t>(word - base);
    }
    usualCount = static_cast<std::int32_t>(usuals);
    return others;
}

inline __m256i MapLanes(int first, bool add) {
    // The maps of steps first, first + 2, ..., first + 14.
    alignas(32) std::int32_t v[8];
    // With first = 1 the steps are 1, 3, .. 15, with first = 2 they are 2, 4, .. 16, the last
    // entry of the table.
    for (int l = 0; l < 8; ++l) {
        const TMap& m = Maps.Of[first + 2 * l];
        v[l] = static_cast<std::int32_t>(add ? m.Add : m.Mul);
    }
    return Load(v);
}

// v + period where v < 0, v - period where v >= period, else v.
inline __m256i Wrapped(__m256i v, __m256i period) {
    // One correction is enough only for v in -period .. 2 * period - 1. With period 10, -3 becomes
    // 7, 12 becomes 2 and 5 stays.
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), v);
    // There is no greater-or-equal compare for these lanes, so v >= period is tested as v > period
    // - 1.
    const __m256i above = _mm256_cmpgt_epi32(v, _mm256_sub_epi32(period, _mm256_set1_epi32(1)));
    return _mm256_add_epi32(v, _mm256_sub_epi32(_mm256_and_si256(below, period), _mm256_and_si256(above, period)));
}

std::int32_t LatticeContactsScalar(const TLatticeArgs& g, std::int32_t from, std::int32_t row, std::int32_t col,
                                   const TAgentArrays& a, std::uint32_t& seed) {
    // Continues from agent `from`, which stands at (row, col), with the state before its row draw.
    // It serves both the last agents and a block in which a contact fails, and it needs both wrap
    // tables.
    const auto span = static_cast<std::uint32_t>(2 * g.Radius + 1);
    const std::int32_t twice = 2 * g.Radius;
    std::uint32_t s = seed;
    for (std::int32_t i = from; i < g.Count; ++i) {
        const std::uint32_t rowSeed = Step(s);
        s = Step(rowSeed);
        // The draw lies in 0 .. 2 * Radius, and the tables are shifted by the radius, so the
        // agent's offset is Radius - draw. With radius 2, row 0 and draw 4 the index is 0, which
        // stands for row -2: row 8 on a grid of height 10.
        const std::int32_t wr = g.RowWrap[row + twice - static_cast<std::int32_t>(ScaleS(rowSeed, span))];
        const std::int32_t wc = g.ColWrap[col + twice - static_cast<std::int32_t>(ScaleS(s, span))];
        const auto j = static_cast<std::int32_t>(static_cast<std::uint32_t>(wr) * static_cast<std::uint32_t>(g.Width) +
                                                 static_cast<std::uint32_t>(wc));
        if (++col == g.Width) {
            col = 0;
            ++row;
        }
        // Stored before the check, so that the caller finds the failing cell in Partner; the state
        // returned includes both draws of that agent.
        a.Partner[i] = j;
        if (j >= g.Count) {
            seed = s;
            return i;
        }
    }
    seed = s;
    return g.Count;
}

std::int32_t LatticeContactsAvx2(const TLatticeArgs& g, const TAgentArrays& a, std::uint32_t& seed) {
    // Radii without tables go to the portable kernel, as the scalar loop at the end reads the
    // tables even when the blocks do not.
    if (!g.RowWrap || !g.ColWrap) return PortableKernels().LatticeContacts(g, a, seed);
    // Row draws are the odd draws of a block of eight agents, column draws
    // the even ones: two sets of lanes from the block's first state.
    const __m256i rowMul = MapLanes(1, false), rowAdd = MapLanes(1, true);
    const __m256i colMul = MapLanes(2, false), colAdd = MapLanes(2, true);
    const __m256i span = _mm256_set1_epi32(2 * g.Radius + 1);
    const __m256i twice = _mm256_set1_epi32(2 * g.Radius);
    const __m256i width = _mm256_set1_epi32(g.Width);
    const __m256i lastCol = _mm256_set1_epi32(g.Width - 1);
    const __m256i count = _mm256_set1_epi32(g.Count);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i eight = _mm256_set1_epi32(8);
    const __m256i radius = _mm256_set1_epi32(g.Radius);
    const __m256i height = _mm256_set1_epi32(g.Height);
    // With a radius below both sides and no agent beyond the grid, every
    // coordinate before wrapping lies within one period of the grid.
    const bool oneWrap = g.Radius < g.Width && g.Radius < g.Height &&
                         static_cast<std::int64_t>(g.Count) <= static_cast<std::int64_t>(g.Width) * g.Height;
    std::int32_t* __restrict partner = a.Partner;
    std::uint32_t s = seed;
    // Rows and columns of the block's agents, walked along with the block.
    __m256i row = _mm256_setzero_si256();
    __m256i col = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Carries columns past the edge into the next row. It loops because a grid may be narrower
    // than a block: with width 3, column 7 becomes 4 and then 1, two rows down.
    const auto normalise = [&] {
        for (__m256i over = _mm256_cmpgt_epi32(col, lastCol); MaskOf(over) != 0; over = _mm256_cmpgt_epi32(col, lastCol)) {
            col = _mm256_sub_epi32(col, _mm256_and_si256(over, width));
            row = _mm256_add_epi32(row, _mm256_and_si256(over, one));
        }
    };
    normalise();
    const std::int32_t blocks = g.Count & ~7;
    std::int32_t i = 0;
    for (; i < blocks; i += 8) {
        const __m256i base = _mm256_set1_epi32(static_cast<int>(s));
        const __m256i rowSeeds = _mm256_add_epi32(_mm256_mullo_epi32(base, rowMul), rowAdd);
        const __m256i colSeeds = _mm256_add_epi32(_mm256_mullo_epi32(base, colMul), colAdd);
        // Still shifted up by the radius, so the value is never negative and can index the wrap
        // table directly.
        const __m256i r = _mm256_sub_epi32(_mm256_add_epi32(row, twice), Scale(rowSeeds, span));
        const __m256i c = _mm256_sub_epi32(_mm256_add_epi32(col, twice), Scale(colSeeds, span));
        __m256i wr, wc;
        // Here the tables are bypassed: after the shift is taken off, a coordinate lies less than
        // one period outside the grid. Otherwise a gather reads the tabulated remainder.
        if (oneWrap) {
            // Within one period of the grid: one correction each way.
            wr = Wrapped(_mm256_sub_epi32(r, radius), height);
            wc = Wrapped(_mm256_sub_epi32(c, radius), width);
        } else {
            wr = _mm256_i32gather_epi32(g.RowWrap, r, 4);
            wc = _mm256_i32gather_epi32(g.ColWrap, c, 4);
        }
        const __m256i j = _mm256_add_epi32(_mm256_mullo_epi32(wr, width), wc);
        // A cell without an agent: this block again one agent at a time,
        // which finds the first such contact.
        if (MaskOf(_mm256_cmpgt_epi32(count, j)) != 0xFFu) break;
        // Reached only when all eight cells hold agents. After the break above, s, row and col
        // still describe the start of the failing block, so the scalar loop can repeat it with the
        // same draws.
        Store(partner + i, j);
        // Two draws for each of the eight agents.
        s = Advance(s, 16);
        col = _mm256_add_epi32(col, eight);
        normalise();
    }
    // Only lane 0 is used: the position of agent i, where the scalar loop goes on.
    alignas(32) std::int32_t rows[8], cols[8];
    Store(rows, row);
    Store(cols, col);
    // The scalar loop starts from this state and then writes back the final one.
    seed = s;
    return LatticeContactsScalar(g, i, rows[0], cols[0], a, seed);
}

std::int32_t TestCollectingAvx2(const TTestArgs& t, const TAgentArrays& a, std::uint32_t& seed) {
    // The test must come first: the key pass reads the contact words that it writes.
    const std::int32_t active = TestAvx2(t, a, seed);
    if (t.Keys) {
        TKeyCollection& k = *t.Keys;
        k.Written = CompactKeysAvx2(a.Contact, t.Count, k.Usual, k.UsualValid, k.Base, k.Out, k.UsualCount);
    }
    return active;
}

void FullDiffusionAvx2(int kind, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                       std::uint32_t& seed) {
    // Leaves seed after all contact draws, which is the state the fused passes need for their
    // first re-seed.
    FullContactsAvx2(count, count, a, seed);
    if (kind == 0)
        PassiveFusedAvx2(count, rule, reseed, a, seed);
    else
        ActiveFusedAvx2(kind == 2, count, rule, reseed, a, seed);
}

// Filled by position, so the order must follow the fields of TKernelSet.
const TKernelSet Avx2{"avx2",           TestCollectingAvx2,  FullContactsAvx2, PassiveFusedAvx2, ActiveFusedAvx2,
                      ReseedAvx2,       LatticeContactsAvx2, CompactKeysAvx2,  FullDiffusionAvx2};

}  // namespace

const TKernelSet* Avx2Kernels() {
    // Asked once, on the first call, and kept. The popcnt instruction is checked as well because
    // Count uses it.
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                                  __builtin_cpu_supports("popcnt");
    return supported ? &Avx2 : nullptr;
}

}  // namespace lexidrift
