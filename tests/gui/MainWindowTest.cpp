// The main window on the offscreen platform: the run's states and controls,
// halting, the inputs that start nothing, live edits of the document, the
// error paths, the memo's characters and line breaks, closing during a run,
// and the first run against the command line's.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "app/GUI.h"
#include "app/MemoEdit.h"
#include "app/MemoText.h"
#include "app/Startup.h"
#include "common/Random.h"
#include "engine/TextLib.h"
#include "options/DrawStats.h"
#include "options/Stats.h"
#include "visual/Displays.h"
#include "visual/Graphs.h"
#include "visual/ImageLib.h"
#include "../options/OptionsTestSupport.h"

#include "cli/Commands.h"

namespace lexidrift {
namespace {

// Stands in for the message, file and font boxes so that no test waits for a person. Each message
// is recorded with its kind in front, and each question is answered from a field that the test
// sets beforehand. With the defaults a confirmation is refused and both choosers behave as if
// cancelled.
class TRecordingDialogs : public TDialogs {
public:
    std::vector<std::string> Shown;  // "kind: text"
    bool ConfirmAnswer = false;
    // An empty value plays a cancelled dialog, here and in Font. A test that sets one must reset
    // it before it can check the cancelled case.
    std::optional<QString> FileName;
    std::optional<QFont> Font;
    // Runs when the confirmation box is shown (the box is modal: the run's
    // loop waits meanwhile).
    std::function<void()> OnConfirm;

    void Information(QWidget*, const std::string& m) override { Shown.push_back("information: " + m); }
    void Warning(QWidget*, const std::string& m) override { Shown.push_back("warning: " + m); }
    void Error(QWidget*, const std::string& m) override { Shown.push_back("error: " + m); }
    bool Confirm(QWidget*, const std::string& m) override {
        Shown.push_back("confirm: " + m);
        // The message is already in Shown when the callback runs, and ConfirmAnswer is read only
        // after it returns. A callback can therefore look at the recorded question and still
        // change the answer.
        if (OnConfirm) OnConfirm();
        return ConfirmAnswer;
    }
    std::optional<QString> OpenFileName(QWidget*) override { return FileName; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return Font; }
};

// Runs `action` in the run loop's next event processing (the first after the
// current iteration): a posted call is delivered by processEvents.
void Post(std::function<void()> action) {
    // A queued call never runs inside invokeMethod itself. Tests must post before they click
    // "Run", because that click returns only when the whole search has ended. The actions capture
    // test locals by reference, which works because they run during the click, while those locals
    // still exist.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action), Qt::QueuedConnection);
}

// A selection as start and length, the form that MatchSelection returns, so the two compare field
// by field.
struct TSelectionSeen {
    int Start;
    int Length;
    QString Text;
};

TSelectionSeen MemoSelection(const TMainGUI& gui) {
    const TMemoEdit& m = *gui.Memo;
    // The memo gives a start and an end. The length is their difference, so an empty selection has
    // length 0 wherever the cursor stands.
    return {static_cast<int>(m.SelectionStart()), static_cast<int>(m.SelectionEnd() - m.SelectionStart()),
            m.SelectedText()};
}

// Gives each test its own set of application windows with both dialog sources replaced. The
// helpers below read through App each time, so they stay valid when a test replaces the windows
// halfway through.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App = CreateApplicationWindows();
        // The dialogs are replaced before the window is shown or any run starts. The main window
        // and the options window each have their own, so a message is looked for in the list of
        // the window that gives it.
        Gui().SetDialogs(&Dialogs);
        App->Options->SetDialogs(&OptionsDialogs);
        Gui().show();
        Settings().Population = "100";
    }
    void TearDown() override {
        // Leave no top-level windows behind for the next test.
        App.reset();
    }
    TMainGUI& Gui() { return *App->Main; }
    SearchSettings& Settings() { return Gui().Settings(); }
    // Both strings are taken as bytes: fromLatin1 makes one character of each byte of the search
    // string, so lengths and positions agree with the document's. Because of c_str, a search
    // string given here ends at its first zero byte.
    void Input(const std::string& document, const std::string& search) {
        Gui().SetMemoText(document);
        Gui().ESearch->setText(QString::fromLatin1(search.c_str()));
    }
    // The limit counts only in this termination mode, so the two are set together. It is kept as
    // text, as the options window's edits hold it.
    void MaxIterations(const char* max) {
        Settings().TerminationMode = tmGoToMaxIterations;
        Settings().MaxIterations = max;
    }
    // Gives -1 when no network was built, which differs from 0 for a network that was built but
    // has completed no iteration.
    int Iterations() { return Gui().Run().Network() ? Gui().Run().Network()->Iteration : -1; }
    bool OptionsEnabled() { return OwnEnabled(App->Options->CFullNetwork) && OwnEnabled(App->Options->BDrawGraph); }
    // The state that a run must leave behind however it ended: finished, halted or refused because
    // of a setting. The halt request is checked too, since one left over from an earlier run would
    // otherwise go unnoticed.
    void ExpectIdle() {
        EXPECT_FALSE(Gui().IsRunning());
        EXPECT_FALSE(Gui().Run().IsHaltRequested());
        EXPECT_EQ(Gui().StartSearch->text(), "Run");
        EXPECT_TRUE(Gui().ESearch->isEnabled());
        EXPECT_TRUE(Gui().Label1->isEnabled());
        EXPECT_TRUE(OptionsEnabled());
    }

    // Members are destroyed in reverse order, so App would outlive the dialogs that its windows
    // point to. TearDown resets it first, while Dialogs and OptionsDialogs still exist.
    std::unique_ptr<TApplicationWindows> App;
    TRecordingDialogs Dialogs;
    testing::TScriptedDialogs OptionsDialogs;
};

TEST_F(MainWindowTest, ARunDisablesTheSearchStringAndOptionsUntilHaltAndSelectsTheBestMatch) {
    Input("xxxxxxxhelloxxxxxxx", "hello");
    // Without an iteration limit only the posted halt ends this run; if it were not honoured, the
    // click on "Run" would not return.
    Settings().TerminationMode = tmRunContinuously;
    // Starts with everything false, and several of the checks below expect false. They prove
    // something only together with the checks on passes and Running, which show that the snapshot
    // was really taken.
    struct {
        QString Caption;
        bool SearchEnabled, LabelEnabled, OptionsEnabled, MemoEnabled, SwitchesEnabled, OptionsButton, Running;
    } during{};
    int passes = 0;
    // First pass: look at the window, then press "Halt"; a later pass would
    // mean the halt was not honoured.
    Post([&] {
        ++passes;
        // The values are listed in the order of the struct's members, so a new member needs its
        // value at the same place. They are only collected here and are checked after the run has
        // ended.
        during = {Gui().StartSearch->text(), Gui().ESearch->isEnabled(), Gui().Label1->isEnabled(), OptionsEnabled(),
                  Gui().Memo->isEnabled(),
                  Gui().CShowActivity->isEnabled() && Gui().CShowLattice->isEnabled() && Gui().CShowClusters->isEnabled(),
                  Gui().BShowStats->isEnabled(), Gui().IsRunning()};
        // The same button starts and halts. This second click happens inside the first one, from
        // the event processing of the run's loop, and it only asks for the halt: the pass under
        // way still completes.
        QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
    });
    // The whole run takes place inside this click. Everything after it sees the finished state.
    QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);

    EXPECT_EQ(passes, 1);
    EXPECT_EQ(during.Caption, "Halt");
    EXPECT_TRUE(during.Running);
    EXPECT_FALSE(during.SearchEnabled);
    EXPECT_FALSE(during.LabelEnabled);
    EXPECT_FALSE(during.OptionsEnabled);
    EXPECT_TRUE(during.MemoEnabled && during.SwitchesEnabled && during.OptionsButton);
    // The pass under way completed, and no further iteration followed.
    EXPECT_EQ(Iterations(), 1);
    // The graph gets one point per iteration in each of its two series, so a single pass leaves
    // one point in both.
    EXPECT_EQ(App->ActivityGraph->ActiveChart->PointCount(0), 1);
    EXPECT_EQ(App->ActivityGraph->ActiveChart->PointCount(1), 1);
    ExpectIdle();
    // The page rules apply again after the run: the lattice edits stay grey
    // for a fully connected network.
    EXPECT_FALSE(OwnEnabled(App->Options->Edit(TSettingEdit::ELWidth)));
    // The switched-on displays were placed and shown.
    EXPECT_TRUE(Gui().ActivityImage->isVisible());
    EXPECT_TRUE(Gui().ClusterImage->isVisible());
    EXPECT_TRUE(App->ActivityGraph->isVisible());
    // The caption changes with the run: before the first one this window is called "Clustering",
    // as the start-up test checks.
    EXPECT_EQ(Gui().ClusterImage->windowTitle(), "Agent Clustering");
    // The best agent of the last iteration decides the selection.
    const TAgent* best = Gui().Run().Network()->BestAgent();
    // An assertion that stops the test, because the pointer is dereferenced next.
    ASSERT_NE(best, nullptr);
    // After one iteration the best agent may point anywhere, so the expected selection is computed
    // from its hypothesis instead of being written down. 5 is the length of "hello" and 19 that of
    // the document: 7 + 5 + 7 characters.
    const TSelection expected =
        MatchSelection(static_cast<const TTextAgent*>(best)->Hypothesis, 5, 19);
    EXPECT_EQ(MemoSelection(Gui()).Start, expected.Start);
    EXPECT_EQ(MemoSelection(Gui()).Length, expected.Length);
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(MainWindowTest, AFinishedRunSelectsTheMatchAndEnterStartsARunAsRunDoes) {
    Input("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzhellozzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "hello");
    // "hello" stands in the document once, and 60 iterations give the 100 agents time to gather on
    // it. That is why this test can ask for the text itself, where a run of one pass cannot.
    MaxIterations("60");
    QTest::keyClick(Gui().ESearch, Qt::Key_Return);
    EXPECT_EQ(Iterations(), 60);
    EXPECT_EQ(App->ActivityGraph->ActiveChart->PointCount(0), 60);
    // Reaching the limit counts as Stopped, which is kept apart from Halted for a closed window
    // and Error for a failed pass.
    EXPECT_EQ(Gui().Run().LastEnd(), TSearchRun::TEnd::Stopped);
    EXPECT_EQ(MemoSelection(Gui()).Text, "hello");
    // A widget has the application's focus only while its window is active, and this test does not
    // activate the window. The second half lets the check pass in that case.
    EXPECT_TRUE(Gui().Memo->hasFocus() || !Gui().isActiveWindow());
    ExpectIdle();
}

TEST_F(MainWindowTest, SwitchedOffDisplaysStayHiddenAndTheGraphIsClearedAllTheSame) {
    Input("abcabcabc", "abc");
    MaxIterations("3");
    // The first run is there to fill the graph with three points and to show the displays. Without
    // it, the zero counts and hidden windows after the second run would prove nothing.
    QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
    ASSERT_EQ(App->ActivityGraph->ActiveChart->PointCount(0), 3);
    QWidget* const displays[] = {Gui().ActivityImage, Gui().ClusterImage, App->ActivityGraph.get()};
    for (QWidget* w : displays) w->hide();
    // The names cross over: CShowActivity belongs to the activity graph, while CShowLattice
    // belongs to the window named ActivityImage. Hiding the windows alone would not do, since a
    // run shows each display whose switch is on.
    for (QCheckBox* box : {Gui().CShowActivity, Gui().CShowLattice, Gui().CShowClusters}) box->setChecked(false);
    QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
    EXPECT_EQ(Iterations(), 3);
    // The second run made three iterations and the graph is still empty. So the points of the
    // first run are removed at the start of a run whether or not the graph is switched on.
    EXPECT_EQ(App->ActivityGraph->ActiveChart->PointCount(0), 0);
    EXPECT_EQ(App->ActivityGraph->ActiveChart->PointCount(1), 0);
    for (QWidget* w : displays) EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

TEST_F(MainWindowTest, OnlyACarriageReturnTypedInTheSearchStringStartsARun) {
    Input("abcabcabc", "ab");
    MaxIterations("2");
    // An ordinary character reaches the edit and starts nothing.
    QTest::keyClick(Gui().ESearch, Qt::Key_C);
    EXPECT_EQ(Gui().ESearch->text(), "abc");
    EXPECT_EQ(Gui().Run().Network(), nullptr);
    // The keypad's Enter types a carriage return as Return does.
    QTest::keyClick(Gui().ESearch, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Iterations(), 2);
    // Enter is used up as the command to run and adds no character to the search string.
    EXPECT_EQ(Gui().ESearch->text(), "abc");
    ExpectIdle();
}

// The document is one byte per character: "5? in ?" must not fully match
// "5€ in 日". The run does not start, and the message names the first such
// character, its code and its position (characters counted from 1; a
// character outside the basic plane counts once).
TEST_F(MainWindowTest, ACharacterBeyondLatin1IsNamedAndNoRunStarts) {
    struct Case {
        QString document;
        QString search;
        std::string message;
        QString selected;
    };
    // In the first case both strings hold the euro sign, and the message names the search string:
    // it is looked at before the document. In the second the search string is plain Latin-1, so
    // the document is reported: c, a, f, é and the space are characters 1 to 5, and the sign after
    // them is number 6, although UTF-16 stores it in two units.
    const Case cases[] = {
        {QString::fromUtf8("5\u20ac in \u65e5"), QString::fromUtf8("5\u20ac"),
         "warning: The document holds one byte per character: \"\u20ac\" (U+20AC), character 2 of the search "
         "string, cannot be searched. Replace it with a character of the Latin-1 set.",
         QString::fromUtf8("\u20ac")},
        {QString::fromUtf8("caf\u00e9 \U0001F600 and \u65e5"), QString::fromUtf8("caf\u00e9"),
         "warning: The document holds one byte per character: \"\U0001F600\" (U+1F600), character 6 of the "
         "document, cannot be searched. Replace it with a character of the Latin-1 set.",
         QString::fromUtf8("\U0001F600")},
    };
    for (const Case& c : cases) {
        Dialogs.Shown.clear();
        Gui().Memo->setPlainText(c.document);
        Gui().ESearch->setText(c.search);
        QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
        EXPECT_EQ(Gui().Run().Network(), nullptr);
        ASSERT_EQ(Dialogs.Shown.size(), 1u);
        EXPECT_EQ(Dialogs.Shown[0], c.message);
        // The character is selected in the field where it was found. Only the first case has it in
        // the search string, so the second reads the memo's selection.
        const QString selected = c.search.contains(c.selected) ? Gui().ESearch->selectedText()
                                                               : Gui().Memo->SelectedText();
        EXPECT_EQ(selected, c.selected);
    }
    // Latin-1 beyond ASCII is a single byte and searches.
    Dialogs.Shown.clear();
    Gui().Memo->setPlainText(QString::fromUtf8("caf\u00e9 cr\u00e8me"));
    Gui().ESearch->setText(QString::fromUtf8("cr\u00e8me"));
    MaxIterations("3");
    QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_EQ(Iterations(), 3);
}

TEST_F(MainWindowTest, EmptySearchStringOrMemoStartsNothing) {
    struct Case {
        const char* document;
        const char* search;
        bool byEnter;
    };
    // The button and the Enter key must both refuse both kinds of empty input. The cases share one
    // window, so a network built by any of them would also show up in those after it.
    for (const Case& c : {Case{"some text", "", false}, Case{"", "abc", false}, Case{"some text", "", true},
                          Case{"", "abc", true}}) {
        Input(c.document, c.search);
        if (c.byEnter)
            QTest::keyClick(Gui().ESearch, Qt::Key_Return);
        else
            QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
        EXPECT_EQ(Gui().Run().Network(), nullptr) << c.document << "/" << c.search;
        EXPECT_FALSE(Gui().ActivityImage->isVisible());
        EXPECT_FALSE(App->ActivityGraph->isVisible());
    }
    // Empty input is ignored silently, without even a message.
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(MainWindowTest, ADocumentEditedDuringARunIsTakenOverAtTheNextIteration) {
    QTemporaryDir dir;
    const QString path = dir.filePath("loaded.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written with a carriage return and a line feed. The document is expected to hold a
        // single line feed there, which the "loaded" case checks.
        f.write("loaded\r\ntext");
    }
    Dialogs.FileName = path;
    struct Case {
        const char* name;
        std::function<void(TMainGUI&)> edit;
        std::string expected;
    };
    const Case cases[] = {
        {"typed", [](TMainGUI& g) { g.SetMemoText("new text"); }, "new text"},
        {"loaded", [](TMainGUI& g) { g.Loadtextfile1->trigger(); }, "loaded\ntext"},
        {"cleared", [](TMainGUI& g) { g.Clearsearchspace1->trigger(); }, ""},
    };
    for (const Case& c : cases) {
        Input("old text old text", "text");
        MaxIterations("3");
        std::string seenAfterFirst;
        // The edit is made while the run's loop processes events. The document is read straight
        // afterwards, so the two checks after the run tell the moment of the edit from the moment
        // it is taken over.
        Post([&] {
            c.edit(Gui());
            // The document changes only in the next display step.
            seenAfterFirst = Gui().Run().Document().Text;
        });
        QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
        EXPECT_EQ(seenAfterFirst, "old text old text") << c.name;
        EXPECT_EQ(Gui().Run().Document().Text, c.expected) << c.name;
        // A changed document does not restart or shorten the run, even when it has become empty:
        // the iterations still add up to the limit.
        EXPECT_EQ(Iterations(), 3) << c.name;
    }
    // Outside a run an edit does not reach the document.
    Gui().SetMemoText("idle edit");
    // The last case left the document empty, so an empty text here means that the idle edit was
    // not taken over.
    EXPECT_EQ(Gui().Run().Document().Text, "");
    // No error; only the run on the cleared document found no match.
    EXPECT_EQ(Dialogs.Shown, std::vector<std::string>{std::string("information: ") + TMainGUI::NoMatchMessage});
}

// A display that fails at a chosen iteration: the loop's error path.
class TFailingDisplay : public TRunDisplay {
public:
    std::int32_t FailAt = 0;
    void IterationDone(const TSDN& network) override {
        // The iteration is counted before the displays are told. With FailAt at 4, three
        // iterations are shown normally, the fourth throws, and the network still reports 4.
        if (network.Iteration == FailAt) throw std::runtime_error("display failed");
    }
};

TEST_F(MainWindowTest, KeyboardAloneLeavesTheMemoAndHaltsARunStartedWithEnter) {
    QApplication::setActiveWindow(&Gui());
    // Outside an active window there is no focus widget, and the checks below would compare with
    // null. The test therefore stops here if the window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Gui()));
    Gui().Memo->setFocus();
    // Tab is a character of the document; Ctrl+Tab leaves the memo, and
    // Ctrl+Shift+Tab comes back.
    QTest::keyClicks(Gui().Memo, "xxhello");
    QTest::keyClick(Gui().Memo, Qt::Key_Tab);
    EXPECT_EQ(Gui().MemoText(), "xxhello\t");
    QTest::keyClick(Gui().Memo, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Gui().ESearch);
    QTest::keyClick(Gui().ESearch, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Gui().Memo);
    QTest::keyClick(Gui().Memo, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // The memo is the first control in the tab order and "Options" the last, so going backwards
    // from the memo wraps round to the end.
    EXPECT_EQ(QApplication::focusWidget(), Gui().BShowStats);
    EXPECT_EQ(Gui().MemoText(), "xxhello\t");

    Gui().ESearch->setFocus();
    QTest::keyClicks(Gui().ESearch, "hello");
    Settings().TerminationMode = tmRunContinuously;
    // Enter starts the run; the keyboard is then on "Halt", and the space
    // bar halts the run after the pass under way.
    QWidget* focusDuring = nullptr;
    Post([&] {
        focusDuring = QApplication::focusWidget();
        QTest::keyClick(Gui().StartSearch, Qt::Key_Space);
    });
    QTest::keyClick(Gui().ESearch, Qt::Key_Return);
    EXPECT_EQ(focusDuring, Gui().StartSearch);
    EXPECT_EQ(Iterations(), 1);
    ExpectIdle();
    // The best match is selected in the memo, which has the window's focus.
    EXPECT_EQ(Gui().focusWidget(), Gui().Memo);
    // After a single pass the selected text need not be "hello", so only its presence is checked.
    EXPECT_FALSE(MemoSelection(Gui()).Text.isEmpty());

    // "Options" gives the options window the keyboard, also when it is
    // already on screen behind the main window.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        QApplication::setActiveWindow(&Gui());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Gui()));
        Gui().BShowStats->setFocus();
        QTest::keyClick(Gui().BShowStats, Qt::Key_Space);
        EXPECT_TRUE(QTest::qWaitForWindowActive(App->Options.get()));
    }
}

// Escape closes each window other than the main window, as it closes a dialog.
TEST_F(MainWindowTest, EscapeClosesTheAuxiliaryWindows) {
    // The list mixes windows owned by App with two that are reached through the main window. All
    // are treated as plain widgets, since closing on Escape should not depend on the kind of
    // window.
    for (QWidget* window : std::initializer_list<QWidget*>{App->Options.get(), App->ActivityGraph.get(),
                                                           App->StatsGraph.get(), Gui().ActivityImage,
                                                           Gui().ClusterImage}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // A key press goes to the widget with the focus, as it would from the keyboard. A window
        // in which nothing has the focus receives it itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
    }
    QApplication::setActiveWindow(&Gui());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Gui()));
    // Escape in the main window must not close it, which would also end the program's work.
    QTest::keyClick(Gui().Memo, Qt::Key_Escape);
    EXPECT_TRUE(Gui().isVisible());
}

TEST(MainWindowErrors, AnErrorInAPassEndsTheRunWithTheApplicationErrorBox) {
    TRecordingDialogs dialogs;
    // The main window is built alone here, without the options window and graphs, so the added
    // display is the only thing that makes the pass fail.
    TMainGUI gui;
    TFailingDisplay failing;
    gui.Run().AddDisplay(failing);
    gui.SetDialogs(&dialogs);
    gui.Settings().Population = "50";
    gui.Settings().TerminationMode = tmRunContinuously;
    failing.FailAt = 4;
    gui.SetMemoText("abcabcabc");
    gui.ESearch->setText("abc");
    QTest::mouseClick(gui.StartSearch, Qt::LeftButton);
    EXPECT_EQ(dialogs.Shown, std::vector<std::string>{"information: Application error - search terminating"});
    EXPECT_EQ(gui.Run().Network()->Iteration, 4);
    EXPECT_EQ(gui.Run().LastEnd(), TSearchRun::TEnd::Error);
    EXPECT_FALSE(gui.IsRunning());
    EXPECT_EQ(gui.StartSearch->text(), "Run");
    EXPECT_TRUE(gui.ESearch->isEnabled());
}

TEST_F(MainWindowTest, UnusableSettingsLeaveTheWindowIdleWithTheirMessage) {
    struct Case {
        TSettingEdit edit;
        const char* text;
        const char* shown;
        bool networkBuilt;
    };
    // The last column tells when the text is read. The two integer settings are refused after the
    // network has been built, the population before, because the network cannot be made without
    // it.
    const Case cases[] = {
        {TSettingEdit::Edit1, "4x", "error: '4x' is not a valid integer value", true},
        {TSettingEdit::EThresh, "five", "error: 'five' is not a valid integer value", true},
        {TSettingEdit::EPopulation, "many", "warning: Unexpected error: invalid population found", false},
    };
    for (const Case& c : cases) {
        // New windows for each case, since a network left by the previous one would make the check
        // on networkBuilt meaningless.
        App = CreateApplicationWindows();
        Gui().SetDialogs(&Dialogs);
        App->Options->SetDialogs(&OptionsDialogs);
        Dialogs.Shown.clear();
        Input("abcabcabc", "abc");
        Settings().Population = "100";
        MaxIterations("5");
        // Must come after the two settings above it: in the last case it replaces the valid
        // population "100" with "many".
        SettingText(Settings(), c.edit) = c.text;
        QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
        ASSERT_EQ(Dialogs.Shown.size(), 1u) << c.text;
        EXPECT_EQ(Dialogs.Shown[0], c.shown);
        EXPECT_EQ(Gui().Run().Network() != nullptr, c.networkBuilt) << c.text;
        // Covers both outcomes: 0 for a network that never ran and -1 for none at all.
        EXPECT_LE(Iterations(), 0) << c.text;
        ExpectIdle();
    }
    // The population warning is given at the options window's edit.
    EXPECT_TRUE(App->Options->isVisible());
}

TEST_F(MainWindowTest, ClosingDuringARunHaltsItFirstAndReleasesTheNetworkAfterTheLoop) {
    struct Case {
        const char* name;
        bool byQuit;
        bool answer;
    };
    // The answer also selects the branch of checks below. The case of the close button therefore
    // carries true: it is expected to end with a closed window.
    for (const Case& c : {Case{"quit, no", true, false}, Case{"quit, yes", true, true}, Case{"close button", false, true}}) {
        App = CreateApplicationWindows();
        Gui().SetDialogs(&Dialogs);
        App->Options->SetDialogs(&OptionsDialogs);
        Gui().show();
        int closed = 0;
        // Set anew for each case because the main window is a new one. The counter shows that the
        // window reports its closing once, even though the close was requested inside the run.
        Gui().Closed = [&] { ++closed; };
        Input("abcabcabcabc", "abc");
        Settings().Population = "100";
        MaxIterations("6");
        Dialogs.ConfirmAnswer = c.answer;
        Post([&] {
            if (c.byQuit)
                Gui().Quit1->trigger();
            else
                Gui().close();
            // Still inside the loop: the network is there.
            EXPECT_NE(Gui().Run().Network(), nullptr) << c.name;
        });
        QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
        if (c.answer) {
            EXPECT_EQ(closed, 1) << c.name;
            EXPECT_FALSE(Gui().isVisible()) << c.name;
            // Inside the posted action the network still existed; once the click has returned it
            // is gone. Releasing it earlier would take it away from the loop that was still
            // working with it.
            EXPECT_EQ(Gui().Run().Network(), nullptr) << c.name;
            EXPECT_EQ(Gui().Run().LastEnd(), TSearchRun::TEnd::Halted) << c.name;
        } else {
            EXPECT_EQ(closed, 0) << c.name;
            EXPECT_TRUE(Gui().isVisible()) << c.name;
            EXPECT_EQ(Iterations(), 6) << c.name;  // the run went on
        }
    }
    // The messages of all three cases collect in one list, so the first one comes from the refused
    // "Quit".
    EXPECT_EQ(Dialogs.Shown.front(), "confirm: Are you sure you want to quit?");
}

TEST_F(MainWindowTest, ClickingAnAgentCellSelectsItsMatch) {
    Input("the cat sat on the mat with a hat", "at");
    MaxIterations("5");
    Gui().CShowClusters->setChecked(false);
    QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
    // The network stays after the run has ended, so its agents can be read and compared with what
    // each click selects.
    const TSDN& network = *Gui().Run().Network();
    TImageForm& image = *Gui().ActivityImage;
    struct Case {
        int x, y;
    };
    // (0, 0) would be taken by QTest for "the centre": (1, 1) is agent 0 as well.
    for (const Case& c : {Case{1, 1}, Case{7, 1}, Case{3, 2}, Case{199, 0}, Case{2, 0}}) {
        // Computes the expected agent with the image's own pitch and width. A negative index means
        // that no agent lies under the pixel; the click is still made, but nothing is expected of
        // it.
        const std::int32_t index = AgentPixelClicked(c.x, c.y, image.Pitch, image.ImageWidth(), network.Population());
        QTest::mouseClick(image.Image, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, c.y));
        if (index < 0) continue;
        const auto& agent = static_cast<const TTextAgent&>(network.AgentAt(index));
        // 2 is the length of "at" and 33 the length of the document.
        const TSelection s = MatchSelection(agent.Hypothesis, 2, 33);
        EXPECT_EQ(MemoSelection(Gui()).Start, s.Start) << c.x << "," << c.y;
        EXPECT_EQ(MemoSelection(Gui()).Length, s.Length) << c.x << "," << c.y;
    }
}

TEST_F(MainWindowTest, CellsOutsideTheImagesAreSkippedAndALongDocumentStaysOnScreen) {
    struct Case {
        const char* name;
        std::function<void(TMainGUI&)> setUp;
        std::function<void(TMainGUI&)> duringRun;
        QSize agentPicture;
        std::int32_t clusterRows;
    };
    const Case cases[] = {
        // A 150 x 150 lattice drawn into the 100 x 100 grid the image kept.
        {"agent image switched on mid-run",
         [&](TMainGUI& g) {
             // 150 x 150 makes 22500 agents. The image is switched off before the run starts, so
             // it keeps its 100 x 100 grid; at two pixels a cell that is the expected 200 x 200
             // picture. Switching it on during the run then draws agents whose cells lie beyond
             // that grid.
             Settings().NetworkKind = nkLattice;
             Settings().LatticeWidth = Settings().LatticeHeight = "150";
             g.CShowLattice->setChecked(false);
         },
         [](TMainGUI& g) { g.CShowLattice->setChecked(true); }, QSize(200, 200), 20},
        // Hypotheses far past the 20 rows sized for the first text.
        {"document grown mid-run", [](TMainGUI&) {},
         [](TMainGUI& g) {
             std::string longer;
             // 200 lines of 99 letters and a line feed are 20000 characters, so "needle" begins at
             // position 20000. At 100 positions a row that is row 200, while the picture keeps its
             // 20 rows.
             for (int i = 0; i < 200; ++i) longer += std::string(99, 'a') + '\n';
             g.SetMemoText(longer + "needle");
         }, QSize(200, 200), 20},
    };
    for (const Case& c : cases) {
        // Back to the defaults first, so that the lattice of the first case does not carry over.
        // The other settings have to follow, or this line would wipe them out.
        Settings() = SearchSettings{};
        Settings().Population = "2000";
        MaxIterations("4");
        Input("a needle", "needle");
        c.setUp(Gui());
        Post([&] { c.duringRun(Gui()); });
        QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
        EXPECT_EQ(Iterations(), 4) << c.name;
        EXPECT_EQ(Gui().ActivityImage->Picture().size(), c.agentPicture) << c.name;
        EXPECT_EQ(Gui().ClusterImage->GridHeight, c.clusterRows) << c.name;
    }
    // 300000 characters ask for 3001 rows of cells: the whole grid is kept,
    // the window stays within the screen.
    Settings() = SearchSettings{};
    Settings().Population = "100";
    MaxIterations("1");
    // One run without a space, as a generated document is.
    Input(std::string(300000, 'x'), "x");
    QTest::mouseClick(Gui().StartSearch, Qt::LeftButton);
    // 300000 / 100 + 1 = 3001 rows, and at two pixels a cell the picture is 6002 pixels high. Only
    // the window around it is limited to the screen's height.
    EXPECT_EQ(Gui().ClusterImage->GridHeight, 3001);
    EXPECT_EQ(Gui().ClusterImage->Picture().height(), 6002);
    EXPECT_LE(Gui().ClusterImage->frameGeometry().height(), Gui().screen()->geometry().height());
}

TEST_F(MainWindowTest, TheMemoKeepsEveryByteAndOneCharacterPerLineBreak) {
    std::string all;
    // The counter is an int because a char could never reach 256, and the loop would not end.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // The length is given because a string made from the bare literal would stop at the zero byte.
    // The letter after the zero shows whether anything cut the text off there.
    all += std::string("\0x", 2);
    struct Case {
        std::string given;
        std::string document;
    };
    // Only a carriage return followed by a line feed counts as one break; the reverse order in the
    // third case gives two. The last case has no such pair, so its 257 bytes stay 257 characters.
    const Case cases[] = {
        {"plain", "plain"},
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"mac\rstyle\n\runix", "mac\nstyle\n\nunix"},
        {all, NormaliseLineBreaks(all)},
    };
    for (const Case& c : cases) {
        Gui().SetMemoText(c.given);
        EXPECT_EQ(Gui().MemoText(), c.document);
        EXPECT_EQ(Gui().Memo->CharacterCount(), static_cast<int>(c.document.size()));
    }
    // Selections count the same positions as the document: "two" after one
    // line break.
    Gui().SetMemoText("one\r\ntwo");
    Gui().ESearch->setText("two");
    // In "one", line feed, "two" the letter t is at position 4, counted from 0. If the break still
    // took two characters it would be at 5, and the selection would start one character early.
    Gui().SelectInMemo(4, 3);
    EXPECT_EQ(MemoSelection(Gui()).Text, "two");
    // Characters beyond Latin-1 typed into the memo keep one position each.
    Gui().Memo->setPlainText(QString::fromUtf8("a\u20acb"));
    // The question mark keeps the length at three, so positions after it still agree between memo
    // and document. It also means the replaced character cannot be told from a real question mark.
    EXPECT_EQ(Gui().MemoText(), "a?b");
}

TEST_F(MainWindowTest, LoadingAFileThatCannotBeReadLeavesTheMemoUnchanged) {
    QTemporaryDir dir;
    struct Case {
        QString path;
        bool readable;
    };
    // The file is closed at the end of the block below, so its bytes are on disk before the loop
    // loads it.
    const QString good = dir.filePath("doc.txt");
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The hexadecimal escape ends at the letter t, which is no hexadecimal digit. A letter
        // from a to f in that place would become part of the number.
        f.write("line one\r\nline \xe9two");
    }
    // A missing file and a directory both have to be refused. The readable file comes last, so its
    // text is in the memo for the cancelled dialog below.
    for (const Case& c : {Case{dir.filePath("missing.txt"), false}, Case{dir.path(), false}, Case{good, true}}) {
        Gui().SetMemoText("before");
        Dialogs.Shown.clear();
        Dialogs.FileName = c.path;
        Gui().Loadtextfile1->trigger();
        if (c.readable) {
            EXPECT_TRUE(Dialogs.Shown.empty());
            EXPECT_EQ(Gui().MemoText(), "line one\nline \xe9two");
        } else {
            ASSERT_EQ(Dialogs.Shown.size(), 1u) << c.path.toStdString();
            // A search from the end that is limited to position 0 tests for a prefix. The rest of
            // the message is left open and printed if the check fails.
            EXPECT_EQ(Dialogs.Shown[0].rfind("error: Cannot open file", 0), 0u) << Dialogs.Shown[0];
            EXPECT_EQ(Gui().MemoText(), "before");
        }
    }
    // A cancelled dialog changes nothing.
    Dialogs.FileName.reset();
    Gui().Loadtextfile1->trigger();
    EXPECT_EQ(Gui().MemoText(), "line one\nline \xe9two");
}

// An error of any kind that escapes a menu command is shown in an error box
// and never reaches the event loop.
TEST_F(MainWindowTest, AnErrorOfAnyKindEscapingACommandIsShown) {
    // Throws from inside the file dialog, in the middle of the menu command. Throw must be set
    // before the command is triggered, since calling an empty function object would itself raise
    // an exception.
    struct TThrowingDialogs : TRecordingDialogs {
        std::function<void()> Throw;
        std::optional<QString> OpenFileName(QWidget*) override {
            Throw();
            return std::nullopt;
        }
    };
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        const char* Shown;
    };
    // An int carries no text to show, so the second case expects the general message, while a
    // standard exception is shown with its own.
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("dialog failed"); }, "error: dialog failed"},
        {"an int", [] { throw 42; }, "error: Unexpected error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TThrowingDialogs dialogs;
        dialogs.Throw = c.Throw;
        Gui().SetDialogs(&dialogs);
        Gui().SetMemoText("before");
        EXPECT_NO_THROW(Gui().Loadtextfile1->trigger());
        EXPECT_EQ(dialogs.Shown, std::vector<std::string>{c.Shown});
        EXPECT_EQ(Gui().MemoText(), "before");
    }
    // The loop's dialogs are gone by now and the window still points to the last of them, so it
    // gets the fixture's back before anything can ask for a dialog.
    Gui().SetDialogs(&Dialogs);
}

// "Options" places a hidden options window and shows it; a minimised one
// comes back where it was.
TEST_F(MainWindowTest, OptionsRestoresAMinimisedWindowInPlace) {
    QTest::mouseClick(Gui().BShowStats, Qt::LeftButton);
    ASSERT_TRUE(App->Options->isVisible());
    App->Options->setWindowState(Qt::WindowMinimized);
    const QPoint minimisedAt = App->Options->pos();
    QTest::mouseClick(Gui().BShowStats, Qt::LeftButton);
    EXPECT_FALSE(App->Options->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(App->Options->isVisible());
    // Placing the window again would move it, so an unchanged position shows that it was only
    // restored.
    EXPECT_EQ(App->Options->pos(), minimisedAt);
}

TEST_F(MainWindowTest, OptionsAndFontCommands) {
    // With the main window in the top left corner, below it and right of it
    // are free; right of it comes later in the order and wins. Positions are
    // those of whole windows, frames included.
    Gui().move(0, 0);
    QTest::mouseClick(Gui().BShowStats, Qt::LeftButton);
    ASSERT_TRUE(App->Options->isVisible());
    // The main window's frame starts at 0, 0, so the options window starts at a column equal to
    // that frame's width and at row 0.
    EXPECT_EQ(App->Options->frameGeometry().topLeft(), QPoint(Gui().frameGeometry().width(), 0));
    const QPoint placed = App->Options->pos();
    // Moved a little away from its computed place. If pressing "Options" placed a visible window
    // again, it would jump back by these five pixels.
    App->Options->move(placed + QPoint(5, 5));
    QTest::mouseClick(Gui().BShowStats, Qt::LeftButton);
    EXPECT_EQ(App->Options->pos(), placed + QPoint(5, 5));

    Gui().SetMemoText("text");
    QFont chosen(QStringLiteral("Courier"));
    chosen.setPointSize(20);
    Dialogs.Font = chosen;
    Gui().ChooseFont1->trigger();
    EXPECT_EQ(Gui().Memo->font().pointSize(), 20);
    // An empty answer is a cancelled font dialog, which leaves the size of 20 chosen before.
    Dialogs.Font.reset();
    Gui().ChooseFont1->trigger();
    EXPECT_EQ(Gui().Memo->font().pointSize(), 20);
    EXPECT_EQ(Gui().MemoText(), "text");
}

TEST(MainWindowStartUp, CaptionsHintsAndTheStartUpState) {
    ProcessRandom().SetState(0);
    auto app = CreateApplicationWindows();
    // A second generator with the same start state is moved on by the expected number of draws.
    // Equal states then show that creating the windows took that many, which the comparison with
    // the command line depends on.
    TRandomSource expected(0);
    expected.Skip(StartupPaletteDraws);
    // The two image windows' palettes are the only draws of the start-up.
    EXPECT_EQ(ProcessRandom().State(), expected.State());
    TMainGUI& gui = *app->Main;
    EXPECT_EQ(gui.windowTitle(), "Lexidrift V1.12 by Corvane");
    EXPECT_EQ(gui.StartSearch->toolTip(), "Performs a single stochastic diffusion search");
    EXPECT_EQ(gui.BShowStats->toolTip(), "Allows parameters of the network to be altered and statistics obtained.");
    EXPECT_EQ(gui.CShowClusters->toolTip(), "Shows agents clustering around positions in problem space");
    EXPECT_TRUE(gui.CShowActivity->isChecked() && gui.CShowLattice->isChecked() && gui.CShowClusters->isChecked());
    EXPECT_EQ(gui.ActivityImage->windowTitle(), "Activity Display");
    EXPECT_EQ(gui.ClusterImage->windowTitle(), "Clustering");
    EXPECT_FALSE(gui.ActivityImage->isVisible() || app->ActivityGraph->isVisible() || app->Options->isVisible());
    // The run reads the options window's record.
    EXPECT_EQ(&gui.Settings(), &app->Options->Settings());
}

// What a screen reader announces for each control, in the order Tab visits
// them from the memo: the caption or the label beside it, the hint as the
// description.
TEST(MainWindowStartUp, ControlsAreNamedAndVisitedInReadingOrder) {
    TMainGUI gui;
    struct Row {
        const char* Name;
        const char* Announced;
        const char* Description;
    };
    const Row rows[] = {
        {"Memo", "Search space", "The document that the agents search"},
        {"ESearch", "Search String", ""},
        {"CShowActivity", "Agent Activity", "Plots a graph of agent activity over time"},
        {"CShowLattice", "Stochastic Lattice", "Shows the network and all the agents"},
        {"CShowClusters", "Cluster Display", "Shows agents clustering around positions in problem space"},
        {"StartSearch", "Run", "Performs a single stochastic diffusion search"},
        {"BShowStats", "Options", "Allows parameters of the network to be altered and statistics obtained."},
    };
    std::vector<std::string> visited{gui.Memo->objectName().toStdString()};
    // The focus chain is a ring, so the walk ends when it is back at the memo. It passes widgets
    // that Tab skips, so only children with a Tab focus policy are kept; names starting with "qt_"
    // belong to Qt's internal parts.
    for (QWidget* w = gui.Memo->nextInFocusChain(); w != gui.Memo; w = w->nextInFocusChain())
        if (gui.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith("qt_"))
            visited.push_back(w->objectName().toStdString());
    std::vector<std::string> expected;
    for (const Row& row : rows) expected.push_back(row.Name);
    // The comparison is of whole lists, so a new control that Tab can reach needs its own row at
    // the right place.
    EXPECT_EQ(visited, expected);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        auto* control = gui.findChild<QWidget*>(QString::fromLatin1(row.Name));
        ASSERT_NE(control, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), row.Announced);
        EXPECT_EQ(face->text(QAccessible::Description).toStdString(), row.Description);
    }
    // The label gives the search string its announced name, since a line edit has no caption of
    // its own.
    EXPECT_EQ(gui.Label1->buddy(), gui.ESearch);
}

TEST(MainWindowStartUp, TheFirstRunEqualsTheCommandLinesRunDrawForDraw) {
    const std::string document = "a needle in a haystack, a needle in a hayrick, a noodle in a haystack";
    const std::string search = "needle";
    struct Case {
        TTerminationMode mode;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {tmGoToMaxIterations, {"--termination", "max-iterations", "--max-iterations", "25"}},
        {tmAutoDetect, {}},
    };
    for (const Case& c : cases) {
        // Must come before the windows are created, because their palettes take the first draws.
        // The run continues from the state after those draws, and the command line has to begin at
        // the same point.
        ProcessRandom().SetState(0);
        auto app = CreateApplicationWindows();
        TRecordingDialogs dialogs;
        app->Main->SetDialogs(&dialogs);
        app->Main->show();
        SearchSettings& settings = app->Main->Settings();
        settings.Population = "300";
        settings.TerminationMode = c.mode;
        settings.MaxIterations = "25";
        app->Main->SetMemoText(document);
        app->Main->ESearch->setText(QString::fromStdString(search));
        QTest::mouseClick(app->Main->StartSearch, Qt::LeftButton);
        const TSDN& network = *app->Main->Run().Network();
        std::ostringstream window;
        // Builds the text of the command line's agent table from the window's network: the same
        // header, one line per agent in index order, and the active flag as 1 or 0.
        window << "index,hypothesis,next_hypothesis,active\n";
        for (std::int32_t i = 0; i < network.Population(); ++i) {
            const auto& a = static_cast<const TTextAgent&>(network.AgentAt(i));
            window << i << ',' << a.Hypothesis << ',' << a.NextHypothesis << ',' << (a.Active ? 1 : 0) << '\n';
        }
        // Saved now, because the command below runs in the same process and draws from the same
        // generator. Nothing resets that generator in between, so the two can agree only if the
        // command sets its own start state.
        const std::uint32_t windowSeed = ProcessRandom().State();

        QTemporaryDir dir;
        const std::string agentsPath = dir.filePath("agents.csv").toStdString();
        std::vector<std::string> args{"--text", document, "--search", search, "--population", "300",
                                      "--agents", agentsPath};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::ostringstream out, err;
        ASSERT_EQ(cli::RunCommand(args, out, err), 0) << err.str();
        std::ifstream file(agentsPath);
        // The file starts with comment lines that reproduce the command.
        std::string cli, line;
        // getline removes the line feed, so it is put back to match the text built from the
        // window.
        while (std::getline(file, line))
            if (line.empty() || line[0] != '#') cli += line + '\n';
        // Guards the comparison: two populations that never iterated could be equal without
        // showing anything about the run.
        EXPECT_GT(network.Iteration, 0);
        EXPECT_EQ(window.str(), cli) << "mode " << c.mode;
        // Equal agents alone could hide an extra draw at the end of one of the runs. Equal
        // generator states show that both used the same number of draws.
        EXPECT_EQ(windowSeed, ProcessRandom().State()) << "mode " << c.mode;
    }
}

}  // namespace
}  // namespace lexidrift
