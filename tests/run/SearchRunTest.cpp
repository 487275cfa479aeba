// The windowless run: TSearchRun driven through a host that records every
// call, with event processing scripted per test.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/SearchRun.h"
#include "common/Random.h"

using namespace lexidrift;

namespace {

// Stands in for the window. The run reads its inputs and display switches from the plain fields
// below and reports back through the overrides, which sort the calls into lists. Preparation,
// start and end go to Log, where their order can be compared as one list; what happens in each
// iteration goes to lists of its own. Tests steer a run from inside through OnEvents.
class TRecordingHost : public TRunHost {
public:
    std::string SearchString() const override { return Search; }
    std::string MemoText() const override { return Memo; }
    bool ShowLattice() const override { return Lattice; }
    bool ShowActivity() const override { return Activity; }
    bool ShowClusters() const override { return ClusterImage; }

    void WarnAtEdit(TSettingEdit edit, const std::string& message) override {
        // The name of the edit is put in front, so that one comparison covers both the field and
        // the message.
        Warnings.push_back(std::string(SettingEditName(edit)) + ": " + message);
    }
    void PrepareAgentImage(const TSDN&) override { Log.push_back("agent image"); }
    void PrepareActivityGraph() override { Log.push_back("activity graph"); }
    void PrepareClusterImage(std::int32_t rows) override { Log.push_back("cluster image " + std::to_string(rows)); }
    void ClearActivityGraph() override { Log.push_back("clear graph"); }
    void RunStarted() override { Log.push_back("started"); }
    void RunEnded() override { Log.push_back("ended"); }

    void IterationDone(const TSDN& network) override {
        Iterations.push_back(network.Iteration);
        // Copies the text as it is at this step, because the document may be replaced later in the
        // same run. With no DocumentOfRun set, an empty text is recorded.
        TestedTexts.push_back(DocumentOfRun ? DocumentOfRun->Text : "");
        ActiveCounts.push_back(network.ActiveCount());
    }
    void AddActivityPoints(std::int32_t iteration, double activity, double cluster) override {
        Points.push_back({iteration, activity, cluster});
    }
    void ProcessEvents() override {
        // Counted before the hook is called, so OnEvents sees the number of the pass it is in,
        // starting at 1.
        ++EventPasses;
        if (OnEvents) OnEvents();
    }
    void ShowApplicationError(const std::string& detail) override { Errors.push_back(detail); }
    void SelectInMemo(std::int32_t start, std::int32_t length) override {
        Selections.push_back({start, length});
    }
    void NoBestMatch() override { ++NoMatch; }

    struct TPoint {
        std::int32_t Iteration;
        double Activity, Cluster;
    };

    std::string Search = "brown";
    // 49 characters with "brown" in them twice, at positions 11 and 41 counted from 1, so an exact
    // match can end at either place.
    std::string Memo = "the quick brown fox jumps over the lazy brown dog";
    bool Lattice = false, Activity = false, ClusterImage = false;
    std::function<void()> OnEvents;
    // Borrowed from the run, not owned. Assigning a fresh TRecordingHost sets it back to null, so
    // a test that needs the texts afterwards must set it again.
    const TTextSearch* DocumentOfRun = nullptr;

    std::vector<std::string> Warnings, Log, Errors, TestedTexts;
    std::vector<std::int32_t> Iterations, ActiveCounts;
    std::vector<TPoint> Points;
    std::vector<TSelection> Selections;
    int EventPasses = 0;
    int NoMatch = 0;

    int Count(const std::string& entry) const { return static_cast<int>(std::count(Log.begin(), Log.end(), entry)); }
};

// One run with its settings and host, started from a fixed random state so that its outcome can be
// repeated. Tests change Settings and Host directly, also in the middle of a run, and the run sees
// the new values.
class SearchRun : public ::testing::Test {
protected:
    SearchRun() {
        Settings.Population = "300";
        Host.DocumentOfRun = &Run.Document();
        ProcessRandom().SetState(2295);
    }
    // After every run the window side must be idle again.
    void ExpectIdle() {
        EXPECT_FALSE(Run.IsRunning());
        EXPECT_FALSE(Run.IsHaltRequested());
        // With an empty log this compares "" to "ended" and fails, so ExpectIdle suits only runs
        // that got as far as starting.
        EXPECT_EQ(Host.Log.empty() ? "" : Host.Log.back(), "ended");
        EXPECT_EQ(Host.Count("ended"), Host.Count("started"));
    }

    SearchSettings Settings;
    TRecordingHost Host;
    // Declared after Settings and Host because it is built from them and must be destroyed before
    // them.
    TSearchRun Run{Settings, Host};
};

TEST_F(SearchRun, MaxIterationsRunsExactlyThatMany) {
    Settings.TerminationMode = tmGoToMaxIterations;
    Host.Activity = true;
    // The call returns only when the whole run is over; whatever has to happen during it must come
    // through OnEvents.
    Run.StartSearchClick();
    ExpectIdle();
    ASSERT_NE(Run.Network(), nullptr);
    EXPECT_EQ(Run.Network()->Iteration, 40);
    EXPECT_EQ(Run.LastEnd(), TSearchRun::TEnd::Stopped);  // by the 41st check, not by a halt
    // Events are processed once in each iteration. The check that ends the run comes before a 41st
    // pass, so there are 40 and not 41.
    EXPECT_EQ(Host.EventPasses, 40);
    ASSERT_EQ(Host.Points.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(Host.Points[i].Iteration, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(Host.Points.back().Activity, Run.Network()->ActivityPercent());
    // 300 is the population set by the fixture; the cluster is plotted as its percentage.
    EXPECT_EQ(Host.Points.back().Cluster, ClusterPercent(Run.Network()->LargestClusterSize(), 300));
    EXPECT_EQ(Run.LastEnd(), TSearchRun::TEnd::Stopped);
    // The best cluster is selected: here the search string is found exactly.
    ASSERT_EQ(Host.Selections.size(), 1u);
    const auto& best = static_cast<const TTextAgent&>(*Run.Network()->BestAgent());
    // Hypotheses count from 1 and selections from 0: a match at position 11 is selected from 10.
    EXPECT_EQ(Host.Selections[0].Start, best.Hypothesis - 1);
    EXPECT_EQ(Host.Selections[0].Length, 5);
    EXPECT_EQ(Host.Memo.substr(static_cast<std::size_t>(Host.Selections[0].Start), 5), "brown");
    // Only the activity switch is on, so neither an agent image nor a cluster image is prepared.
    const std::vector<std::string> order = {"activity graph", "clear graph", "started", "ended"};
    EXPECT_EQ(Host.Log, order);
}

TEST_F(SearchRun, ConvergedBeforeTheFirstIterationLeavesNoBestAgent) {
    Settings.Population = "10";  // 10 x 5 div 100 = 0: converged at once
    Run.StartSearchClick();
    ExpectIdle();
    EXPECT_EQ(Run.Network()->Iteration, 0);
    EXPECT_TRUE(Host.Iterations.empty());
    EXPECT_EQ(Run.Network()->HistoryCursor(), 1);  // the one check, before the first iteration
    // With no iteration done there is no best agent, so the host is told of the missing match and
    // gets no selection.
    EXPECT_EQ(Host.NoMatch, 1);
    EXPECT_TRUE(Host.Selections.empty());
}

// The maximum is read afresh at every check, whatever the termination mode:
// a change during the run counts from the next check on.
TEST_F(SearchRun, MaximumIterationsAreReadAtEveryCheck) {
    struct TCase {
        TTerminationMode Mode;
        const char* ChangedTo;  // after the fifth pass
        std::int32_t Iterations;
        bool ConversionError;
    };
    // All three change the maximum in pass 5. Raised against the passes done, "10" lets the run go
    // on to 10. "3" is already exceeded, so the next check stops at 5: reaching or passing the
    // maximum ends the run, not only hitting it. "x" fails to convert even in a continuous run,
    // which has no use for the number.
    const TCase cases[] = {
        {tmGoToMaxIterations, "10", 10, false},
        {tmGoToMaxIterations, "3", 5, false},
        {tmRunContinuously, "x", 5, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ChangedTo);
        Host = TRecordingHost();
        // The assignment above has cleared the pointer along with the records.
        Host.DocumentOfRun = &Run.Document();
        Settings.TerminationMode = c.Mode;
        Settings.MaxIterations = "40";
        Host.OnEvents = [&] {
            if (Host.EventPasses == 5) Settings.MaxIterations = c.ChangedTo;
            // Keeps the test from hanging: a continuous run that never read the new maximum would
            // otherwise not end.
            if (Host.EventPasses == 50) Run.StartSearchClick();  // "Halt", should the change be missed
        };
        if (c.ConversionError)
            EXPECT_THROW(Run.StartSearchClick(), EConvertError);
        else
            Run.StartSearchClick();
        EXPECT_EQ(Run.Network()->Iteration, c.Iterations);
        // Holds for the throwing case as well: the conversion error leaves StartSearchClick, but
        // only after the run has been marked as ended and idle.
        ExpectIdle();
    }
}

TEST_F(SearchRun, HaltFinishesThePassUnderWay) {
    Settings.TerminationMode = tmRunContinuously;
    Host.OnEvents = [&] {
        // A click during a run asks for a halt instead of starting another run. It arrives in the
        // event processing of pass 5, when iteration 5 is already done, and no sixth follows.
        if (Host.EventPasses == 5) Run.StartSearchClick();  // "Halt"
    };
    Run.StartSearchClick();
    ExpectIdle();
    EXPECT_EQ(Run.Network()->Iteration, 5);
    EXPECT_EQ(Host.EventPasses, 5);
    EXPECT_EQ(Run.LastEnd(), TSearchRun::TEnd::Halted);
    // Continuous runs still record every termination check in the window.
    EXPECT_EQ(Run.Network()->HistoryCursor(), 5);
    // A halted run still reports its outcome once, either as a selection or as no match; which of
    // the two is left open.
    EXPECT_EQ(Host.Selections.size() + static_cast<std::size_t>(Host.NoMatch), 1u);
}

TEST_F(SearchRun, ErrorInAPassEndsTheRun) {
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard ? "std::exception" : "other exception");
        Settings.TerminationMode = tmRunContinuously;
        Host = TRecordingHost();
        Host.OnEvents = [&] {
            if (Host.EventPasses == 3) {
                if (standard) throw std::runtime_error("display failed");
                // An int carries no message to report, so only the number of errors is checked for
                // it further down.
                throw 42;
            }
        };
        // Unlike a setting that cannot be converted, an error thrown while events are processed
        // does not leave this call: it reaches the host through ShowApplicationError and ends the
        // run.
        Run.StartSearchClick();
        ExpectIdle();
        EXPECT_EQ(Run.Network()->Iteration, 3);
        ASSERT_EQ(Host.Errors.size(), 1u);
        if (standard) {
            EXPECT_EQ(Host.Errors[0], "display failed");
        }
        EXPECT_EQ(Run.LastEnd(), TSearchRun::TEnd::Error);
    }
}

TEST_F(SearchRun, SettingThatIsNoNumberAbandonsTheStart) {
    struct TCase {
        const char* Name;
        // Names the one field to be spoiled; the rest keep values that convert.
        std::string SearchSettings::*Field;
        bool Started;  // the loop had begun (the maximum is read by ShouldStop)
    };
    // The first three are read during set-up, before RunStarted, so the host sees neither start
    // nor end. The maximum is first read inside the loop, so both have been reported when it
    // fails.
    const TCase cases[] = {
        {"Threshold", &SearchSettings::Threshold, false},
        {"NoiseTolerance", &SearchSettings::NoiseTolerance, false},
        {"SteadyState", &SearchSettings::SteadyState, false},
        {"MaxIterations", &SearchSettings::MaxIterations, true},
    };
    for (const auto mode : {tmAutoDetect, tmGoToMaxIterations}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(mode));
            // Settings, host and run are made anew for each case, so a network found afterwards
            // was built by this very start.
            SearchSettings settings;
            settings.Population = "50";
            settings.TerminationMode = mode;
            settings.*c.Field = "abc";
            TRecordingHost host;
            TSearchRun run(settings, host);
            EXPECT_THROW(run.StartSearchClick(), EConvertError);
            EXPECT_FALSE(run.IsRunning());
            EXPECT_FALSE(run.IsHaltRequested());
            EXPECT_TRUE(host.Iterations.empty());
            EXPECT_EQ(host.Count("started"), c.Started ? 1 : 0);
            EXPECT_EQ(host.Count("ended"), c.Started ? 1 : 0);
            EXPECT_NE(run.Network(), nullptr);  // built before the read failed
        }
    }
}

TEST_F(SearchRun, SizesThatAreNoIntegerWarnAndStartNothing) {
    struct TCase {
        TNetworkKind Kind;
        const char *Population, *Width, *Height;
        const char* Warning;
    };
    // Each kind looks only at its own sizes: a fully connected network ignores the "x" in width
    // and height, a lattice ignores the population "12a". A wrong height is reported at the width
    // edit as well, with the same message.
    const TCase cases[] = {
        {nkFullyConnected, "12a", "100", "100", "EPopulation: Unexpected error: invalid population found"},
        {nkFullyConnected, "", "x", "x", "EPopulation: Unexpected error: invalid population found"},
        {nkLattice, "12a", "abc", "100", "ELWidth: Unexpected error: invalid width or height found"},
        {nkLattice, "12a", "20", "2 0", "ELWidth: Unexpected error: invalid width or height found"},
    };
    Settings.TerminationMode = tmGoToMaxIterations;
    Settings.MaxIterations = "2";
    Run.StartSearchClick();  // a first run, whose network must survive
    const TSDN* previous = Run.Network();
    ASSERT_NE(previous, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Warning);
        Host = TRecordingHost();
        Settings.NetworkKind = c.Kind;
        Settings.Population = c.Population;
        Settings.LatticeWidth = c.Width;
        Settings.LatticeHeight = c.Height;
        // An unchanged random state at the end shows that the refused start drew no numbers.
        const std::uint32_t seed = ProcessRandom().State();
        Run.StartSearchClick();
        EXPECT_EQ(Host.Warnings, std::vector<std::string>{c.Warning});
        EXPECT_TRUE(Host.Log.empty());
        // The same address as before: the network of the last good run is neither replaced nor
        // rebuilt.
        EXPECT_EQ(Run.Network(), previous);
        EXPECT_EQ(ProcessRandom().State(), seed);
    }
}

TEST_F(SearchRun, EmptySearchStringOrDocumentDoesNothing) {
    for (const bool emptySearch : {true, false}) {
        Host = TRecordingHost();
        (emptySearch ? Host.Search : Host.Memo).clear();
        const std::uint32_t seed = ProcessRandom().State();
        Run.StartSearchClick();
        // No run of this test gets as far as building a network, so there is none even after the
        // second case.
        EXPECT_EQ(Run.Network(), nullptr);
        EXPECT_TRUE(Host.Log.empty());
        EXPECT_TRUE(Host.Warnings.empty());
        EXPECT_EQ(ProcessRandom().State(), seed);
    }
}

TEST_F(SearchRun, SetUpBuildsTheNetworkFromTheSettings) {
    struct TCase {
        TNetworkKind Kind;
        TRecruitmentMode Recruitment;
        TContextMode Context;
        TTerminationMode Termination;
        bool Weak;
        TAgentClass Agents;
    };
    // The recruitment mode alone decides the agent class: passive diffusion gives Text, active
    // recruitment Tandem, combination Combination, whichever network they live in.
    const TCase cases[] = {
        {nkFullyConnected, rmPassiveDiffusion, cmNone, tmAutoDetect, false, TAgentClass::Text},
        {nkFullyConnected, rmActiveRecruitment, cmFree, tmDefineSteadyState, true, TAgentClass::Tandem},
        {nkLattice, rmCombination, cmSensitive, tmGoToMaxIterations, false, TAgentClass::Combination},
        {nkLattice, rmPassiveDiffusion, cmFree, tmRunContinuously, true, TAgentClass::Text},
    };
    for (const auto& c : cases) {
        SearchSettings settings;
        settings.NetworkKind = c.Kind;
        settings.Population = "37";
        settings.LatticeWidth = "7";
        settings.LatticeHeight = "3";
        settings.Radius = 4;
        settings.RecruitmentMode = c.Recruitment;
        settings.ContextMode = c.Context;
        settings.TerminationMode = c.Termination;
        settings.WeakHalting = c.Weak;
        settings.Threshold = "12";
        settings.NoiseTolerance = "-3";
        // A leading $ marks a hexadecimal number, so this is 5 x 16 = 80. The negative tolerance
        // above is likewise taken as it stands.
        settings.SteadyState = "$50";
        EXPECT_EQ(NetworkChoice(settings).Agents, c.Agents);
        EXPECT_EQ(NetworkChoice(settings).Network,
                  c.Kind == nkLattice ? TNetworkClass::LatticeSDN : TNetworkClass::SDN);

        TRecordingHost host;
        TSearchRun run(settings, host);
        // Set after the run object exists, so that the count of draws at the end covers
        // SetUpNetwork alone.
        ProcessRandom().SetState(1);
        ASSERT_TRUE(run.SetUpNetwork());
        const TSDN& net = *run.Network();
        // A lattice takes its population from its sides, 7 x 3 = 21, and not from the 37 in the
        // settings.
        const std::int32_t population = c.Kind == nkLattice ? 21 : 37;
        ASSERT_EQ(net.Population(), population);
        if (c.Kind == nkLattice) {
            const auto* lattice = dynamic_cast<const TLatticeSDN*>(&net);
            ASSERT_NE(lattice, nullptr);
            EXPECT_EQ(lattice->LatticeWidth, 7);
            EXPECT_EQ(lattice->LatticeHeight, 3);
            EXPECT_EQ(lattice->Radius, 4);
        }
        EXPECT_EQ(net.AgentClass(), c.Agents);
        for (std::int32_t i = 0; i < population; ++i) {
            EXPECT_EQ(net.AgentAt(i).ContextMode, c.Context);
            EXPECT_EQ(net.AgentAt(i).Model, &run.Model());
            EXPECT_EQ(net.AgentAt(i).SearchSpace, &run.Document());
        }
        EXPECT_EQ(net.AutoDetect, c.Termination == tmAutoDetect);
        EXPECT_EQ(net.WeakHalting, c.Weak);
        EXPECT_EQ(net.GetThreshold(), 12);
        EXPECT_EQ(net.GetTolerance(), -3);
        EXPECT_EQ(net.GetSteadyState(), 80);
        EXPECT_EQ(run.Document().Text, host.Memo);
        // One feature for each of the five characters of "brown".
        EXPECT_EQ(run.Model().FeatureCount(), 5);
        // The only draws of a run start are those of Reset.
        TRandomSource hand(1);
        // Two draws for each agent, 42 on the lattice and 74 otherwise. A second generator with
        // the same seed must reach the same state after that many; one draw more or less would
        // shift each later random choice of a run.
        for (std::int32_t i = 0; i < 2 * population; ++i) hand.Next();
        EXPECT_EQ(ProcessRandom().State(), hand.State());
    }
}

TEST_F(SearchRun, DisplayPreparationFollowsTheSwitches) {
    struct TCase {
        bool Lattice, Activity, Clusters;
        std::size_t MemoLength;
        std::vector<std::string> Prepared;
    };
    // The rows of the cluster image depend on the length of the text: 50 and 1999 characters both
    // give 20, 2500 give 26. The graph is cleared even when every switch is off.
    const TCase cases[] = {
        {false, false, false, 50, {"clear graph"}},
        {true, true, true, 50, {"agent image", "activity graph", "cluster image 20", "clear graph"}},
        {false, false, true, 2500, {"cluster image 26", "clear graph"}},
        {false, false, true, 1999, {"cluster image 20", "clear graph"}},
    };
    for (const auto& c : cases) {
        Host = TRecordingHost();
        Host.Lattice = c.Lattice;
        Host.Activity = c.Activity;
        Host.ClusterImage = c.Clusters;
        Host.Memo = std::string(c.MemoLength, 'b');
        // Overwrites the first five characters, so the text keeps its length and contains the
        // search string.
        Host.Memo.replace(0, 5, "brown");
        // Only the preparation is run, which is why no "started" follows in the log.
        ASSERT_TRUE(Run.PrepareRun());
        EXPECT_EQ(Host.Log, c.Prepared);
    }
}

// A second display (the command line's trace beside the window's images)
// is prepared by its own switches and sees every step, after the first.
TEST_F(SearchRun, EveryDisplayOfARunSeesEveryStepByItsOwnSwitches) {
    struct TSecondDisplay : TRunDisplay {
        // Points at the log of the first display, so that one list shows the order of calls across
        // both.
        std::vector<std::string>* Log = nullptr;
        bool ShowLattice() const override { return true; }
        bool ShowClusters() const override { return true; }
        void PrepareAgentImage(const TSDN&) override { Log->push_back("second: agent image"); }
        void PrepareClusterImage(std::int32_t rows) override {
            Log->push_back("second: cluster image " + std::to_string(rows));
        }
        void ClearActivityGraph() override { Log->push_back("second: clear graph"); }
        void IterationDone(const TSDN& network) override {
            Log->push_back("second: step " + std::to_string(network.Iteration));
        }
        void DrawAgents(const TSDN&) override { Log->push_back("second: agents"); }
        void DrawClusters(const TSDN&) override { Log->push_back("second: clusters"); }
    } second;
    second.Log = &Host.Log;
    // The display is used at each step, so it has to live at least until the run has ended.
    Run.AddDisplay(second);
    Settings.TerminationMode = tmGoToMaxIterations;
    Settings.MaxIterations = "2";
    Host.Activity = true;  // the first display keeps only its graph
    Run.StartSearchClick();
    // Preparation is finished for the first display before the second begins. In each step the
    // second is told of the iteration first and then asked to draw agents and clusters. The first
    // display's iterations are recorded in Host.Iterations instead, so they are missing here.
    const std::vector<std::string> expected = {
        "activity graph", "clear graph", "second: agent image", "second: cluster image 20", "second: clear graph",
        "started", "second: step 1", "second: agents", "second: clusters", "second: step 2", "second: agents",
        "second: clusters", "ended"};
    EXPECT_EQ(Host.Log, expected);
    EXPECT_EQ(Host.Iterations, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(Host.Points.size(), 2u);
    ExpectIdle();
}

TEST_F(SearchRun, EditedDocumentIsTakenOverAtTheNextDisplayStep) {
    Settings.TerminationMode = tmRunContinuously;
    const std::string original = Host.Memo;
    Host.OnEvents = [&] {
        if (Host.EventPasses == 2) {
            Host.Memo = "";  // "Clear search space"
            // Arrives in the events of pass 2. The run only notes the change, so iteration 3 still
            // works on the old text.
            Run.MemoChange();
        }
        if (Host.EventPasses == 8) Run.StartSearchClick();
    };
    Run.StartSearchClick();
    ExpectIdle();
    ASSERT_EQ(Host.TestedTexts.size(), 8u);
    // Iterations 1 to 3 test the original text; the take-over closes the
    // display step of iteration 3, so iteration 4 tests the new one.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Host.TestedTexts[i], original) << i;
    for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(Host.TestedTexts[i], "") << i;
    // Index 2 is iteration 3, the last on the old text. Agents active there show that the zeros
    // afterwards come from the emptied document.
    EXPECT_GT(Host.ActiveCounts[2], 0);
    for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(Host.ActiveCounts[i], 0) << "iteration " << i + 1;
    EXPECT_EQ(Run.Document().Text, "");
    EXPECT_EQ(Host.NoMatch, 1);  // nobody was active in the last iteration
}

TEST_F(SearchRun, ChangeWhileIdleLeavesNothingToTakeOver) {
    Settings.TerminationMode = tmRunContinuously;
    const std::string original = Host.Memo;
    Run.MemoChange();  // idle: ignored
    Host.OnEvents = [&] {
        // The host's text differs from the first pass on, yet the run does not look for that by
        // itself. Had the idle MemoChange been remembered, the edited text would be taken over
        // here and the last check would fail.
        Host.Memo = "edited, but no change event arrives";
        if (Host.EventPasses == 3) Run.StartSearchClick();
    };
    Run.StartSearchClick();
    EXPECT_EQ(Run.Document().Text, original);
}

TEST_F(SearchRun, SameSeedSameRun) {
    Settings.TerminationMode = tmGoToMaxIterations;
    ProcessRandom().SetState(77);
    Run.StartSearchClick();
    // Copied before Host is replaced, which would discard the records of the first run.
    const auto first = Host.ActiveCounts;
    const auto firstSelection = Host.Selections;
    const std::uint32_t finalSeed = ProcessRandom().State();
    Host = TRecordingHost();
    ProcessRandom().SetState(77);
    Run.StartSearchClick();
    EXPECT_EQ(Host.ActiveCounts, first);
    ASSERT_EQ(Host.Selections.size(), firstSelection.size());
    // Equal final states mean that both runs drew equally many numbers, so nothing left over from
    // the first run altered the second.
    EXPECT_EQ(ProcessRandom().State(), finalSeed);
}

TEST(MatchSelection, CoversTheMatchInsideTheText) {
    struct TCase {
        std::int32_t Hypothesis, SearchLength, TextLength, Start, Length;
    };
    // A match covers the characters from Hypothesis - 1 on, cut to the text. Hypothesis 0 with
    // length 3 spans -1 to 2, leaving 0 to 2, so length 2; 9 spans 8 to 11 in a text of 10, also
    // leaving 2. The extreme values would overflow 32 bits if 1 were subtracted or the length
    // added without care.
    const TCase cases[] = {
        {3, 3, 10, 2, 3},   {1, 3, 10, 0, 3},  {0, 3, 10, 0, 2},  {-1, 3, 10, 0, 1},
        {-2, 3, 10, 0, 0},  // 1 - n: nothing of the string inside
        {9, 3, 10, 8, 2},   // past the end: ends at the end
        {10, 3, 10, 9, 1},  {15, 3, 10, 10, 0}, {2, 3, 0, 0, 0},
        {INT32_MIN, 3, 10, 0, 0}, {INT32_MAX, 3, 10, 10, 0},
    };
    for (const auto& c : cases) {
        const TSelection s = MatchSelection(c.Hypothesis, c.SearchLength, c.TextLength);
        EXPECT_EQ(s.Start, c.Start) << "hypothesis " << c.Hypothesis;
        EXPECT_EQ(s.Length, c.Length) << "hypothesis " << c.Hypothesis;
    }
}

TEST(MatchSelection, ClusterShareDividesInExtendedPrecision) {
    // The figures are chosen so that the path matters: dividing in long double and then rounding
    // to double gives another last bit than dividing in double at once.
    EXPECT_EQ(ClusterPercent(1945, 2051), static_cast<double>(194500.0L / 2051.0L));
    // Where long double is no wider than double, both divisions agree and the inequality could not
    // hold.
    if constexpr (sizeof(long double) > sizeof(double)) {
        EXPECT_NE(ClusterPercent(1945, 2051), 194500.0 / 2051.0);
    }
    EXPECT_EQ(ClusterPercent(0, 7), 0.0);
    EXPECT_EQ(ClusterPercent(150, 150), 100.0);
}

}  // namespace
