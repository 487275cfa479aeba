#pragma once
// Factorial designs: every combination of the values given for a few
// settings (the factors), each combination a cell. A factor is any settings
// flag (the network's, the halting's, the generator's) or the exact count
// of letters kept in a generated target.
//
// A value list is items separated by commas; an item is a value, a linear
// range START:STEP:STOP (STOP included when the steps reach it) or a
// log-spaced range log:START:STOP:COUNT (COUNT values from START to STOP
// with equal ratios; rounded to whole numbers for an integer setting):
//
//     population=100,200,500   noise-level=0:0.1:0.6   population=log:100:10000:5
//
// Cells are numbered from 0 with the first factor varying slowest, as
// nested loops in the order the factors were given.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiments/Experiment.h"
#include "settings/Settings.h"

namespace lexidrift {

// A design that cannot run. what() is the one line the command line prints:
// the flag named first, then what is wrong and the limit.
class EDesignError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exact number of letters kept in a generated target (instead of the
// rounded share of --model-instantiation).
inline constexpr const char* TargetKeptFactor = "target-kept";

struct TFactor {
    std::string Name;                 // the flag's name without "--"
    std::vector<std::string> Values;  // value texts, as the flag takes them
    bool LogSpaced = false;           // given as log-spaced ranges only (a plot's log axis)
};

// A setting a cell differs in. Kept as text: the flag's own text is what
// the cell's settings are read from and what the output records.
struct TCellSetting {
    std::string Name;
    std::string Value;
};

struct TDesignLimits {
    std::int64_t MaxCells = 1000;  // --max-cells
};

class TDesign {
public:
    // Adds one --vary NAME=VALUES. Raises EDesignError for an unknown
    // setting, a factor given twice, an empty list, a malformed range, a
    // value the setting refuses or a value given twice.
    void AddFactor(const std::string& text, const SearchSettings& base);

    const std::vector<TFactor>& Factors() const { return FFactors; }
    std::int64_t CellCount() const;
    // The settings of cell `cell`, in factor order.
    std::vector<TCellSetting> Cell(std::int64_t cell) const;

    // Refuses more cells than the limit, and a cell whose network cannot
    // hold its population (see LatticePopulationProblem in experiments/).
    void Check(const SearchSettings& base, const TDesignLimits& limits) const;

private:
    std::vector<TFactor> FFactors;
};

// Expands one value list for a setting whose values are integers or not.
// Raises EDesignError with `flag` named.
std::vector<std::string> ExpandValues(const std::string& flag, const std::string& list, bool integers);

// base with a cell's settings applied in factor order, each checked as its
// flag is (EDesignError naming the flag and value). The target's kept count
// is not a setting; it comes out in `targetKept`.
SearchSettings CellSettings(const SearchSettings& base, const std::vector<TCellSetting>& cell,
                            std::optional<std::int32_t>& targetKept);

}  // namespace lexidrift
