/*
 * Describes each search setting as one table row, so that code handling flags can loop over rows
 * instead of naming settings. A Choice row carries a list of named values and a pair of functions
 * that read and write the record as an int; an Edit row names the edit that holds its text. The
 * radius row has neither and is recognised by its Kind alone. SetChoice casts the int without
 * checking it, so it should be given a Value taken from the row's own Choices. Designated
 * initialisers must follow the order in which TSettingFlag declares its fields.
 */
#include "settings/SettingTable.h"

namespace lexidrift {

namespace {

using E = TSettingEdit;
using G = TFlagGroup;
using K = TSettingFlag;

// In the order of the reproduction headers.
const TSettingFlag Flags[] = {
    {.Name = "network", .Group = G::Network, .Kind = K::Choice, .What = "network kind", .Choices = NetworkChoices,
     .GetChoice = [](const SearchSettings& s) -> int { return s.NetworkKind; },
     .SetChoice = [](SearchSettings& s, int v) { s.NetworkKind = static_cast<TNetworkKind>(v); }},
    {.Name = "population", .Group = G::Network, .Kind = K::Edit, .What = "agents of a fully connected network",
     .ValueName = "N", .SettingEdit = E::EPopulation},
    {.Name = "lattice-width", .Group = G::Network, .Kind = K::Edit, .What = "agents per lattice row",
     .ValueName = "W", .SettingEdit = E::ELWidth},
    {.Name = "lattice-height", .Group = G::Network, .Kind = K::Edit, .What = "lattice rows", .ValueName = "H",
     .SettingEdit = E::ELHeight},
    {.Name = "radius", .Group = G::Network, .Kind = K::Radius, .What = "lattice diffusion radius",
     .ValueName = "R"},
    {.Name = "recruitment", .Group = G::Network, .Kind = K::Choice, .What = "agent kind",
     .Choices = RecruitmentChoices,
     .GetChoice = [](const SearchSettings& s) -> int { return s.RecruitmentMode; },
     .SetChoice = [](SearchSettings& s, int v) { s.RecruitmentMode = static_cast<TRecruitmentMode>(v); }},
    {.Name = "context", .Group = G::Network, .Kind = K::Choice, .What = "context sensitivity",
     .Choices = ContextChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.ContextMode; },
     .SetChoice = [](SearchSettings& s, int v) { s.ContextMode = static_cast<TContextMode>(v); }},
    {.Name = "halting", .Group = G::Network, .Kind = K::Choice,
     .What = "watch the largest cluster or all activity", .Choices = HaltingChoices,
     .GetChoice = [](const SearchSettings& s) -> int { return s.WeakHalting ? 1 : 0; },
     .SetChoice = [](SearchSettings& s, int v) { s.WeakHalting = v != 0; }},
    {.Name = "termination", .Group = G::Network, .Kind = K::Choice, .What = "stop rule",
     .Choices = TerminationChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.TerminationMode; },
     .SetChoice = [](SearchSettings& s, int v) { s.TerminationMode = static_cast<TTerminationMode>(v); }},
    {.Name = "threshold", .Group = G::Network, .Kind = K::Edit, .What = "halting threshold in percent",
     .ValueName = "PERCENT", .SettingEdit = E::EThresh, .Note = "raises a lower steady state to itself"},
    {.Name = "noise-tolerance", .Group = G::Network, .Kind = K::Edit,
     .What = "halting and convergence tolerance in percent", .ValueName = "PERCENT", .SettingEdit = E::ENTolerance},
    {.Name = "steady-state", .Group = G::Network, .Kind = K::Edit, .What = "manual steady state in percent",
     .ValueName = "PERCENT", .SettingEdit = E::ESteadyState, .Note = "not below the threshold"},
    {.Name = "max-iterations", .Group = G::Network, .Kind = K::Edit, .What = "iterations of a max-iterations run",
     .ValueName = "N", .SettingEdit = E::Edit1},
    {.Name = "experiment-max-iterations", .Group = G::Experiment, .Kind = K::Edit, .What = "iterations per trial",
     .ValueName = "N", .SettingEdit = E::EMaxIterations},
    {.Name = "trials", .Group = G::Experiment, .Kind = K::Edit, .What = "trials averaged per point",
     .ValueName = "N", .SettingEdit = E::ETrials},
    {.Name = "parameter", .Group = G::Experiment, .Kind = K::Choice, .What = "what the experiment varies",
     .Choices = ParameterChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.ParameterToVary; },
     .SetChoice = [](SearchSettings& s, int v) { s.ParameterToVary = static_cast<TParameterToVary>(v); }},
    {.Name = "generate", .Group = G::Experiment, .Kind = K::Choice,
     .What = "generate the search space for every trial", .Note = "no with --document or --text",
     .Choices = GenerateChoices, .GetChoice = [](const SearchSettings& s) -> int { return s.GenerateSearchSpace; },
     .SetChoice = [](SearchSettings& s, int v) { s.GenerateSearchSpace = v != 0; }},
    {.Name = "search-space-size", .Group = G::Generator, .Kind = K::Edit, .What = "generated document size",
     .ValueName = "N", .SettingEdit = E::ESearchSpace},
    {.Name = "model-size", .Group = G::Generator, .Kind = K::Edit, .What = "generated search string length",
     .ValueName = "N", .SettingEdit = E::EModelSize},
    {.Name = "model-instantiation", .Group = G::Generator, .Kind = K::Edit,
     .What = "share of the model kept in the target", .ValueName = "X", .SettingEdit = E::EModelInstantiation},
    {.Name = "noise-level", .Group = G::Generator, .Kind = K::Edit,
     .What = "share of the model kept in each distractor", .ValueName = "X", .SettingEdit = E::ENoiseLevel},
    {.Name = "noise-frequency", .Group = G::Generator, .Kind = K::Edit,
     .What = "share of blocks that are distractors", .ValueName = "X", .SettingEdit = E::ENoiseFreq},
};

}  // namespace

// Turns a stored value back into its flag word, the reverse of what SetChoice needs. For weak
// halting GetChoice yields 1, and the name of the entry in HaltingChoices whose Value is 1 is
// returned. The first match wins if a value occurs twice. The pointer belongs to the entry and
// must not be freed.
const char* ChoiceName(std::span<const TChoiceName> choices, int value) {
    for (const auto& c : choices)
        if (c.Value == value) return c.Name;
    // A value without an entry has no name, so callers test for null before they build a string
    // from the result.
    return nullptr;
}

// The span views the static table without copying it, so it stays valid for the whole program. Its
// order is the order of the rows, which means that moving a row changes what everyone looping over
// it produces.
std::span<const TSettingFlag> SettingFlags() { return Flags; }

// Compares the whole name exactly, including case, and without leading dashes: "trials" finds its
// row, while "--trials" and "trial" do not. That is also why "max-iterations" and
// "experiment-max-iterations" cannot be confused. The result points into the static table, so it
// can be kept.
const TSettingFlag* FindSettingFlag(std::string_view name) {
    for (const auto& f : Flags)
        if (name == f.Name) return &f;
    // Null tells the caller that the name is unknown; nothing is reported from here.
    return nullptr;
}

}  // namespace lexidrift
