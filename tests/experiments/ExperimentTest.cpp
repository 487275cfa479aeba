// The five experiment kinds driven through recording sinks: what reaches the
// chart, the progress window, the prompts and the message boxes, in order,
// and how errors end an experiment.

#include <gtest/gtest.h>
#include <map>

#include <algorithm>
#include <string>
#include <vector>

#include "Recorders.h"
#include "common/Random.h"
#include "experiments/Experiment.h"

namespace lexidrift {
namespace {

using testing::TRecorder;

// Small enough to be quick: 50 agents, 2 trials of 5 iterations.
SearchSettings SmallSettings(TParameterToVary kind) {
    // Numbers are given as text and converted when the experiment reads them, which is what lets
    // later tests provoke conversion errors, even in the middle of a run. Fields not set here keep
    // their defaults, and the tests below count on those: a document of 500 characters and a model
    // of 10.
    SearchSettings s;
    s.ParameterToVary = kind;
    s.Population = "50";
    s.Trials = "2";
    s.ExperimentMaxIterations = "5";
    return s;
}

// One recorder stands in for all five sinks, so calls to different sinks land in a single log and
// their relative order can be checked. The sinks refer to the recorder instead of copying it, so
// it must outlive the experiment; the tests declare it first for that reason.
TExperimentSinks SinksOf(TRecorder& r) { return TExperimentSinks{r, r, r, r, r}; }

// The log lines that one sweep point leaves. The maximum of 2 and the two progress steps come from
// the two trials in SmallSettings, so a different trial count there needs a change here too.
std::vector<std::string> PointBlock(const std::string& label) {
    return {"ShowProgress",         "ResetProgress", "SetProgressMax 2", "SetProgress 1", "SetProgress 2",
            "AddPoint 0 " + label + " red", "Repaint"};
}

// Runs each sweep kind over the same bounds and compares the whole log with a list built in order,
// so an extra, missing or misplaced call fails as surely as a wrong text.
TEST(Experiment, SweepKindsTitleAskPlotAndHide) {
    struct TCase {
        TParameterToVary Kind;
        const char* Title;
        const char* Caption;
        const char* InitialPrompt;
        const char* StepPrompt;
        const char* Show;
    } cases[] = {
        {pvAgentPopulation, "Average convergence time against agent population", "Agent population",
         "Initial agent population", "Population step", "ShowNormal"},
        {pvSearchSpaceSize, "Average convergence time against size of search space", "Search space size",
         "Initial search size", "Search size step", "ShowNormal"},
        {pvModelSize, "Average convergence time against size of model", "Model size", "Initial model size",
         "Model step size", "ShowNormal"},
        {pvModelInstantiation, "Average convergence time model instantiation", "Model instantiation %",
         "Initial model instantiation %", "Instantiation step", "ShowBeside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        // The networks draw from the process-wide source, so seeding it before each case makes the
        // run repeatable and independent of the tests that ran earlier.
        ProcessRandom().SetState(11);
        const SearchSettings settings = SmallSettings(c.Kind);
        TRecorder r;
        // Answers are taken in the order of the prompts: initial value, step, number of points.
        // The sweep therefore visits 10 and 10 + 100 = 110, the two labels expected below.
        r.Answers = {10, 100, 2};
        TExperiment experiment(settings, SinksOf(r));
        const TExperimentResult& result = experiment.DoStatsClick();

        // The chart is touched only once the bounds are given.
        std::vector<std::string> expected{std::string("Ask ") + c.InitialPrompt + " 10 1..10000",
                                          std::string("Ask ") + c.StepPrompt + " 100 1..1000",
                                          "Ask Points to plot 10 2..50",
                                          "ClearSeries",
                                          std::string("SetTitle ") + c.Title,
                                          "SetLeftAxis auto Average Convergence Iterations 0..100",
                                          std::string("SetBottomCaption ") + c.Caption,
                                          c.Show};
        for (const char* label : {"10", "110"})
            for (const auto& line : PointBlock(label)) expected.push_back(line);
        // The progress window is shown again for each point but hidden once, after the last one.
        expected.push_back("HideProgress");
        EXPECT_EQ(r.Log, expected);

        ASSERT_TRUE(result.Completed());
        ASSERT_EQ(result.Points.size(), 2u);
        ASSERT_EQ(r.Points.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(result.Points[i].Value, i == 0 ? 10 : 110);
            // Widening a float to double is exact, so plain equality is right here and no
            // tolerance is needed.
            EXPECT_EQ(r.Points[i].Value, static_cast<double>(result.Points[i].Convergence));
            EXPECT_GE(result.Points[i].Convergence, 0.0f);
            EXPECT_LE(result.Points[i].Convergence, 4.0f);  // at most M - 1 with a tolerance of 2
        }
        EXPECT_EQ(result.TitleLines, std::vector<std::string>{c.Title});
        // A sweep draws on series 0 alone, so series 1 is given an empty heading.
        EXPECT_EQ(r.Headings, (std::map<int, std::string>{{0, "Average convergence iterations"}, {1, ""}}));
        EXPECT_EQ(experiment.ExperimentNetwork(), nullptr);  // released at the end of the click
    }
}

TEST(Experiment, SweepPreparesEachPointFromItsValue) {
    struct TCase {
        TParameterToVary Kind;
        // What the last point must hold: the swept quantity is 110 and the others keep their
        // settings. The model size row is the exception, because the document changes as well: 500
        // characters hold four whole blocks of 110, which makes 440.
        std::int32_t Population, DocumentLength, ModelLength;
    } cases[] = {
        // The last point is 110: population, document size and model size.
        {pvAgentPopulation, 110, 500, 10},
        {pvSearchSpaceSize, 50, 110, 10},
        {pvModelSize, 50, 440, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(KindText(c.Kind).Title);
        ProcessRandom().SetState(3);
        const SearchSettings settings = SmallSettings(c.Kind);
        TRecorder r;
        r.Answers = {10, 100, 2};
        TExperiment experiment(settings, SinksOf(r));
        std::int32_t population = 0, documentLength = 0, modelLength = 0;
        // At the point's plot the network still holds the point's set-up.
        r.OnPoint = [&] {
            // The network is gone once the click returns, so its population has to be read from
            // inside the plot call. Each point overwrites these variables, which leaves the values
            // of the last one, 110.
            population = experiment.ExperimentNetwork()->Population();
            documentLength = experiment.ExperimentSearch()->Length();
            modelLength = experiment.ExperimentModel()->FeatureCount();
        };
        ASSERT_TRUE(experiment.DoStatsClick().Completed());
        EXPECT_EQ(population, c.Population);
        EXPECT_EQ(documentLength, c.DocumentLength);
        EXPECT_EQ(modelLength, c.ModelLength);
    }
}

// Rebuilds the final value and the full log from the returned curve, so the test holds for
// whatever the trials produce and checks that the result, the titles and the plotted points agree
// with each other.
TEST(Experiment, AverageActivityPlotsTheCurveAndItsFinalValue) {
    for (const bool weak : {false, true}) {
        SCOPED_TRACE(weak ? "weak" : "strong");
        ProcessRandom().SetState(5);
        SearchSettings settings = SmallSettings(pvAverageActivity);
        settings.WeakHalting = weak;
        TRecorder r;
        TExperiment experiment(settings, SinksOf(r));
        const TExperimentResult& result = experiment.DoStatsClick();
        ASSERT_TRUE(result.Completed());
        ASSERT_EQ(result.Data.size(), 5u);
        ASSERT_TRUE(result.Convergence.has_value());
        const std::int32_t c = *result.Convergence;
        // Repeats the calculation in the same order and types, because the next check is an exact
        // comparison: the tail mean is rounded to single, then widened, divided by the 50 agents
        // and scaled. A tail mean of 40 agents gives 80 percent.
        const long double p = static_cast<long double>(TailMean(result.Data, c)) / 50 * 100;
        EXPECT_EQ(result.FinalValue, p);
        EXPECT_EQ(result.FinalValueText, FormatGeneral(p, 6));
        EXPECT_EQ(result.Population, 50);

        // This kind asks for no bounds, so the log begins with the chart. The title is set twice:
        // once before the trials and again when the final value and the convergence point are
        // known.
        std::vector<std::string> expected{"ClearSeries",
                                          "SetTitle Average Agent activity over time",
                                          "SetLeftAxis fixed Maximal Cluster size (% of agents) 0..100",
                                          "SetBottomCaption Algorithm Iteration",
                                          "ShowProgress",
                                          "ResetProgress",
                                          "SetProgressMax 2",
                                          "SetProgress 1",
                                          "SetProgress 2",
                                          "SetTitle Agent Activity Graph",
                                          "AddTitleLine Final convergence value is " + result.FinalValueText + "%",
                                          "AddTitleLine Converges using strong halting at " + std::to_string(c) +
                                              " Iterations"};
        // Iterations are labelled from 1 although the curve is indexed from 0. Each iteration adds
        // the constant final value on series 1 first and then the curve on series 0.
        for (int i = 1; i <= 5; ++i) {
            expected.push_back("AddPoint 1 " + std::to_string(i) + " blue");
            expected.push_back("AddPoint 0 " + std::to_string(i) + " red");
        }
        // Here the chart is shown after the points have been added, whereas a sweep shows it
        // before its first point.
        for (const char* line : {"Repaint", "ShowNormal", "HideProgress"}) expected.push_back(line);
        EXPECT_EQ(r.Log, expected);
        // The curve is the largest cluster under strong halting, all active agents under weak.
        EXPECT_EQ(r.Headings, (std::map<int, std::string>{
                                  {0, weak ? "Active agents (% of agents)" : "Largest cluster (% of agents)"},
                                  {1, "Final convergence value (%)"}}));

        // Five iterations on two series make ten points. Even positions hold the final value and
        // odd ones the curve as a share of the 50 agents, so a mean of 25 agents is plotted at 50.
        ASSERT_EQ(r.Points.size(), 10u);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(r.Points[2 * i].Value, static_cast<double>(p));
            EXPECT_EQ(r.Points[2 * i + 1].Value, static_cast<double>(result.Data[i] * 100 / 50));
        }
        // Setting a title starts the lines over, so the one used during the trials is not counted:
        // the second title and its two added lines remain.
        EXPECT_EQ(result.TitleLines.size(), 3u);
    }
}

TEST(Experiment, ModelInstantiationPassesTheFractionToTheGenerator) {
    ProcessRandom().SetState(9);
    const SearchSettings settings = SmallSettings(pvModelInstantiation);
    TRecorder r;
    r.Answers = {50, 50, 2};  // 50 %, then 100 %
    TExperiment experiment(settings, SinksOf(r));
    std::vector<std::string> targets;
    r.OnPoint = [&] {
        const std::string& text = experiment.ExperimentSearch()->Text;
        // The model has its default 10 characters, so the last block is the last 10 characters of
        // the document.
        targets.push_back(text.substr(text.size() - 10));  // the target is the last block
    };
    ASSERT_TRUE(experiment.DoStatsClick().Completed());
    // Stops here if a point is missing, since both targets are indexed next. The model's letters a
    // to j contain no '0', so counting zeros in the first target counts just the fillers.
    ASSERT_EQ(targets.size(), 2u);
    // 50 % of 10 characters is exactly 5 fillers; 100 % keeps the model.
    EXPECT_EQ(std::count(targets[0].begin(), targets[0].end(), '0'), 5) << targets[0];
    EXPECT_EQ(targets[1], "abcdefghij");
}

TEST(Experiment, RefusedBoundsEndTheSweepBeforeItsFirstPoint) {
    // The first three rows leave one prompt without a value, each time a later one. The last two
    // answer all three but break a range: 0 points is below 2..50, and an initial population of
    // 10001 is above 1..10000.
    const std::vector<std::vector<std::optional<std::int32_t>>> answers{
        {std::nullopt}, {10, std::nullopt}, {10, 100, std::nullopt}, {10, 100, 0}, {10001, 100, 10}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.size());
        const SearchSettings settings = SmallSettings(pvAgentPopulation);
        TRecorder r;
        r.Answers = a;
        TExperiment experiment(settings, SinksOf(r));
        const TExperimentResult& result = experiment.DoStatsClick();
        EXPECT_EQ(result.End, TExperimentResult::TEnd::BoundsRefused);
        // With a refused prompt no bounds are stored. The lattice refusal further down ends with
        // the same code but does keep them.
        EXPECT_FALSE(result.Bounds.has_value());
        // Only the prompts: the chart of the experiment before stays as it was.
        EXPECT_EQ(r.Log.size(), r.LinesStartingWith("Ask ").size());
        EXPECT_TRUE(r.Headings.empty());
        EXPECT_FALSE(r.Has("ShowNormal"));
        EXPECT_TRUE(r.Points.empty());
    }
}

TEST(Experiment, MainFormDocumentIsUsedOrItsAbsenceReported) {
    // Either text being empty counts as having no search space, so a document without a search
    // text is refused just like the reverse.
    struct TCase {
        const char* Document;
        const char* Search;
        bool Runs;
    } cases[] = {{"", "abc", false}, {"xxabcxx", "", false}, {"", "", false}, {"xxabcxx", "abc", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Document) + "/" + c.Search);
        SearchSettings settings = SmallSettings(pvAverageActivity);
        // With generation off, the document and the search text come from the main form, which the
        // recorder plays through its Document and Search fields.
        settings.GenerateSearchSpace = false;
        TRecorder r;
        r.Document = c.Document;
        r.Search = c.Search;
        TExperiment experiment(settings, SinksOf(r));
        const TExperimentResult& result = experiment.DoStatsClick();
        if (c.Runs) {
            EXPECT_TRUE(result.Completed());
            EXPECT_EQ(experiment.ExperimentSearch()->Text, c.Document);
            EXPECT_EQ(experiment.ExperimentModel()->FeatureCount(), 3);
        } else {
            // A missing document has an end code of its own and is reported as information, not as
            // an error, after the main form has been brought up.
            EXPECT_EQ(result.End, TExperimentResult::TEnd::NoSearchSpace);
            const std::vector<std::string> expected{
                "ShowMainNormal", "Information There is no current search space or document on the main form"};
            EXPECT_EQ(r.Log, expected);  // nothing cleared, nothing plotted
        }
    }
}

TEST(Experiment, SweepsWithoutTheGeneratorSearchTheMainFormDocumentAtEveryPoint) {
    // The radio button stays chosen when generation is switched off: the
    // swept value then only labels the points.
    for (const TParameterToVary kind : {pvSearchSpaceSize, pvModelSize, pvModelInstantiation}) {
        SCOPED_TRACE(KindText(kind).Title);
        ProcessRandom().SetState(13);
        SearchSettings settings = SmallSettings(kind);
        settings.GenerateSearchSpace = false;
        TRecorder r;
        // The document has 11 characters and the model 3, neither equal to a swept value of 10 or
        // 110, so a point that generated its own text would show up in the comparisons below.
        r.Document = "xxabcxxabxx";
        r.Search = "abc";
        r.Answers = {10, 100, 2};
        TExperiment experiment(settings, SinksOf(r));
        std::vector<std::string> documents;
        std::vector<std::int32_t> modelLengths;
        r.OnPoint = [&] {
            documents.push_back(experiment.ExperimentSearch()->Text);
            modelLengths.push_back(experiment.ExperimentModel()->FeatureCount());
        };
        const TExperimentResult& result = experiment.DoStatsClick();
        ASSERT_TRUE(result.Completed());
        // Both points must see the same unchanged document, while their labels still follow the
        // sweep.
        EXPECT_EQ(documents, (std::vector<std::string>{r.Document, r.Document}));
        EXPECT_EQ(modelLengths, (std::vector<std::int32_t>{3, 3}));
        ASSERT_EQ(r.Points.size(), 2u);
        EXPECT_EQ(r.Points[0].Label, "10");
        EXPECT_EQ(r.Points[1].Label, "110");
        EXPECT_FALSE(r.Has("Information " + std::string(NoSearchSpaceMessage)));
    }
}

// A lattice holds one agent a cell: a population sweep over it is refused
// once its bounds are known, with one information box, before the chart
// shows or any trial runs; a fully connected network runs the same bounds.
TEST(Experiment, LatticePopulationSweepIsRefusedBeforeItStarts) {
    struct TCase {
        TNetworkKind Network;
        // With a step of 100 and two points, the first row fails on its first value, since 10
        // agents cannot fill 100 cells. In the second row 100 fits exactly and 100 + 100 = 200
        // does not, so the later values must be checked before the first point runs.
        std::vector<std::int32_t> Answers;
        const char* Message;  // nullptr: runs its two points
    } cases[] = {
        {nkLattice, {10, 100, 2},
         "Agent Population sweep refused: 10 agents leave cells of a 10 x 10 lattice without an agent (it needs 100, "
         "one a cell); a lattice's population is its width x height"},
        {nkLattice, {100, 100, 2},
         "Agent Population sweep refused: 200 agents do not fit a 10 x 10 lattice (at most 100, one a cell); a "
         "lattice's population is its width x height"},
        {nkFullyConnected, {10, 100, 2}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answers[0]);
        ProcessRandom().SetState(21);
        SearchSettings settings = SmallSettings(pvAgentPopulation);
        settings.NetworkKind = c.Network;
        settings.LatticeWidth = "10";
        settings.LatticeHeight = "10";
        TRecorder r;
        // The recorder's answers are optional values, so the plain integers are copied over by
        // range, each converted on the way.
        r.Answers.assign(c.Answers.begin(), c.Answers.end());
        TExperiment experiment(settings, SinksOf(r));
        const TExperimentResult& result = experiment.DoStatsClick();
        if (!c.Message) {
            EXPECT_TRUE(result.Completed());
            EXPECT_EQ(result.Points.size(), 2u);
            continue;
        }
        EXPECT_EQ(result.End, TExperimentResult::TEnd::BoundsRefused);
        EXPECT_EQ(result.Error, c.Message);
        // The bounds themselves were valid and are kept in the result, along with the message,
        // although no point was computed from them.
        ASSERT_TRUE(result.Bounds);
        EXPECT_EQ(result.Bounds->Initial, c.Answers[0]);
        EXPECT_TRUE(result.Points.empty());
        EXPECT_TRUE(r.Points.empty());
        // The three prompts, then the box and nothing after it: no chart
        // shown, no progress, no trial.
        EXPECT_EQ(r.LinesStartingWith("Ask ").size(), 3u);
        EXPECT_EQ(r.Log.back(), "Information " + std::string(c.Message));
        for (const char* started : {"ShowNormal", "ShowBeside", "ShowProgress", "Error"})
            EXPECT_TRUE(r.LinesStartingWith(started).empty()) << started;
        EXPECT_EQ(experiment.ExperimentNetwork(), nullptr);
    }
}

TEST(Experiment, ErrorsKeepThePointsAlreadyComputed) {
    ProcessRandom().SetState(2);
    SearchSettings settings = SmallSettings(pvSearchSpaceSize);
    TRecorder r;
    // The bounds ask for five points, 100 to 500, so a sweep that went on after the failure would
    // leave more than the one point expected.
    r.Answers = {100, 100, 5};
    // The trials text becomes empty after the first point, as a failed edit
    // would leave it: the second point's read fails.
    r.OnPoint = [&] { settings.Trials = ""; };
    // The change made by the callback reaches the running sweep, so the experiment reads this
    // settings object itself and not a copy taken at construction. The object must therefore
    // outlive the experiment.
    TExperiment experiment(settings, SinksOf(r));
    const TExperimentResult& result = experiment.DoStatsClick();
    // The conversion error is caught within the click and turned into an end code and a text; it
    // does not reach the caller as an exception.
    EXPECT_EQ(result.End, TExperimentResult::TEnd::Error);
    EXPECT_EQ(result.Error, "'' is not a valid integer value");
    ASSERT_EQ(result.Points.size(), 1u);
    EXPECT_EQ(result.Points[0].Value, 100);
    EXPECT_EQ(r.Points.size(), 1u);
    // The error box comes last, with nothing logged after it, not even the hiding of the progress
    // window.
    EXPECT_EQ(r.Log.back(), "Error '' is not a valid integer value");
}

TEST(Experiment, ConversionErrorsBeforeThePlotLeaveTheChartAlone) {
    // Each pass spoils one text setting through a member pointer and leaves the others valid, so
    // the failure can be traced to that field.
    for (auto bad : {&SearchSettings::Population, &SearchSettings::NoiseLevel, &SearchSettings::SearchSpaceSize}) {
        SearchSettings settings = SmallSettings(pvAverageActivity);
        settings.*bad = "x";
        TRecorder r;
        TExperiment experiment(settings, SinksOf(r));
        EXPECT_EQ(experiment.DoStatsClick().End, TExperimentResult::TEnd::Error);
        // Clearing the series is the first chart call of this experiment kind, so its absence
        // shows that all three settings are converted before the chart is touched.
        EXPECT_FALSE(r.Has("ClearSeries"));
    }
}

}  // namespace
}  // namespace lexidrift
