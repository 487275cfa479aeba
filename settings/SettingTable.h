#pragma once
// Every setting described once: its name as a flag and a keyword, which
// commands take it, its edit (and with it the check) or its choices, and for
// a choice the options window's radio button of every choice. The options
// window binds its buttons by walking this table; the command line's flags,
// their help, the reproduction headers and the Python module's keyword
// arguments and docstrings are built from it (front/SettingsFlags.h).

#include <cstdint>
#include <span>
#include <string_view>

#include "settings/Settings.h"

namespace lexidrift {

// One choice: its text as a flag value, the enumerator it stands for, and the
// options window's radio button that selects it (nullptr where the window
// shows the choice otherwise, as the check box of "generate").
struct TChoiceName {
    const char* Name;
    int Value;
    const char* Radio = nullptr;
};

// One table per choice, in the order the help lists them.
inline constexpr TChoiceName NetworkChoices[] = {{"full", nkFullyConnected, "CFullNetwork"},
                                                 {"lattice", nkLattice, "CLatticeNetwork"}};
inline constexpr TChoiceName RecruitmentChoices[] = {{"passive", rmPassiveDiffusion, "CDiffusion"},
                                                     {"active", rmActiveRecruitment, "CRecruitment"},
                                                     {"combination", rmCombination, "CCombination"}};
inline constexpr TChoiceName ContextChoices[] = {
    {"none", cmNone, "CNoContext"}, {"free", cmFree, "CContextFree"}, {"sensitive", cmSensitive, "CContextSensitive"}};
inline constexpr TChoiceName HaltingChoices[] = {{"strong", 0, "CStrongHalting"}, {"weak", 1, "CWeakHalting"}};
inline constexpr TChoiceName TerminationChoices[] = {{"autodetect", tmAutoDetect, "CAutoDetect"},
                                                     {"steady-state", tmDefineSteadyState, "CManual"},
                                                     {"max-iterations", tmGoToMaxIterations, "CUseMax"},
                                                     {"continuous", tmRunContinuously, "BContinuous"}};
inline constexpr TChoiceName ParameterChoices[] = {{"average-activity", pvAverageActivity, "CAverageOnly"},
                                                   {"population", pvAgentPopulation, "CAgentPop"},
                                                   {"search-space", pvSearchSpaceSize, "CSearchSize"},
                                                   {"model-size", pvModelSize, "CModelSize"},
                                                   {"model-instantiation", pvModelInstantiation,
                                                    "CModelInstantiation"}};
// A yes/no choice: the check box "CGenDocument" in the window, a bool in Python.
inline constexpr TChoiceName GenerateChoices[] = {{"yes", 1}, {"no", 0}};

// The name of `value` in `choices`; nullptr when it has none.
const char* ChoiceName(std::span<const TChoiceName> choices, int value);

// The radius is set by a track bar, which holds only these values.
inline constexpr std::int32_t RadiusMinimum = 1;
inline constexpr std::int32_t RadiusMaximum = 50;

// Which commands take a flag: the network and halting settings, the
// search-space generator's, and the experiments' own.
enum class TFlagGroup { Network, Generator, Experiment };

struct TSettingFlag {
    enum TKind {
        Edit,    // an edit's text, checked as the options window checks it
        Choice,  // one name of `Choices`
        Radius,  // the track bar's integer
    };
    const char* Name;  // as a flag, without "--"; the keyword writes "-" as "_"
    TFlagGroup Group;
    TKind Kind;
    const char* What;               // the help's start: what the setting does
    const char* ValueName = "";     // "N", "PERCENT", "X" for an edit
    TSettingEdit SettingEdit = {};  // Kind Edit: the edit and with it the check
    const char* Note = nullptr;     // a rule beyond the range, for the help
    std::span<const TChoiceName> Choices = {};                // Kind Choice
    int (*GetChoice)(const SearchSettings&) = nullptr;        // Kind Choice
    void (*SetChoice)(SearchSettings&, int value) = nullptr;  // Kind Choice
};

// Every setting, in the order of the options window and the reproduction
// headers.
std::span<const TSettingFlag> SettingFlags();
// nullptr for a name that is no setting.
const TSettingFlag* FindSettingFlag(std::string_view name);

}  // namespace lexidrift
