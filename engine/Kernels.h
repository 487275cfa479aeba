#pragma once
// The hot loops of the SDS cycle on the network's agent arrays. Every kernel
// draws exactly the numbers that one-by-one draws of the network's random
// source would give, in the same order, and returns the state they leave:
// a draw's position in an iteration is known in advance (feature draws first,
// then contact draws, then one re-seed draw per agent that needs one, in
// population order), so a kernel may compute several draws at once by
// jumping ahead (TRandomSource::Jump).
//
// Two sets exist: portable C++ and, on x86-64, one compiled for AVX2 and
// BMI2 in a file of its own. The set is chosen once at start-up by asking the
// processor; tests and benchmarks may switch it.

#include <cstddef>
#include <cstdint>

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
    std::int32_t* Partner;  // scratch: the agent each agent contacts
    std::int32_t* Pusher;   // scratch, one more entry than agents: the hypothesis pushed onto each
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
    // active agent to `out` (room for count + 8), returning how many.
    std::size_t (*CompactKeys)(const std::int32_t* contact, std::int32_t count, std::uint32_t usual, bool usualValid,
                               std::uint32_t base, std::int32_t* out, std::int32_t& usualCount);
};

// Contacts without the re-seed pass, in population order, for agents
// 0 .. count - 1 (count may stop short of the population when a lattice
// contact fails). Kind: 0 passive, 1 active recruitment, 2 combination.
void ContactPass(int kind, std::int32_t count, TContextRule rule, const TAgentArrays& a);


const TKernelSet& PortableKernels();
// The AVX2+BMI2 set, or null when this build or this processor lacks it.
const TKernelSet* Avx2Kernels();
// The set in use (chosen at start-up) and a switch for tests and benchmarks.
const TKernelSet& CurrentKernels();
void UseKernels(const TKernelSet& set);

}  // namespace lexidrift
