#pragma once
// The hot loops of the SDS cycle on the network's agent arrays. Every kernel
// draws exactly the numbers that one-by-one draws of the network's random
// source would give, in the same order, and returns the state they leave:
// a draw's position in an iteration is known in advance (feature draws first,
// then contact draws, then one re-seed draw per agent that needs one, in
// population order), so a kernel may compute several draws at once by
// jumping ahead (TRandomSource::Jump).
//
// Three sets exist: portable C++ and, on x86-64, one compiled for AVX2 and
// BMI2 and one for AVX-512 (F, BW, VL), each in a file of its own compiled
// for its instructions only. The set is chosen once at start-up by asking the
// processor (the widest it runs), or forced by the environment variable
// LEXIDRIFT_KERNELS (avx512, avx2 or portable) for tests, benchmarks and bug
// reports; tests and benchmarks may also switch it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lexidrift {

// The contact word of an inactive agent; an active agent's word is its
// hypothesis, which can never be this value (a passing test puts a feature
// offset of at most 2^31 - 1 onto a position of at least 1).
inline constexpr std::int32_t NoContact = INT32_MIN;

struct TAgentArrays {
    std::int32_t* Hypothesis;
    std::int32_t* Next;
    std::int32_t* Contact;  // Hypothesis when active, else NoContact
    std::uint8_t* Keep;
    std::uint8_t* Recruited;
    // Scratch of the diffusion kernels, whose contents they leave unspecified:
    std::int32_t* Partner;  // the agent each agent contacts
    std::int32_t* Pusher;   // one more entry than agents: the hypothesis pushed onto each
};

// The first pass of the cluster count, made by the test kernel while it has
// the words in hand: the active agents whose hypothesis is `Usual` (when
// UsualValid) are counted, every other active agent's hypothesis - Base is
// written to Out (room for the population + 16), in population order.
struct TKeyCollection {
    std::uint32_t Usual;
    bool UsualValid;
    std::uint32_t Base;
    std::int32_t* Out;
    std::size_t Written;      // set by the kernel
    std::int32_t UsualCount;  // set by the kernel
};

struct TTestArgs {
    std::uint32_t Seed;
    std::int32_t Count;         // agents
    std::int32_t Features;      // M >= 1
    const std::int32_t* Offset; // per feature
    const std::uint8_t* Character;
    const char* Text;           // Text[Length] is readable (the string's terminator)
    std::size_t Length;
    // The match table, when the model is short and the document not long:
    // bit k of Match[h - MatchLow] tells whether feature k passes at
    // hypothesis h; hypotheses outside MatchSize entries pass nothing.
    const std::uint32_t* Match;
    std::int32_t MatchLow;
    std::uint32_t MatchSize;
    TKeyCollection* Keys;  // null: no keys collected
};

struct TReseedArgs {
    std::int32_t Length;    // L
    std::int32_t Features;  // M
};

// What a diffusion kernel needs to know about the context rule.
struct TContextRule {
    bool Free;
    bool Sensitive;
};

// A lattice's shape and its wrap tables: repeated wrapping by one period is
// the non-negative remainder, and before wrapping a coordinate lies within
// the radius of the grid's range, so RowWrap[v] = (v - radius) mod height
// for v in 0 .. rows - 1 + 2 radius (rows: those the agents occupy) and
// ColWrap likewise; both are null for radii too large to tabulate.
struct TLatticeArgs {
    std::int32_t Count;
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t Radius;
    const std::int32_t* RowWrap;
    const std::int32_t* ColWrap;
};

struct TKernelSet {
    const char* Name;
    // Test phase: Hypothesis := Next, the test, Contact, Keep := passed,
    // Recruited := 0. Returns the number of agents that passed; advances seed.
    std::int32_t (*Test)(const TTestArgs& args, const TAgentArrays& a, std::uint32_t& seed);
    // Contact draws of a fully connected network: Partner[i] := RandomBelow(n).
    // (The phase uses FullDiffusion; this stays for the parts' tests.)
    void (*FullContacts)(std::int32_t count, std::int32_t n, const TAgentArrays& a, std::uint32_t& seed);
    // Passive contacts of agents 0 .. count - 1 with their partners, fused with
    // the re-seed pass that follows them. `reseedSeed` is the state after all
    // contact draws.
    void (*PassiveFused)(std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                         std::uint32_t& reseedSeed);
    // Contacts of active recruitment (pulls: false) or the combination
    // (pulls: true) with the partners drawn, then the re-seed pass, in two
    // passes that give the one-pass result: what the first pusher of every
    // agent pushes (the smallest index, written last by a backward walk),
    // then every agent resolved on its own.
    void (*ActiveFused)(bool pulls, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                        std::uint32_t& reseedSeed);
    // Re-seed pass alone.
    void (*Reseed)(std::int32_t count, TReseedArgs reseed, const TAgentArrays& a, std::uint32_t& seed);
    // Contact draws of a lattice: row draw then column draw per agent,
    // wrapped onto the torus. Returns the number of agents whose partner lies
    // inside the population; when one fails, the seed stands after its draws
    // (they were made before the index error) and Partner holds its cell.
    std::int32_t (*LatticeContacts)(const TLatticeArgs& lattice, const TAgentArrays& a, std::uint32_t& seed);
    // Cluster counting, first pass: counts the active agents whose contact
    // word is `usual` (when usualValid) and writes word - base of every other
    // active agent to `out` (room for count + 16), returning how many.
    std::size_t (*CompactKeys)(const std::int32_t* contact, std::int32_t count, std::uint32_t usual, bool usualValid,
                               std::uint32_t base, std::int32_t* out, std::int32_t& usualCount);
    // The diffusion phase of a fully connected network of `count` agents:
    // the contact draws (RandomBelow(count) each), the contacts of `kind`
    // (as ContactPass) and the re-seed draws after all contact draws.
    // `seed`: the state before the contact draws, then after the re-seeds.
    void (*FullDiffusion)(int kind, std::int32_t count, TContextRule rule, TReseedArgs reseed, const TAgentArrays& a,
                          std::uint32_t& seed);
};

// Contacts without the re-seed pass, in population order, for agents
// 0 .. count - 1 (count may stop short of the population when a lattice
// contact fails). Kind: 0 passive, 1 active recruitment, 2 combination.
void ContactPass(int kind, std::int32_t count, TContextRule rule, const TAgentArrays& a);


const TKernelSet& PortableKernels();
// The AVX2+BMI2 set, or null when this build or this processor lacks it.
const TKernelSet* Avx2Kernels();
// The AVX-512 set, or null when this build or this processor lacks it.
const TKernelSet* Avx512Kernels();
// The names of the sets this build has, widest first, whether or not this
// processor runs them.
std::vector<const char*> KernelNames();
// The set of that name when this build has it and this processor runs it.
const TKernelSet* KernelsNamed(const char* name);
// Every set this processor runs, widest first.
std::vector<const TKernelSet*> AvailableKernels();
// Null when LEXIDRIFT_KERNELS is unset or names a set this processor runs;
// else the one line a program refuses to start with.
const char* ForcedKernelsRefusal();
// The set in use (chosen at start-up) and a switch for tests and benchmarks.
const TKernelSet& CurrentKernels();
void UseKernels(const TKernelSet& set);
// Room for `entries` 32-bit words of a kernel's own scratch, per thread,
// kept between calls.
std::int32_t* KernelScratch(std::size_t entries);

}  // namespace lexidrift
