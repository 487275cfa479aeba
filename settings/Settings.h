#pragma once
// The one record of every user setting. Numeric settings are held as the text
// of their edit, exactly as typed, and converted only when read.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/Random.h"
#include "engine/AgentLib.h"
#include "engine/TextLib.h"
#include "generator/Generator.h"

namespace lexidrift {

class TSDN;

enum TNetworkKind { nkFullyConnected, nkLattice };
enum TRecruitmentMode { rmPassiveDiffusion, rmActiveRecruitment, rmCombination };
enum TTerminationMode { tmAutoDetect, tmDefineSteadyState, tmGoToMaxIterations, tmRunContinuously };
enum TParameterToVary { pvAverageActivity, pvAgentPopulation, pvSearchSpaceSize, pvModelSize, pvModelInstantiation };

struct SearchSettings {
    TNetworkKind NetworkKind = nkFullyConnected;
    std::string Population = "10000";
    std::string LatticeWidth = "100";
    std::string LatticeHeight = "100";
    std::int32_t Radius = 1;
    TContextMode ContextMode = cmNone;
    TRecruitmentMode RecruitmentMode = rmPassiveDiffusion;
    TTerminationMode TerminationMode = tmAutoDetect;
    bool WeakHalting = false;
    std::string Threshold = "5";
    std::string NoiseTolerance = "2";
    std::string SteadyState = "75";
    std::string MaxIterations = "40";
    std::string ExperimentMaxIterations = "50";
    std::string Trials = "10";
    TParameterToVary ParameterToVary = pvAverageActivity;
    bool GenerateSearchSpace = true;
    std::string SearchSpaceSize = "500";
    std::string ModelSize = "10";
    std::string ModelInstantiation = "0.7";
    std::string NoiseLevel = "0.5";
    std::string NoiseFrequency = "0.2";
};

// The edits that hold numeric settings, named as their controls.
enum class TSettingEdit {
    EPopulation, ELWidth, ELHeight, EThresh, ENTolerance, ESteadyState, Edit1,
    EMaxIterations, ETrials, ESearchSpace, EModelSize, EModelInstantiation, ENoiseLevel, ENoiseFreq
};
inline constexpr int SettingEditCount = 14;

std::string& SettingText(SearchSettings& settings, TSettingEdit edit);
const std::string& SettingText(const SearchSettings& settings, TSettingEdit edit);
const char* SettingEditName(TSettingEdit edit);

// The check that runs when an edit is left: none, an integer range or a real range.
struct TEditCheck {
    enum Kind { None, Integer, Real } Kind = None;
    std::int32_t IntMin = 0, IntMax = 0;
    float RealMin = 0, RealMax = 0;
};
TEditCheck EditCheckOf(TSettingEdit edit);

// A text that a strict read cannot convert. One exception type for the project.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::optional<std::int32_t> TryParseInt(const std::string& text);
std::optional<float> TryParseReal(const std::string& text);
std::int32_t IntSetting(const std::string& text);
float RealSetting(const std::string& text);

// The typed reads of the record. Each setting that several commands need is
// read here only, so that every command meets a bad text in the same order
// and reports the same error.

// The generator's arguments. A text that is no number raises EConvertError;
// the three fractions are read first, then the model size, then the search
// space size, and the first bad one is the one reported.
TGeneratorArguments GeneratorArguments(const SearchSettings& settings);

// The network's class and the class of its agents (the recruitment mode).
enum class TNetworkClass { SDN, LatticeSDN };
struct TNetworkChoice {
    TNetworkClass Network = TNetworkClass::SDN;
    TAgentClass Agents = TAgentClass::Text;
};
TNetworkChoice NetworkChoice(const SearchSettings& settings);

// The network the settings select, its agents made, without search space or
// model. Its size is read here: the population for a fully connected network,
// the lattice's width, then its height, for a lattice; a text that is no
// integer raises EConvertError. The network draws from `random`.
std::unique_ptr<TSDN> CreateNetwork(const SearchSettings& settings, TRandomSource& random = ProcessRandom());

// General number format with the given significant digits: shortest form, no
// trailing zeros, no decimal point for whole numbers ("0", "1", "87.5").
std::string FormatGeneral(long double value, int significantDigits);

}  // namespace lexidrift
