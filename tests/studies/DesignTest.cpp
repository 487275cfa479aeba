// Factorial designs: how value lists expand, how cells are numbered, and
// every bad design refused with one line naming the flag.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studies/Design.h"
#include "studies/Study.h"

namespace lexidrift {
namespace {

using Values = std::vector<std::string>;

// Results are compared as strings, so the rendering of a value matters as much as its size:
// 0:0.1:0.6 has to give 0.3 and not the longer digits of a floating-point sum. In START:STEP:STOP
// the stop is included only when a step lands on it: 10:30:60 ends at 40, since the next step
// gives 70. A log range spaces its values by a constant ratio. For log:100:10000:5 the ratio is
// the square root of 10, so 316.2 and 3162.3 become the whole numbers 316 and 3162.
TEST(Design, ValueListsExpand) {
    const struct {
        const char* list;
        bool integers;
        Values values;
    } cases[] = {
        {"100,200,500", true, {"100", "200", "500"}},
        {"passive,active", false, {"passive", "active"}},
        {"0:0.1:0.6", false, {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6"}},
        {"0.55:0.05:1", false, {"0.55", "0.6", "0.65", "0.7", "0.75", "0.8", "0.85", "0.9", "0.95", "1"}},
        {"10:25:60", true, {"10", "35", "60"}},
        {"10:30:60", true, {"10", "40"}},  // the stop is not reached exactly
        {"log:100:10000:5", true, {"100", "316", "1000", "3162", "10000"}},
        {"log:0.01:1:3", false, {"0.01", "0.1", "1"}},
        {"5,10:10:30", true, {"5", "10", "20", "30"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandValues("x", c.list, c.integers), c.values) << c.list;
}

// Cells are numbered from 0 with the last factor changing fastest, like the digits of a
// mixed-radix number. With 2 populations and 3 recruitment modes, cell 4 has first index 4 / 3 = 1
// (200) and second index 4 % 3 = 1 (active). A change of this order would give every stored cell
// number another meaning.
TEST(Design, CellsRunFirstFactorSlowest) {
    TDesign design;
    const SearchSettings base;
    design.AddFactor("population=100,200", base);
    design.AddFactor("recruitment=passive,active,combination", base);
    ASSERT_EQ(design.CellCount(), 6);
    const auto cell4 = design.Cell(4);
    ASSERT_EQ(cell4.size(), 2u);
    EXPECT_EQ(cell4[0].Value, "200");
    EXPECT_EQ(cell4[1].Value, "active");
    // Filled by CellSettings through a reference. It has to stay empty here, as neither factor
    // says how many letters are kept.
    std::optional<std::int32_t> kept;
    const SearchSettings s = CellSettings(base, cell4, kept);
    EXPECT_EQ(s.Population, "200");
    EXPECT_EQ(s.RecruitmentMode, rmActiveRecruitment);
    EXPECT_FALSE(kept);
}

// A design refused: the first line of what() as the command line prints it.
std::string Refusal(const std::vector<std::string>& factors, const SearchSettings& base, std::int64_t maxCells = 1000,
                    std::optional<std::int32_t> targetKept = std::nullopt) {
    // A design can be refused while a factor is being added or later, when CheckStudy looks at the
    // whole request, so both happen inside the try. Only EDesignError counts as a refusal; another
    // kind of exception escapes and fails the calling test.
    try {
        TStudyRequest request;
        request.Base = base;
        request.Limits.MaxCells = maxCells;
        request.TargetKept = targetKept;
        // Factors are added in the order given, which lets a case repeat a name and meet the
        // refusal at its second appearance.
        for (const std::string& f : factors) request.Design.AddFactor(f, base);
        CheckStudy(request);
    } catch (const EDesignError& e) {
        // The whole text is returned, not cut at a line end, so that the caller can check that it
        // is one line.
        return e.what();
    }
    // An empty string means that the design was accepted.
    return "";
}

TEST(Design, BadDesignsAreRefused) {
    // The lattice has 20 x 20 = 400 cells, so 400 is the one population that fits: 10 leaves cells
    // empty and 500 is too many.
    SearchSettings lattice;
    lattice.NetworkKind = nkLattice;
    lattice.LatticeWidth = "20";
    lattice.LatticeHeight = "20";
    const SearchSettings base;
    SearchSettings model20;
    // Sets the upper bound for the letters kept: the range 5:5:25 goes past 20 at its last value.
    model20.ModelSize = "20";
    const struct {
        std::vector<std::string> factors;
        // A reference, so the settings declared above must outlive the table.
        const SearchSettings& base;
        std::int64_t maxCells;
        std::optional<std::int32_t> kept;
        // Only the start of the expected refusal. A row may stop early where the rest of the
        // wording does not matter to it.
        std::string message;
    } cases[] = {
        {{"population="}, base, 1000, {}, "--vary population: the value list is empty"},
        {{"population=10,,20"}, base, 1000, {}, "--vary population: an empty value in the list"},
        {{"population=10", "noise-level=0.1", "population=20"}, base, 1000, {},
         "--vary population: the factor is given twice"},
        {{"colour=red"}, base, 1000, {},
         "--vary colour: no such setting (the settings flags of lexidrift-cli study --help)"},
        {{"population"}, base, 1000, {}, "--vary: 'population' is not SETTING=VALUES"},
        // Settings no trial of a study reads: cells would differ by their seeds alone.
        {{"trials=10,50"}, base, 1000, {}, "--vary trials: not a factor: a cell's trials are the study's own --trials"},
        {{"experiment-max-iterations=10,50"}, base, 1000, {}, "--vary experiment-max-iterations: not a factor"},
        {{"termination=autodetect,continuous"}, base, 1000, {}, "--vary termination: not a factor: a study runs exactly"},
        {{"threshold=1,5"}, base, 1000, {}, "--vary threshold: not a factor"},
        {{"steady-state=10,90"}, base, 1000, {}, "--vary steady-state: not a factor"},
        {{"max-iterations=1,900"}, base, 1000, {}, "--vary max-iterations: not a factor"},
        {{"context=none,sensitive"}, base, 1000, {}, "--vary context: not a factor: a study, as an experiment, ignores"},
        {{"parameter=population"}, base, 1000, {}, "--vary parameter: not a factor"},
        {{"generate=yes,no"}, base, 1000, {}, "--vary generate: not a factor"},
        {{"population=0,10"}, base, 1000, {},
         "--vary population=0: Error: this value should lie between 1 and 32768."},
        {{"recruitment=passive,fast"}, base, 1000, {}, "--vary recruitment=fast: "},
        {{"population=10,20,10"}, base, 1000, {}, "--vary population: the value 10 is given twice"},
        {{"population=10,010"}, base, 1000, {}, "--vary population: the values 10 and 010 are one value"},
        {{"noise-level=0.5,.5"}, base, 1000, {}, "--vary noise-level: the values 0.5 and .5 are one value"},
        {{"noise-level=0:0.25:1,0.5"}, base, 1000, {}, "--vary noise-level: the value 0.5 is given twice"},
        {{"noise-level=0:0:1"}, base, 1000, {},
         "--vary noise-level: '0:0:1' is no range (START:STEP:STOP with STEP above 0 and STOP from START)"},
        {{"population=1:0.5:3"}, base, 1000, {}, "--vary population: '1:0.5:3' gives values that are not whole numbers"},
        {{"population=log:0:100:3"}, base, 1000, {}, "--vary population: 'log:0:100:3' is no log-spaced range"},
        {{"population=1:1:100000000"}, base, 1000, {}, "--vary population: '1:1:100000000' has more than 100000 values"},
        // More cells than the limit: the flag that confirms, and the limit.
        {{"population=1:1:40", "recruitment=passive,active,combination", "noise-level=0:0.1:1"}, base, 1000, {},
         "--max-cells: the design has 1320 cells, more than the limit 1000; give --max-cells 1320 to run it"},
        {{"population=1:1:40", "noise-level=0:0.1:1"}, base, 400, {},
         "--max-cells: the design has 440 cells, more than the limit 400; give --max-cells 440 to run it"},
        // The small-lattice population sweep: refused before it runs.
        {{"population=10:100:500"}, lattice, 1000, {},
         "--vary population: 10 agents leave cells of a 20 x 20 lattice without an agent (it needs 400, one a "
         "cell) in the cell population=10; a lattice's population is its width x height"},
        {{"population=400,500"}, lattice, 1000, {},
         "--vary population: 500 agents do not fit a 20 x 20 lattice (at most 400, one a cell) in the cell "
         "population=500; a lattice's population is its width x height"},
        {{"network=full,lattice", "population=400,1000"}, lattice, 1000, {},
         "--vary population: 1000 agents do not fit a 20 x 20 lattice"},
        {{"target-kept=5:5:25"}, model20, 1000, {}, "--target-kept: 25 letters kept of a model of 20 (0 to the model size)"},
        {{"model-size=5,10"}, base, 1000, 8, "--target-kept: 8 letters kept of a model of 5 (0 to the model size)"},
    };
    for (const auto& c : cases) {
        const std::string refusal = Refusal(c.factors, c.base, c.maxCells, c.kept);
        // Compares as many characters as the row gives. An accepted design yields an empty string
        // and so fails here too, and the full refusal is printed on a mismatch.
        EXPECT_EQ(refusal.substr(0, c.message.size()), c.message) << refusal;
        EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
    }
    // What fits runs: the lattice's own population, a full network of any size.
    EXPECT_EQ(Refusal({"population=400"}, lattice), "");
    // The same sweep that the lattice refuses above: without a grid to fill, populations of 10,
    // 110, 210, 310 and 410 are all valid.
    EXPECT_EQ(Refusal({"population=10:100:500"}, base), "");
    // 40 populations x 11 noise levels = 440 cells, exactly the limit, so the limit itself is
    // still allowed.
    EXPECT_EQ(Refusal({"population=1:1:40", "noise-level=0:0.1:1"}, base, 440), "");
}

}  // namespace
}  // namespace lexidrift
