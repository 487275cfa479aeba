// The options window: its controls, the page rules, the exit checks, the
// radius label and the generate-and-copy command.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

#include "options/ExperimentDriver.h"
#include "options/Stats.h"
#include "tests/options/OptionsTestSupport.h"

namespace lexidrift {
namespace {

using testing::TRecordingMainWindow;
using testing::TScriptedDialogs;

// Drives an options window through its real Qt controls, with message boxes and the main window
// replaced by the two recording doubles of the support header. The tests find controls by object
// name, click them or set their text, and then compare the settings record, enabled flags, focus
// or the boxes in Dialogs.Shown. googletest builds a new fixture for each test, so nothing carries
// over between tests, but table rows inside one test mostly share the same Form, which makes row
// order and the resets between rows matter. Tests that depend on the focus must call ShowActive
// first.
class StatsFormTest : public ::testing::Test {
protected:
    // Both doubles are connected before a test body runs, so a box raised by a click lands in
    // Dialogs.Shown instead of waiting for a user.
    StatsFormTest() {
        Form.SetDialogs(&Dialogs);
        Form.SetMainWindow(&Main);
    }
    // Looks the control up by object name among all descendants, hidden pages included. A failed
    // lookup is reported with EXPECT, because ASSERT cannot be used in a function that returns a
    // value; the logged name tells which lookup returned null.
    QWidget* W(const char* name) {
        auto* widget = Form.findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* E(TSettingEdit edit) { return Form.Edit(edit); }
    // Qt gives hasFocus() and shortcuts their effect only in the active window, so the wait must
    // succeed before keys are sent or the focus is moved. The ASSERT leaves this helper only; the
    // calling test goes on after a failure.
    void ShowActive() {
        Form.show();
        QApplication::setActiveWindow(&Form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }
    void Click(const char* name) { ClickOn(Form, name); }
    // Takes the form as a parameter so that the page rule cases can use it on windows of their
    // own. click() works on a button of a hidden page but does nothing on a disabled one, so a
    // test must first choose a state in which the button is enabled.
    static void ClickOn(TStatsForm& form, const char* name) {
        auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // The doubles are declared before Form, so they are built first and destroyed last. The form
    // holds pointers to them, and this order keeps those pointers valid through its destructor.
    TScriptedDialogs Dialogs;
    TRecordingMainWindow Main;
    TStatsForm Form;
};

// ---- controls ---------------------------------------------------------------

TEST_F(StatsFormTest, ControlsCarryTheirCaptionsHintsAndTooltips) {
    // Tip says whether the tooltip repeats the hint. With false the tooltip must be empty even if
    // there is a hint, as for Label8, so a row with Tip set to true also needs a Hint.
    struct Row {
        const char* Name;
        const char* Caption;  // nullptr: no caption to compare
        const char* Hint;     // nullptr: none
        bool Tip;
    };
    // Texts are compared character for character, so the ampersand that marks the access key,
    // doubled spaces and the spelling all have to match the form.
    const Row rows[] = {
        {"CAverageOnly", "Average Activity", "Averages agent activity over several iterations.", true},
        {"CModelInstantiation", "Model Instantiation", "Varies the model instantiation", true},
        {"Label6", "&Maximum Iterations to test to", "For evry search this number of iterations is tested to", true},
        {"BDrawGraph", "Draw Me a &Graph!", "Creates a graph of the currently selected parameters", true},
        {"Label18", "&Population", nullptr, false},
        {"EPopulation", nullptr, "Sets the population of agents in the network", false},
        {"CContextSensitive", "Context Sensitive",
         "Active agents become inactive if they randomly select another active agent with the same mapping.", true},
        {"CSetRadius", nullptr,
         "Sets the maximum distance at which agents can communicate in a (2n+1)X(2n+1) square", true},
        {"CGenDocument", "Generate Search Space",
         "If checked then a random search space will be created with the parameters below.  If not the current "
         "document is used.",
         true},
        {"Label8", "Search Space Size", "Number of characters in the text search space", false},
        {"Label9", "Target Length", "Size of the substring to search for", true},
        {"ENoiseFreq", nullptr, "The amount of search space covered by distractors.", false},
        {"BCreateAndCopy", "&Generate and copy to main window",
         "Generates a random search space with the above parameters and copies it to the main window.", false},
        {"BContinuous", "Run Continuously", "Runs search continuously - Halt button must be pressed to stop.", true},
        {"Label12", "&Steady State %", nullptr, false},
        {"Edit1", nullptr, "Maximum number of iterations before search is terminated.", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        QWidget* control = W(row.Name);
        if (row.Caption) {
            // Labels and buttons keep their caption in different classes, so both casts are tried
            // and at most one succeeds. For another type of control the caption stays empty; such
            // rows carry nullptr and skip the comparison.
            QString caption;
            if (auto* label = qobject_cast<QLabel*>(control)) caption = label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(control)) caption = button->text();
            EXPECT_EQ(caption.toStdString(), row.Caption);
        }
        // A control without the property yields an empty string here, so "no hint" and "empty
        // hint" count as the same.
        EXPECT_EQ(control->property("hint").toString().toStdString(), row.Hint ? row.Hint : "");
        EXPECT_EQ(control->toolTip().toStdString(), row.Tip ? row.Hint : "");
    }
    EXPECT_EQ(Form.windowTitle().toStdString(), "Search Options");
    QStringList tabs;
    for (int i = 0; i < Form.PageControl->count(); ++i) tabs << Form.PageControl->tabText(i);
    EXPECT_EQ(tabs.join(QLatin1Char('|')).toStdString(), "Statistics|Network|Search Space|Termination");
    // The window opens on the second tab, Network. Tests that put the focus into EPopulation
    // without choosing a page first depend on this.
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.PNetwork);
    // A label's access key leads to its edit.
    EXPECT_EQ(static_cast<QLabel*>(W("Label7"))->buddy(), E(TSettingEdit::ETrials));
    EXPECT_EQ(static_cast<QLabel*>(W("Label13"))->buddy(), E(TSettingEdit::ENTolerance));
}

// First the untouched edits are compared with a default record, then one change of each sort is
// made and read back from Form.Settings() without leaving a control or confirming anything.
TEST_F(StatsFormTest, EveryChangeGoesIntoTheRecordAtOnce) {
    const SearchSettings defaults;
    for (int i = 0; i < SettingEditCount; ++i) {
        const auto edit = static_cast<TSettingEdit>(i);
        EXPECT_EQ(E(edit)->text().toStdString(), SettingText(defaults, edit)) << SettingEditName(edit);
    }
    // The record keeps the edit's raw text, so even "1x", which is no number, arrives unchanged.
    // Range and number checks belong to leaving the edit, not to changing it.
    E(TSettingEdit::ETrials)->setText("1x");
    EXPECT_EQ(Form.Settings().Trials, "1x");
    Click("CLatticeNetwork");
    Click("CCombination");
    Click("CContextFree");
    // Has to come before BContinuous: the halting buttons are disabled in that mode, and a click
    // on a disabled button would change nothing.
    Click("CWeakHalting");
    Click("BContinuous");
    Click("CModelSize");
    // The box starts ticked, so this single click unticks it and GenerateSearchSpace is expected
    // to be false below.
    Click("CGenDocument");
    Form.CSetRadius->setValue(7);
    const SearchSettings& s = Form.Settings();
    EXPECT_EQ(s.NetworkKind, nkLattice);
    EXPECT_EQ(s.RecruitmentMode, rmCombination);
    EXPECT_EQ(s.ContextMode, cmFree);
    EXPECT_EQ(s.TerminationMode, tmRunContinuously);
    EXPECT_TRUE(s.WeakHalting);
    EXPECT_EQ(s.ParameterToVary, pvModelSize);
    EXPECT_FALSE(s.GenerateSearchSpace);
    EXPECT_EQ(s.Radius, 7);
}

// ---- keyboard and assistive tools ------------------------------------------------

QString AccessibleText(QWidget* control, QAccessible::Text kind) {
    // Qt may have no interface for a widget; an empty string then makes the comparison fail
    // instead of crashing. The interface belongs to Qt's own cache and must not be deleted here.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(kind) : QString();
}

// What a screen reader announces for each control that takes the focus, page
// by page in the order Tab visits them: the caption, or the text of the
// label beside it; the hint as the description (a label's hint where the
// control has none). The names and hints are those of the window's design.
TEST_F(StatsFormTest, EveryControlIsNamedDescribedAndVisitedInReadingOrder) {
    // Announced is the caption without its access key mark: "&Population" on Label18 is announced
    // for EPopulation as "Population".
    struct Row {
        const char* Name;
        const char* Announced;
        const char* Description;
    };
    struct Page {
        QWidget* Widget;
        std::vector<Row> Rows;
    };
    // The rows of a page are listed in tab order, since the names are compared as a sequence.
    // Controls that are disabled at the start, such as ELWidth and ESteadyState, are listed too,
    // because the walk below looks at the focus policy and not at the enabled state.
    const std::vector<Page> pages = {
        {Form.PStatistics,
         {{"CAverageOnly", "Average Activity", "Averages agent activity over several iterations."},
          {"CAgentPop", "Agent Population", "Varies the agent population"},
          {"CSearchSize", "Search Space", "Varies the size of the search space."},
          {"CModelSize", "Model Size", "Varies the model size"},
          {"CModelInstantiation", "Model Instantiation", "Varies the model instantiation"},
          {"EMaxIterations", "Maximum Iterations to test to", "For evry search this number of iterations is tested to"},
          {"ETrials", "Trials to average over",
           "Defines the number of searches over which to average convergence results"},
          {"BDrawGraph", "Draw Me a Graph!", "Creates a graph of the currently selected parameters"}}},
        {Form.PNetwork,
         {{"CFullNetwork", "Fully Connected",
           "Creates a fully interconnected SDN - each agent can communicate with all others."},
          {"EPopulation", "Population", "Sets the population of agents in the network"},
          {"CNoContext", "None", "Active agents do not check other agents."},
          {"CContextFree", "Context Free",
           "Active agents become inactive if they randomly select another active agent."},
          {"CContextSensitive", "Context Sensitive",
           "Active agents become inactive if they randomly select another active agent with the same mapping."},
          {"CDiffusion", "Passive Diffusion",
           "Normal diffusion operation: inactive agents contact other agents and hypotheses are passed if the "
           "contacted agents are active"},
          {"CRecruitment", "Active Recruitment",
           "Active recruitment: active agents contact other agents and force their hypothesis on inactive agents"},
          {"CCombination", "Combination", "Both diffusion and recruitment mechanisms working simultaneously"},
          {"CLatticeNetwork", "Lattice",
           "Creates a lattice SDN - each agent may only communicate with adjacent agents in the grid."},
          {"ELWidth", "Width", "Allows width of agent lattice to be set"},
          {"ELHeight", "Height", "Allows height of agent lattice to be set"},
          {"CSetRadius", "Diffusion Radius",
           "Sets the maximum distance at which agents can communicate in a (2n+1)X(2n+1) square"}}},
        {Form.PDocuments,
         {{"CGenDocument", "Generate Search Space",
           "If checked then a random search space will be created with the parameters below.  If not the current "
           "document is used."},
          {"ESearchSpace", "Search Space Size", "Number of characters in the text search space"},
          {"EModelSize", "Target Length", "Size of the substring to search for"},
          {"EModelInstantiation", "Optimal Match",
           "How closely the best fit of the model appears in the search space."},
          {"ENoiseLevel", "Match of distractors", "The similarity of each distractor to the model"},
          {"ENoiseFreq", "Distractors in search space", "The amount of search space covered by distractors."},
          {"BCreateAndCopy", "Generate and copy to main window",
           "Generates a random search space with the above parameters and copies it to the main window."}}},
        {Form.PTermination,
         {{"CAutoDetect", "Autodetect SS", "Uses a moving average to detect steady state"},
          {"CManual", "Define Steady State", "Allows the expected steady state to be defined"},
          {"CUseMax", "Go To Max Iterations",
           "Ignores termination criteria and simply stops after a certain number of iterations have elapsed."},
          {"BContinuous", "Run Continuously", "Runs search continuously - Halt button must be pressed to stop."},
          {"CStrongHalting", "Strong Halting", "Uses maximal cluster activity to detect termination"},
          {"CWeakHalting", "Weak Halting", "Uses total agent activity to detect termination"},
          {"EThresh", "Threshold %", "Threshold that agent activity must exceed before termination criteria is applied"},
          {"ENTolerance", "Noise Tolerance %", "Tolerance to noise that steady state criteria uses."},
          {"ESteadyState", "Steady State %", "Predicted steady state."},
          {"Edit1", "Maximum Iterations", "Maximum number of iterations before search is terminated."}}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.Widget->objectName().toStdString());
        EXPECT_EQ(AccessibleText(page.Widget, QAccessible::Name), Form.PageControl->tabText(Form.PageControl->indexOf(page.Widget)));
        // The page's controls in the order of the focus chain.
        std::vector<std::string> visited;
        // The focus chain is a ring through the whole window, so the walk starts at the page and
        // ends when it comes round to it again. Controls of other pages and those that Tab does
        // not stop at, such as labels, are filtered out on the way.
        for (QWidget* w = page.Widget->nextInFocusChain(); w != page.Widget; w = w->nextInFocusChain())
            if (page.Widget->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
                visited.push_back(w->objectName().toStdString());
        std::vector<std::string> expected;
        for (const Row& row : page.Rows) expected.push_back(row.Name);
        // Comparing whole lists catches a wrong order as well as a focusable control that was
        // added to the page without a row above.
        EXPECT_EQ(visited, expected);
        for (const Row& row : page.Rows) {
            SCOPED_TRACE(row.Name);
            QWidget* control = W(row.Name);
            EXPECT_EQ(AccessibleText(control, QAccessible::Name).toStdString(), row.Announced);
            EXPECT_EQ(AccessibleText(control, QAccessible::Description).toStdString(), row.Description);
        }
    }
}

// Alt and a label's letter moves the focus to the label's control, and only
// while that page is shown; a button's letter clicks it.
TEST_F(StatsFormTest, AccessKeysReachTheirControlsOnTheShownPageOnly) {
    // Before runs after the common reset and brings the form into the state in which the target
    // control is enabled; rows without it test the reset state itself.
    struct Case {
        QWidget* Page;
        Qt::Key Key;
        const char* Lands;  // nullptr: the focus stays where it was
        std::function<void()> Before = nullptr;
    };
    // The same letter is tried in different situations: Alt+T leads to ETrials on the statistics
    // page, to EThresh on the termination page and nowhere on the network page. Alt+S reaches
    // ESteadyState only in the row that clicks CManual first.
    const std::vector<Case> cases = {
        {Form.PStatistics, Qt::Key_M, "EMaxIterations"},
        {Form.PStatistics, Qt::Key_T, "ETrials"},
        {Form.PNetwork, Qt::Key_P, "EPopulation"},
        {Form.PNetwork, Qt::Key_W, "ELWidth", [this] { Click("CLatticeNetwork"); }},
        {Form.PNetwork, Qt::Key_H, "ELHeight", [this] { Click("CLatticeNetwork"); }},
        {Form.PTermination, Qt::Key_T, "EThresh"},
        {Form.PTermination, Qt::Key_N, "ENTolerance"},
        {Form.PTermination, Qt::Key_S, "ESteadyState", [this] { Click("CManual"); }},
        // Letters of hidden pages, and of controls their page rule disables.
        {Form.PTermination, Qt::Key_M, nullptr},
        {Form.PTermination, Qt::Key_P, nullptr},
        {Form.PTermination, Qt::Key_S, nullptr},
        {Form.PNetwork, Qt::Key_T, nullptr},
        {Form.PNetwork, Qt::Key_W, nullptr},
        {Form.PDocuments, Qt::Key_M, nullptr},
    };
    ShowActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Page->objectName().toStdString() + " Alt+" + QKeySequence(c.Key).toString().toStdString());
        // Undoes what the previous row chose. Without it the later Alt+W row, which expects no
        // effect, would still find ELWidth enabled by the lattice row.
        Click("CFullNetwork");
        Click("CAutoDetect");
        if (c.Before) c.Before();
        Form.PageControl->setCurrentWidget(c.Page);
        // A tab widget passes the focus on to its tab bar, so a key without effect leaves it on
        // "qt_tabwidget_tabbar", the object name Qt gives that bar. Starting from there also tells
        // a real move from a focus left over by the previous row.
        Form.PageControl->setFocus();
        QTest::keyClick(&Form, c.Key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.Lands ? c.Lands : "qt_tabwidget_tabbar");
    }
    // Moving through the edits also ran their exit checks; with the default texts none of them may
    // raise a box.
    EXPECT_TRUE(Dialogs.Shown.empty());
    // The generate button's letter on its page: the main window gets a document.
    Form.PageControl->setCurrentWidget(Form.PDocuments);
    QTest::keyClick(&Form, Qt::Key_G, Qt::AltModifier);
    // A button's access key clicks it with a short press that it shows.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Main.Document.empty(); }, 5000));
    // 500 characters is the search space size of the untouched settings, the same size the
    // generate test below expects.
    EXPECT_EQ(Main.Document.size(), 500u);
    // The graph button has the same shortcut, Alt+G, but sits on the statistics page. The document
    // that arrived above shows that the key went to the button of the shown page.
    EXPECT_EQ(Form.BDrawGraph->shortcut(), QKeySequence(Qt::ALT | Qt::Key_G));
}

// Each of the independent radio groups keeps exactly one choice, also when
// the chosen button is clicked again (by the mouse or the space bar).
TEST_F(StatsFormTest, ClickingTheChosenRadioButtonKeepsItChosen) {
    // These names must all belong to radio buttons, as they are cast to QRadioButton below;
    // BContinuous is one despite its different prefix.
    const std::vector<std::vector<const char*>> groups = {
        {"CFullNetwork", "CLatticeNetwork"},
        {"CNoContext", "CContextFree", "CContextSensitive"},
        {"CDiffusion", "CRecruitment", "CCombination"},
        {"CStrongHalting", "CWeakHalting"},  // before a mode that disables them
        {"CAutoDetect", "CManual", "CUseMax", "BContinuous"},
        {"CAverageOnly", "CAgentPop", "CSearchSize", "CModelSize", "CModelInstantiation"},
    };
    for (const auto& group : groups) {
        for (const char* chosen : group) {
            SCOPED_TRACE(chosen);
            Click(chosen);
            Click(chosen);
            // All groups are counted after each pair of clicks, not just the clicked one. Qt makes
            // radio buttons under one parent exclude each other by default, so a click that also
            // cleared a neighbouring group on the same page would show up here as a count of 0.
            for (const auto& other : groups)
                EXPECT_EQ(std::count_if(other.begin(), other.end(),
                                        [this](const char* name) {
                                            return static_cast<QRadioButton*>(W(name))->isChecked();
                                        }),
                          1)
                    << other.front();
            EXPECT_TRUE(static_cast<QRadioButton*>(W(chosen))->isChecked());
        }
    }
    // The last name of a group stays chosen when the loops end, hence the lattice and the model
    // instantiation here. Reordering the names above changes these two expectations.
    EXPECT_EQ(Form.Settings().NetworkKind, nkLattice);
    EXPECT_EQ(Form.Settings().ParameterToVary, pvModelInstantiation);
}

// Every radio button puts its own choice into the record: the buttons by
// their captions' meaning, the record's fields as the engine reads them.
TEST_F(StatsFormTest, EveryRadioButtonSetsItsChoiceInTheRecord) {
    using S = const SearchSettings&;
    // CLatticeNetwork comes before CFullNetwork because the form starts fully connected: the
    // lattice check then needs a real change, and the next one proves the way back. Keep a
    // starting choice behind the others of its group for the same reason.
    const std::vector<std::pair<const char*, std::function<bool(S)>>> buttons = {
        {"CLatticeNetwork", [](S s) { return s.NetworkKind == nkLattice; }},
        {"CFullNetwork", [](S s) { return s.NetworkKind == nkFullyConnected; }},
        {"CContextFree", [](S s) { return s.ContextMode == cmFree; }},
        {"CContextSensitive", [](S s) { return s.ContextMode == cmSensitive; }},
        {"CNoContext", [](S s) { return s.ContextMode == cmNone; }},
        {"CRecruitment", [](S s) { return s.RecruitmentMode == rmActiveRecruitment; }},
        {"CCombination", [](S s) { return s.RecruitmentMode == rmCombination; }},
        {"CDiffusion", [](S s) { return s.RecruitmentMode == rmPassiveDiffusion; }},
        {"CWeakHalting", [](S s) { return s.WeakHalting; }},
        {"CStrongHalting", [](S s) { return !s.WeakHalting; }},
        {"CManual", [](S s) { return s.TerminationMode == tmDefineSteadyState; }},
        {"CUseMax", [](S s) { return s.TerminationMode == tmGoToMaxIterations; }},
        {"BContinuous", [](S s) { return s.TerminationMode == tmRunContinuously; }},
        {"CAutoDetect", [](S s) { return s.TerminationMode == tmAutoDetect; }},
        {"CAgentPop", [](S s) { return s.ParameterToVary == pvAgentPopulation; }},
        {"CSearchSize", [](S s) { return s.ParameterToVary == pvSearchSpaceSize; }},
        {"CModelSize", [](S s) { return s.ParameterToVary == pvModelSize; }},
        {"CModelInstantiation", [](S s) { return s.ParameterToVary == pvModelInstantiation; }},
        {"CAverageOnly", [](S s) { return s.ParameterToVary == pvAverageActivity; }},
    };
    for (const auto& [name, holds] : buttons) {
        SCOPED_TRACE(name);
        // The halting buttons are enabled only with a stop rule that uses them.
        if (std::string(name).find("Halting") != std::string::npos) Click("CAutoDetect");
        Click(name);
        EXPECT_TRUE(holds(Form.Settings()));
    }
}

// ---- page rules ---------------------------------------------------------------

TEST_F(StatsFormTest, PageRulesFollowTheChoices) {
    using Expect = std::map<std::string, bool>;
    // Act performs the user's steps on a new form; Enabled lists the controls whose state matters
    // for the case. Controls not named there are not checked.
    struct Case {
        const char* What;
        std::function<void(TStatsForm&)> Act;
        Expect Enabled;
    };
    // Names that start with "Label" are listed beside the edits because a caption is enabled and
    // disabled separately from its edit.
    const Expect lattice = {{"EPopulation", false}, {"Label18", false}, {"Label14", true}, {"Label15", true},
                            {"Label16", true},      {"Label17", true},  {"ELWidth", true}, {"ELHeight", true},
                            {"CSetRadius", true},   {"LCommRadius", true}};
    // The fully connected state is the exact opposite for these ten controls, so it is derived by
    // flipping each flag: EPopulation goes from false to true, ELWidth from true to false. A
    // control that keeps its state in both networks must not be added to the map.
    Expect full = lattice;
    for (auto& [name, on] : full) on = !on;
    const std::vector<Case> cases = {
        {"first showing", [](TStatsForm& f) { f.show(); }, full},
        {"lattice", [](TStatsForm& f) { f.show(); ClickOn(f, "CLatticeNetwork"); }, lattice},
        {"lattice and back",
         [](TStatsForm& f) {
             f.show();
             ClickOn(f, "CLatticeNetwork");
             ClickOn(f, "CFullNetwork");
         },
         full},
        {"go to max iterations",
         [](TStatsForm& f) {
             f.show();
             f.PageControl->setCurrentWidget(f.PTermination);
             ClickOn(f, "CUseMax");
         },
         {{"Label20", true}, {"Edit1", true}, {"Label2", false}, {"EThresh", false}, {"Label13", false},
          {"ENTolerance", false}, {"Label12", false}, {"ESteadyState", false}, {"CStrongHalting", false},
          {"CWeakHalting", false}, {"Label9", true}, {"Label11", true}}},
        {"go to max iterations, then the network page",
         [](TStatsForm& f) {
             // Same choice as in the case before, then a page change. Showing the network page
             // applies its own rule, which turns Label9 and Label11 off, while EThresh and Edit1
             // keep what the termination choice gave them. The result therefore depends on the
             // page shown last, not just on the choices.
             f.show();
             f.PageControl->setCurrentWidget(f.PTermination);
             ClickOn(f, "CUseMax");
             f.PageControl->setCurrentWidget(f.PNetwork);
         },
         {{"Label9", false}, {"Label11", false}, {"EThresh", false}, {"Edit1", true}}},
        {"define steady state",
         [](TStatsForm& f) {
             f.show();
             f.PageControl->setCurrentWidget(f.PTermination);
             ClickOn(f, "CManual");
         },
         {{"Label12", true}, {"ESteadyState", true}, {"EThresh", true}, {"CWeakHalting", true}, {"Edit1", false}}},
        {"define steady state, then autodetect",
         [](TStatsForm& f) {
             f.show();
             f.PageControl->setCurrentWidget(f.PTermination);
             ClickOn(f, "CManual");
             ClickOn(f, "CAutoDetect");
         },
         {{"Label12", false}, {"ESteadyState", false}, {"Label2", true}, {"Label20", false}}},
        {"generate search space unticked",
         [](TStatsForm& f) {
             // The statistics page is shown last so that its rule runs with the box unticked. It
             // disables the three parameters that need a generated search space; the average and
             // the agent population can still be varied with the current document.
             f.show();
             f.PageControl->setCurrentWidget(f.PDocuments);
             ClickOn(f, "CGenDocument");
             f.PageControl->setCurrentWidget(f.PStatistics);
         },
         {{"DocPanel", false}, {"ESearchSpace", false}, {"EModelSize", false}, {"EModelInstantiation", false},
          {"ENoiseLevel", false}, {"ENoiseFreq", false}, {"BCreateAndCopy", false}, {"Label9", false},
          {"CGenDocument", true}, {"CSearchSize", false}, {"CModelSize", false}, {"CModelInstantiation", false},
          {"CAverageOnly", true}, {"CAgentPop", true}}},
        {"after a continuous run the network rule decides",
         [](TStatsForm& f) {
             // This form is not shown; the calls follow the course of a run instead.
             // EnableAll(false) and EnableAll(true) overwrite the flags set by the clicks, and
             // RefreshPages then applies the rules again. EThresh and ENTolerance are expected to
             // stay enabled from the second call, although Label2 and Label13 are disabled again.
             ClickOn(f, "BContinuous");
             ClickOn(f, "CGenDocument");
             f.EnableAll(false);
             f.EnableAll(true);
             f.RefreshPages();
         },
         {{"EThresh", true}, {"ENTolerance", true}, {"Label2", false}, {"Label13", false},
          {"CStrongHalting", false}, {"CWeakHalting", false}, {"Label9", true}, {"EModelSize", false},
          {"DocPanel", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TStatsForm form;  // a fresh window for every case
        // Only the dialogs are connected, as none of the cases copies a document to the main
        // window.
        form.SetDialogs(&Dialogs);
        c.Act(form);
        for (const auto& [name, on] : c.Enabled) {
            auto* control = form.findChild<QWidget*>(QString::fromStdString(name));
            ASSERT_NE(control, nullptr) << name;
            // Compares the control's own flag. isEnabled() would also be false whenever a parent
            // is disabled and could not tell which of the two the rule had set.
            EXPECT_EQ(OwnEnabled(control), on) << name;
        }
    }
}

// Disabling a radio button must not clear its choice: the record would otherwise lose the
// parameter the user picked before unticking the box.
TEST_F(StatsFormTest, ChosenParameterStaysChosenWhenDisabled) {
    Click("CModelInstantiation");
    Click("CGenDocument");
    // Applies the statistics page's rule directly, since the window is not shown in this test and
    // no page change would trigger it.
    Form.PStatisticsShow();
    EXPECT_FALSE(Form.CModelInstantiation->isEnabled());
    EXPECT_TRUE(Form.CModelInstantiation->isChecked());
    EXPECT_EQ(Form.Settings().ParameterToVary, pvModelInstantiation);
}

TEST_F(StatsFormTest, RunDisablesTheWholeWindowAndRefreshRestoresTheRules) {
    Form.EnableAll(false);
    // findChildren without a name returns all descendants, including widgets Qt creates itself, so
    // a control added later is covered without a change here.
    for (QWidget* control : Form.findChildren<QWidget*>()) EXPECT_FALSE(control->isEnabled());
    EXPECT_FALSE(Form.PageControl->tabBar()->isEnabled());
    Form.EnableAll(true);
    EXPECT_TRUE(OwnEnabled(E(TSettingEdit::ESteadyState)));  // the tree enables everything
    // Must follow EnableAll(true), which enables controls regardless of the choices. In the
    // reverse order the steady state, Edit1 and the lattice width would stay editable although the
    // current choices do not use them.
    Form.RefreshPages();
    EXPECT_FALSE(OwnEnabled(E(TSettingEdit::ESteadyState)));
    EXPECT_FALSE(OwnEnabled(E(TSettingEdit::Edit1)));
    EXPECT_FALSE(OwnEnabled(E(TSettingEdit::ELWidth)));
    // isEnabled() is used on purpose here: it is true only if the page, the tab widget and the
    // window around the edit are enabled again as well.
    EXPECT_TRUE(E(TSettingEdit::EPopulation)->isEnabled());
}

// ---- errors escaping a handler ---------------------------------------------------

// An error of any kind that escapes a handler is shown in an error box and
// never reaches the event loop (where one that is no std::exception would
// end the application).
TEST_F(StatsFormTest, AnErrorOfAnyKindEscapingAHandlerIsShown) {
    // Only Warning is replaced. Error still comes from the scripted class and records its text, so
    // what the form reports after the throw can be read from Shown.
    struct TThrowingDialogs : TScriptedDialogs {
        std::function<void()> Throw;
        void Warning(QWidget*, const std::string&) override { Throw(); }
    };
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        const char* Shown;
    };
    // A standard exception is reported with its what() text. The other two carry no text that a
    // general handler could read, so a fixed message stands in for it.
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("box failed"); }, "error: box failed"},
        {"an int", [] { throw 42; }, "error: Unexpected error"},
        {"a string literal", [] { throw "literal"; }, "error: Unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TThrowingDialogs dialogs;
        dialogs.Throw = c.Throw;
        Form.SetDialogs(&dialogs);
        E(TSettingEdit::EPopulation)->setText("0");  // out of range: the check warns
        // EditExit is called directly, without moving the focus, so that an exception passing
        // through it would reach this line and fail the test.
        EXPECT_NO_THROW(Form.EditExit(TSettingEdit::EPopulation));
        // Exactly one entry is expected: the throwing Warning adds none of its own, and the error
        // is reported once.
        EXPECT_EQ(dialogs.Shown, std::vector<std::string>{c.Shown});
    }
    // The form still points to the last loop's local dialogs, which are gone by now, so the
    // fixture's own are connected again.
    Form.SetDialogs(&Dialogs);
}

// ---- exit checks ----------------------------------------------------------------

TEST_F(StatsFormTest, LeavingAnEditRunsItsCheck) {
    struct Case {
        TSettingEdit Edit;
        const char* Text;
        const char* Warning;  // nullptr: accepted
    };
    const char* popInt = "warning: Error: this value should be an integer between the limits of 1 and 32768";
    const char* realRange = "warning: Error: this value should lie between 0 and 1.";
    // Two kinds of failure have different messages. "12a", an empty text and "100 " with its
    // trailing space do not convert; "0" converts but lies outside the limits, as does "1e1",
    // which is 10. A leading space is accepted, and so is "$FA", hexadecimal for 250. ENTolerance
    // accepts "abc" because leaving it runs no such check.
    const Case cases[] = {
        {TSettingEdit::EPopulation, "0", "warning: Error: this value should lie between 1 and 32768."},
        {TSettingEdit::EPopulation, "", popInt},
        {TSettingEdit::EPopulation, "12a", popInt},
        {TSettingEdit::EPopulation, "100 ", popInt},
        {TSettingEdit::EPopulation, " 250", nullptr},
        {TSettingEdit::EPopulation, "$FA", nullptr},
        {TSettingEdit::EModelSize, "1001", "warning: Error: this value should lie between 1 and 1000."},
        {TSettingEdit::ETrials, "10000", nullptr},
        {TSettingEdit::ESearchSpace, "50001", "warning: Error: this value should lie between 1 and 50000."},
        {TSettingEdit::EModelInstantiation, "1", nullptr},
        {TSettingEdit::EModelInstantiation, "1.0", nullptr},
        {TSettingEdit::EModelInstantiation, "0", nullptr},
        {TSettingEdit::EModelInstantiation, "1.5", realRange},
        {TSettingEdit::EModelInstantiation, "1e1", realRange},
        {TSettingEdit::EModelInstantiation, "abc",
         "warning: Error: this value should be a real value between the limits of 0 and 1"},
        {TSettingEdit::ENoiseFreq, "-0.1", realRange},
        {TSettingEdit::ENTolerance, "abc", nullptr},
        {TSettingEdit::EMaxIterations, "1001", "warning: Error: this value should lie between 1 and 1000."},
        {TSettingEdit::Edit1, "2000", "warning: Error: this value should lie between 1 and 1000."},
    };
    ShowActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SettingEditName(c.Edit)) + " '" + c.Text + "'");
        Dialogs.Shown.clear();
        QLineEdit* edit = E(c.Edit);
        // This mode stays chosen for the rows that follow and disables ENTolerance among others,
        // so the Edit1 row has to stay behind the ENTolerance row.
        if (c.Edit == TSettingEdit::Edit1) Click("CUseMax");  // enabled only for a fixed count
        // An edit on a hidden page cannot take the focus, so the page that contains it is brought
        // to the front first.
        for (QWidget* page : {Form.PStatistics, Form.PNetwork, Form.PDocuments, Form.PTermination})
            if (page->isAncestorOf(edit)) Form.PageControl->setCurrentWidget(page);
        edit->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        edit->setText(QString::fromUtf8(c.Text));
        EXPECT_TRUE(Dialogs.Shown.empty()) << "checked before the edit was left";
        // Leave the edit for the page's first other focusable control.
        edit->nextInFocusChain()->setFocus(Qt::TabFocusReason);
        if (c.Warning) {
            ASSERT_EQ(Dialogs.Shown.size(), 1u);
            EXPECT_EQ(Dialogs.Shown[0], c.Warning);
            // No events are processed in between, so both the warning and the return of the focus
            // have to happen within the setFocus call above.
            EXPECT_TRUE(edit->hasFocus()) << "focus not back in the edit";
        } else {
            // googletest evaluates the streamed text only when the check fails, so Shown[0] is not
            // read while the list is empty.
            EXPECT_TRUE(Dialogs.Shown.empty()) << Dialogs.Shown[0];
        }
        // The check only warns. A rejected text stays in the edit, and the record holds the same
        // text, so code that reads the record cannot assume a valid number.
        EXPECT_EQ(edit->text().toStdString(), c.Text);
        EXPECT_EQ(SettingText(Form.Settings(), c.Edit), c.Text);
        // Put a good value back, so that the next case starts clean.
        edit->setFocus(Qt::MouseFocusReason);
        // With a bad text left in place, the page change of the next row would run the check again
        // and put a box into the list that row has just cleared.
        edit->setText(QString::fromStdString(SettingText(SearchSettings{}, c.Edit)));
        Form.BDrawGraph->setFocus(Qt::TabFocusReason);
    }
}

TEST_F(StatsFormTest, ThresholdAndSteadyStateKeepTheirOrder) {
    ShowActive();
    Form.PageControl->setCurrentWidget(Form.PTermination);
    Click("CManual");
    QLineEdit* threshold = E(TSettingEdit::EThresh);
    QLineEdit* steady = E(TSettingEdit::ESteadyState);
    auto leave = [&](QLineEdit* edit, const char* text) {
        edit->setFocus(Qt::MouseFocusReason);
        edit->setText(QString::fromLatin1(text));
        // Moving the focus to a radio button from code does not select it, so the form stays in
        // the mode that keeps the steady state edit enabled.
        Form.CAutoDetect->setFocus(Qt::TabFocusReason);
    };
    leave(threshold, "50");
    EXPECT_EQ(steady->text(), "75");
    // The steady state was 75, below the new threshold of 80, so it is raised to 80 in the edit
    // and in the record. At 50 it could stay as it was.
    leave(threshold, "80");  // pulls the steady state up silently
    EXPECT_EQ(steady->text(), "80");
    EXPECT_EQ(Form.Settings().SteadyState, "80");
    EXPECT_TRUE(Dialogs.Shown.empty());

    leave(threshold, "5");
    // In this direction nothing is adjusted: 3 lies below the threshold of 5, so a warning
    // appears, the text stays and the focus returns. Equal values are allowed, which is why
    // leaving with 5 afterwards adds no box.
    leave(steady, "3");
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0], "warning: Steady state must be greater than or equal to threshold");
    EXPECT_EQ(steady->text(), "3");
    EXPECT_TRUE(steady->hasFocus());
    leave(steady, "5");
    EXPECT_EQ(Dialogs.Shown.size(), 1u);

    // A bad text in the other edit ends the adjustment with a conversion
    // error and no change.
    Dialogs.Shown.clear();
    // The focus is elsewhere at this point, so the steady state's own exit check does not run. The
    // bad text is met only when the threshold is left and both values have to be compared.
    steady->setText("x");
    leave(threshold, "90");
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    // rfind with position 0 tests for a prefix, so the wording of the conversion error stays open.
    EXPECT_EQ(Dialogs.Shown[0].rfind("error: ", 0), 0u) << Dialogs.Shown[0];
    EXPECT_EQ(steady->text(), "x");
}

TEST_F(StatsFormTest, LeavingABadEditByChangingThePageWarnsAndReturnsToIt) {
    ShowActive();
    QLineEdit* population = E(TSettingEdit::EPopulation);
    population->setFocus(Qt::MouseFocusReason);
    population->setText("0");
    // Changing the page hides the edit and so takes its focus away, which has to count as leaving
    // it.
    Form.PageControl->setCurrentWidget(Form.PTermination);
    // Lets queued events run, so the checks below see the final page and focus. Exactly one box
    // also shows that the way back does not run the check a second time.
    QApplication::processEvents();
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0], "warning: Error: this value should lie between 1 and 32768.");
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.PNetwork);
    EXPECT_TRUE(population->hasFocus());
}

TEST_F(StatsFormTest, NoCheckPerKeystrokeNorWhenTheWindowHides) {
    ShowActive();
    QLineEdit* population = E(TSettingEdit::EPopulation);
    population->setFocus(Qt::MouseFocusReason);
    population->clear();
    // The texts on the way, empty, "0" and "0a", would all fail the exit check. Return is tried as
    // well because QLineEdit reports editingFinished for it, and that must not run the check
    // either.
    QTest::keyClicks(population, "0a");
    QTest::keyClick(population, Qt::Key_Return);
    EXPECT_EQ(Form.Settings().Population, "0a");
    // Hiding the window takes the focus from the edit while it holds a bad text, but this does not
    // count as leaving it; a warning for a window that has just gone would be out of place.
    Form.hide();
    EXPECT_TRUE(Dialogs.Shown.empty());
}

// ---- radius label -----------------------------------------------------------------

TEST_F(StatsFormTest, RadiusLabelFollowsTheThumb) {
    EXPECT_EQ(Form.LCommRadius->x(), 162);
    // The left edge does not grow steadily: it is 177 at radius 9 but 175 at 10. Both sides of the
    // step to two digits are therefore tested, along with the ends 1 and 50.
    const std::pair<int, int> cases[] = {{9, 177}, {1, 161}, {10, 175}, {25, 206}, {50, 258}};
    for (const auto& [position, left] : cases) {
        Form.CSetRadius->setValue(position);
        EXPECT_EQ(Form.LCommRadius->x(), left) << position;
        EXPECT_EQ(Form.LCommRadius->text(), QString::number(position));
        EXPECT_EQ(Form.Settings().Radius, position);
    }
}

// ---- generate and copy --------------------------------------------------------------

TEST_F(StatsFormTest, GenerateAndCopyFillsTheMainWindow) {
    // Values the command cannot produce, so the checks below fail if it leaves the main window
    // alone.
    Main.Document = "old";
    Main.Search = "old";
    Form.BCreateAndCopy->click();
    EXPECT_EQ(Main.Search, "abcdefghij");
    ASSERT_EQ(Main.Document.size(), 500u);
    // Ten distractors, 39 filler blocks and the target at the end.
    EXPECT_EQ(Main.Document.substr(100, 390), std::string(390, '0'));
    // The last ten characters, 490 to 499, hold the target. The test asks only that they are not
    // plain filler and leaves their exact content open.
    EXPECT_NE(Main.Document.substr(490), std::string(10, '0'));

    // Smaller sizes show that the command reads the current edits: the search string shrinks to
    // its first three letters and the document to 12 characters.
    E(TSettingEdit::ESearchSpace)->setText("12");
    E(TSettingEdit::EModelSize)->setText("3");
    Form.BCreateAndCopy->click();
    EXPECT_EQ(Main.Search, "abc");
    EXPECT_EQ(Main.Document.size(), 12u);
    EXPECT_TRUE(Dialogs.Shown.empty());

    // A text that is no number abandons the command and leaves the main window.
    for (const char* bad : {"0.x", ""}) {
        Dialogs.Shown.clear();
        E(TSettingEdit::ENoiseLevel)->setText(QString::fromLatin1(bad));
        Form.BCreateAndCopy->click();
        ASSERT_EQ(Dialogs.Shown.size(), 1u);
        EXPECT_EQ(Dialogs.Shown[0].rfind("error: ", 0), 0u);
        // Still the search string of the last successful run, so the conversion failed before the
        // main window was given anything.
        EXPECT_EQ(Main.Search, "abc");
    }
}

// ---- boundary prompts -------------------------------------------------------------

TEST_F(StatsFormTest, BoundaryPromptRetriesOnTextThatIsNoInteger) {
    // Boxes counts input boxes and retry boxes together: a wrong text, a retry and a good text
    // make 3, while Cancel in the first box makes 1. An empty Result means that the user gave up.
    struct Case {
        std::vector<std::optional<std::string>> Inputs;
        std::vector<bool> Retries;
        std::optional<std::int32_t> Result;
        size_t Boxes;
    };
    // Both limits belong to the range: 1 and 10000 are accepted, 0 and 10001 are not. " $10" is
    // read as hexadecimal and gives 16.
    const Case cases[] = {
        {{"25"}, {}, 25, 1},
        {{" $10"}, {}, 16, 1},
        {{std::nullopt}, {}, std::nullopt, 1},
        {{"abc"}, {false}, std::nullopt, 2},
        {{"abc", "7"}, {true}, 7, 3},
        // Outside the limits: the user is told them and may retry.
        {{"0"}, {false}, std::nullopt, 2},
        {{"10001"}, {false}, std::nullopt, 2},
        {{"0", "1"}, {true}, 1, 3},
        {{"10001", "10000"}, {true}, 10000, 3},
    };
    // Keyed by the first text typed. A new case that shows more than one box needs an entry here,
    // or at() throws.
    const std::map<std::string, std::string> warnings{
        {"abc", "retry/cancel: Boundary condition error: abc is an invalid integer number."},
        {"0", "retry/cancel: Boundary condition error: 0 is not between 1 and 10000."},
        {"10001", "retry/cancel: Boundary condition error: 10001 is not between 1 and 10000."}};
    for (const Case& c : cases) {
        // Assigning a new value clears the lists of the previous case but keeps the object at its
        // address, so the form's pointer to it stays valid.
        Dialogs = TScriptedDialogs{};
        Dialogs.Inputs.assign(c.Inputs.begin(), c.Inputs.end());
        Dialogs.Retries.assign(c.Retries.begin(), c.Retries.end());
        EXPECT_EQ(Form.ExperimentDriver().AskBoundaryCondition("Initial search size", 10, 1, 10000), c.Result);
        ASSERT_EQ(Dialogs.Shown.size(), c.Boxes);
        EXPECT_EQ(Dialogs.Shown[0], "input Boundary conditions: Initial search size");
        if (c.Boxes > 1) {
            EXPECT_EQ(Dialogs.Shown[1], warnings.at(*c.Inputs[0]));
        }
        // The proposed value is 10 in each input box, also after a retry; the rejected text is not
        // offered again.
        for (const std::string& shown : Dialogs.InputDefaults) EXPECT_EQ(shown, "10");
    }
}

}  // namespace
}  // namespace lexidrift
