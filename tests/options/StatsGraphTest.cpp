// The statistics graph and progress windows, and the experiments run from
// the options window's "Draw Me a &Graph!" with them as sinks.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QFile>
#include <QMenu>
#include <QPrinter>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QRegularExpression>
#include <cmath>
#include <optional>
#include <vector>
#include <gtest/gtest.h>

#include "options/DrawStats.h"
#include "options/Progress.h"
#include "options/Stats.h"
#include "tests/options/OptionsTestSupport.h"
#include "visual/LineChart.h"

namespace lexidrift {
namespace {

using testing::TRecordingMainWindow;
using testing::TScriptedDialogs;

// The steps share one window from start-up to closing, so the later checks depend on the earlier
// calls: the two points counted after Close1 are those added to series 0 near the top. Actions are
// triggered directly, without opening the menu.
TEST(StatsGraphWindow, MenuChartAndData) {
    TStatsGraph graph;
    EXPECT_EQ(graph.windowTitle(), "Statistics Graph");
    QStringList items;
    for (QAction* action : graph.GraphOptions1->actions()) items << action->text();
    EXPECT_EQ(graph.GraphOptions1->title(), "Graph Options");
    EXPECT_EQ(items.join(QLatin1Char('|')), "Print|Copy To Clipboard|Copy Data To Clipboard|Close");
    EXPECT_EQ(graph.ActiveChart->Title(), QStringList{"TChart"});
    EXPECT_EQ(graph.ActiveChart->LeftCaption(), "Iterations to converge");

    graph.ClearSeries();  // on an empty chart: the texts stay
    EXPECT_EQ(graph.ActiveChart->Title(), QStringList{"TChart"});
    graph.SetTitle("Agent Activity Graph");
    graph.AddTitleLine("second");
    graph.AddPoint(0, "10", 2.5, TSeriesColour::Red);
    graph.AddPoint(0, "10", 3.0, TSeriesColour::Red);  // same label: a second point
    graph.AddPoint(1, "1", 87.5, TSeriesColour::Blue);
    EXPECT_EQ(graph.ActiveChart->Title(), (QStringList{"Agent Activity Graph", "second"}));
    EXPECT_EQ(graph.ActiveChart->PointAt(0, 1).X, 1.0);
    EXPECT_EQ(graph.ActiveChart->PointAt(1, 0).X, 0.0);  // each series counts its own points
    EXPECT_EQ(graph.ActiveChart->PointAt(0, 0).Colour, QColor(255, 0, 0));
    EXPECT_EQ(graph.ActiveChart->PointAt(1, 0).Colour, QColor(0, 0, 255));
    // Row n pairs the nth point of each series. The labels differ ("10" against "1"), so each
    // series brings its own label column, and the shorter second series fills its missing second
    // row with empty cells, which is why the last row ends in tabs.
    EXPECT_EQ(graph.SeriesAsText(),
              "Convergence label\tConvergence\tSecond Series label\tSecond Series\n"
              "10\t2.5\t1\t87.5\n"
              "10\t3\t\t\n");

    graph.CopyDataToClipboard1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), graph.SeriesAsText());
    graph.CopyToClipboard1->trigger();
    const QImage picture = QApplication::clipboard()->image();
    // Stops the test here if no picture arrived, since the size and pixel of a null image would
    // say nothing about the chart.
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), graph.ActiveChart->size());
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::white));

    graph.show();
    graph.Close1->trigger();
    EXPECT_FALSE(graph.isVisible());
    EXPECT_EQ(graph.ActiveChart->PointCount(0), 2);  // kept while hidden
}

// The copied numbers say what they are and read as the window shows them.
TEST(StatsGraphWindow, CopiedDataIsHeadedByWhatTheColumnsHoldAndRoundedAsShown) {
    // One AddPoint call. The calls are played in table order, so the way the two series interleave
    // is part of a case.
    struct TPoint {
        int Series;
        const char* Label;
        double Value;
    };
    // Bottom heads the label column, Heading0 and Heading1 the value columns. Expected is compared
    // as a whole, so tabs, line ends and the number of columns count as much as the figures.
    struct TCase {
        const char* Name;
        const char* Bottom;
        const char* Heading0;
        const char* Heading1;
        std::vector<TPoint> Points;
        const char* Expected;
    } cases[] = {
        {"Average Activity: the curve and its final value share the iterations",
         "Algorithm Iteration", "Largest cluster (% of agents)", "Final convergence value (%)",
         {{1, "1", 200.0 / 3}, {0, "1", 100.0 / 3}, {1, "2", 200.0 / 3}, {0, "2", 100.0}, {1, "3", 200.0 / 3},
          {0, "3", 0.1 / 3}},
         "Algorithm Iteration\tLargest cluster (% of agents)\tFinal convergence value (%)\n"
         "1\t33.3333\t66.6667\n"
         "2\t100\t66.6667\n"
         "3\t0.0333333\t66.6667\n"},
        {"a sweep: its unnamed empty second series is left out", "Agent population",
         "Average convergence iterations", "",
         {{0, "10", 12.0}, {0, "110", 7.25}, {0, "210", 1234567.0}},
         "Agent population\tAverage convergence iterations\n"
         "10\t12\n"
         "110\t7.25\n"
         "210\t1.23457e+06\n"},
        {"series of other labels keep a label column each", "Algorithm Iteration", "first", "second",
         {{0, "1", 1.0}, {0, "2", 2.0}, {1, "7", 3.0}},
         "Algorithm Iteration\tfirst\tAlgorithm Iteration\tsecond\n"
         "1\t1\t7\t3\n"
         "2\t2\t\t\n"},
    };
    // A new window for each case keeps points and headings of one case out of the next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStatsGraph graph;
        graph.SetBottomCaption(c.Bottom);
        graph.SetSeriesHeading(0, c.Heading0);
        graph.SetSeriesHeading(1, c.Heading1);
        // In the first case series 1 gets each label before series 0, yet the columns come out in
        // series order. Values are cut to six significant digits: 100.0 / 3 reads 33.3333, 0.1 / 3
        // reads 0.0333333 because leading zeros do not count, and 1234567 needs an exponent,
        // 1.23457e+06.
        for (const TPoint& p : c.Points)
            graph.AddPoint(p.Series, p.Label, p.Value, p.Series == 0 ? TSeriesColour::Red : TSeriesColour::Blue);
        EXPECT_EQ(graph.SeriesAsText(), c.Expected);
    }
}

TEST(StatsGraphWindow, PrintsTheChartOntoThePage) {
    TStatsGraph graph;
    for (int i = 0; i < 5; ++i) graph.AddPoint(0, std::to_string(i + 1), 10.0 * i, TSeriesColour::Red);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set to write a PDF file, the printer needs no device. It is handed to PrintChart ready for
    // use, so no print dialog takes part.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("chart.pdf"));
    PrintChart(*graph.ActiveChart, printer);
    // Read back after PrintChart has returned: the file has to be complete by then, although the
    // printer object still exists.
    QFile pdf(dir.filePath("chart.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Drawn as lines and text, not as one picture: the page carries a font
    // and no image.
    EXPECT_TRUE(bytes.contains("/FontDescriptor"));
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));
}

TEST(ProgressWindow, BarAndCaption) {
    TProgressForm progress;
    EXPECT_EQ(progress.windowTitle(), "Calulating...");
    EXPECT_EQ(progress.Progress->maximum(), 100);
    // With the maximum lowered to 7, a value of 7 fills the bar. Had the maximum stayed at 100,
    // value and maximum would differ in the check below.
    progress.SetProgressMax(7);
    progress.SetProgress(7);
    EXPECT_EQ(progress.Progress->value(), progress.Progress->maximum());
    progress.ResetProgress();
    EXPECT_EQ(progress.Progress->value(), 0);
}

// Connects a real options form to scripted dialogs, a recording main window and the two output
// windows. Tests set the form's fields, click BDrawGraph and then read Graph, Progress and
// Dialogs. Each test gets a fixture of its own, so it starts from the form's default settings and
// an untouched chart.
class StatsExperimentTest : public ::testing::Test {
protected:
    StatsExperimentTest() {
        Form.SetDialogs(&Dialogs);
        Form.SetMainWindow(&Main);
        Form.SetGraphWindows(&Graph, &Progress);
    }
    // Form is given the addresses of the four members above it. Declared last, it is built after
    // them and destroyed before them, so those addresses stay valid for as long as it lives.
    TScriptedDialogs Dialogs;
    TRecordingMainWindow Main;
    TStatsGraph Graph;
    TProgressForm Progress;
    TStatsForm Form;
};

TEST_F(StatsExperimentTest, DefaultAverageActivity) {
    // The click returns only when the experiment is over, so the results can be checked right
    // after it.
    Form.BDrawGraph->click();
    // The streamed Shown[0] is evaluated only if the check fails, and then the list has at least
    // one entry.
    EXPECT_TRUE(Dialogs.Shown.empty()) << Dialogs.Shown[0];
    const QStringList title = Graph.ActiveChart->Title();
    ASSERT_EQ(title.size(), 3);
    EXPECT_EQ(title[0], "Agent Activity Graph");
    // Only the fixed words around the figures are compared; the figures themselves are left open.
    EXPECT_TRUE(title[1].startsWith("Final convergence value is ") && title[1].endsWith("%")) << title[1].toStdString();
    EXPECT_TRUE(title[2].startsWith("Converges using strong halting at ") && title[2].endsWith(" Iterations"));
    EXPECT_EQ(Graph.ActiveChart->PointCount(0), 50);
    EXPECT_EQ(Graph.ActiveChart->PointCount(1), 50);
    // Indexes count from 0 and the iteration labels from 1, so the fiftieth and last point carries
    // "50".
    EXPECT_EQ(Graph.ActiveChart->PointAt(0, 49).Label, "50");
    EXPECT_EQ(Graph.ActiveChart->LeftCaption(), "Maximal Cluster size (% of agents)");
    EXPECT_FALSE(Graph.ActiveChart->LeftAutomatic());
    EXPECT_TRUE(Graph.isVisible());
    EXPECT_FALSE(Progress.isVisible());
}

// What the copied data of an experiment's graph is headed with, and its
// figures: at most six significant digits, the chart's value so rounded.
TEST_F(StatsExperimentTest, CopiedDataOfEachKindNamesItsColumns) {
    struct TCase {
        // A pointer to member lets the table name a radio button without a form; it is applied to
        // Form when the case runs. Weak picks the halting button, which decides whether the
        // activity graph's first series shows the largest cluster or the active agents.
        QRadioButton* TStatsForm::*Kind;
        bool Weak;
        const char* Header;
        int Columns;
    } cases[] = {
        {&TStatsForm::CAverageOnly, false,
         "Algorithm Iteration\tLargest cluster (% of agents)\tFinal convergence value (%)", 3},
        {&TStatsForm::CAverageOnly, true,
         "Algorithm Iteration\tActive agents (% of agents)\tFinal convergence value (%)", 3},
        {&TStatsForm::CSearchSize, false, "Search space size\tAverage convergence iterations", 2},
    };
    Form.Edit(TSettingEdit::ETrials)->setText("3");
    Form.Edit(TSettingEdit::EMaxIterations)->setText("7");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Header);
        (c.Weak ? Form.CWeakHalting : Form.CStrongHalting)->click();
        (Form.*c.Kind)->click();
        // Form still points at this same object, so assigning a new value drops unused answers and
        // recorded boxes without connecting it again.
        Dialogs = TScriptedDialogs{};
        // Start, step and number of points of a sweep, here 30, 70 and 110. Only the search size
        // case prompts for them; Average Activity leaves them unread.
        Dialogs.Inputs = {"30", "40", "3"};
        Form.BDrawGraph->click();
        // The text ends in a line break, which would yield an empty last part. Skipping it leaves
        // the heading line and one line for each point.
        const QStringList lines = QString::fromStdString(Graph.SeriesAsText()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0].toStdString(), c.Header);
        const std::int32_t points = Graph.ActiveChart->PointCount(0);
        ASSERT_EQ(lines.size(), points + 1);
        for (std::int32_t i = 0; i < points; ++i) {
            const QStringList cells = lines[i + 1].split('\t');
            ASSERT_EQ(cells.size(), c.Columns) << lines[i + 1].toStdString();
            EXPECT_EQ(cells[0], Graph.ActiveChart->PointAt(0, i).Label);
            const double y = Graph.ActiveChart->PointAt(0, i).Y;
            // Rounding to six digits moves a value by at most half a unit in the sixth, relatively
            // most near 1: 0.000005 / 1, or 5e-6. For a y of 0 the tolerance is 0 too, so the cell
            // must read exactly zero.
            EXPECT_NEAR(cells[1].toDouble(), y, std::abs(y) * 5e-6) << cells[1].toStdString();
            QString digits = cells[1];
            // Leaves only the significant digits to count: exponent, sign and point go first, then
            // leading zeros. "0.0333333" becomes "333333" and "1.23457e+06" becomes "123457", six
            // each; a plain "0" becomes empty and passes.
            digits.remove(QRegularExpression(QStringLiteral("e.*$|[-.]")));
            digits.remove(QRegularExpression(QStringLiteral("^0+")));
            EXPECT_LE(digits.size(), 6) << cells[1].toStdString();
        }
    }
}

// A sweep whose prompt is cancelled, or refused and then cancelled, leaves
// the chart of the experiment before it as it was: nothing is erased.
TEST_F(StatsExperimentTest, RefusedBoundsKeepTheChartOfTheLastExperiment) {
    Form.Edit(TSettingEdit::ETrials)->setText("2");
    Form.Edit(TSettingEdit::EMaxIterations)->setText("6");
    Form.BDrawGraph->click();  // Average Activity
    const QStringList title = Graph.ActiveChart->Title();
    const std::string data = Graph.SeriesAsText();
    ASSERT_EQ(Graph.ActiveChart->PointCount(0), 6);
    // In Inputs, nullopt answers a prompt with Cancel; in Retries, false answers a retry box with
    // Cancel. Boxes counts both sorts: the last case shows three prompts and one retry box, 4 in
    // all.
    struct TCase {
        const char* Name;
        std::vector<std::optional<std::string>> Inputs;
        std::vector<bool> Retries;
        std::size_t Boxes;
    } cases[] = {
        {"cancelled at the first prompt", {std::nullopt}, {}, 1},
        {"cancelled at the second prompt", {"10", std::nullopt}, {}, 2},
        {"no points to plot, then Cancel", {"10", "100", "0"}, {false}, 4},
    };
    Form.CAgentPop->click();
    // The cases run one after another on the same chart, so damage done by one would also show in
    // those after it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs = TScriptedDialogs{};
        Dialogs.Inputs.assign(c.Inputs.begin(), c.Inputs.end());
        Dialogs.Retries.assign(c.Retries.begin(), c.Retries.end());
        Form.BDrawGraph->click();
        // Has to hold before Shown.back() is read, which needs a list that is not empty.
        ASSERT_EQ(Dialogs.Shown.size(), c.Boxes);
        if (!c.Retries.empty()) {
            EXPECT_EQ(Dialogs.Shown.back(), "retry/cancel: Boundary condition error: 0 is not between 2 and 50.");
        }
        EXPECT_EQ(Graph.ActiveChart->Title(), title);
        EXPECT_EQ(Graph.ActiveChart->LeftCaption(), "Maximal Cluster size (% of agents)");
        EXPECT_EQ(Graph.SeriesAsText(), data);
    }
}

// "Cancel" during a sweep: the point under way is dropped after its current
// trial, the points before it stay in the graph, and no box reports an error.
TEST_F(StatsExperimentTest, CancelKeepsTheFinishedPoints) {
    Form.Edit(TSettingEdit::ETrials)->setText("3");
    Form.Edit(TSettingEdit::EMaxIterations)->setText("5");
    Form.CAgentPop->click();
    Dialogs.Inputs = {"20", "20", "4"};
    // Stays -1 until the button is pressed. The timer fires many times, and this value also limits
    // it to a single press.
    int pressedAt = -1;
    // Pressed, as a user would, while the progress window shows the second point.
    QTimer presser;
    // A timer of 0 ms fires whenever events are processed, so this runs in mid-experiment only
    // because the experiment lets events through. One finished point in the graph means that the
    // second, population 40, is under way.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (pressedAt < 0 && Progress.isVisible() && Graph.ActiveChart->PointCount(0) == 1) {
            pressedAt = Progress.Progress->value();
            Progress.BCancel->click();
        }
    });
    presser.start(0);
    Form.BDrawGraph->click();
    presser.stop();
    // Without a press the sweep would simply have finished, and the checks below would say nothing
    // about cancelling.
    ASSERT_GE(pressedAt, 0) << "the progress window never served the button";
    EXPECT_EQ(Dialogs.Shown.size(), 3u);  // the three prompts, no error
    EXPECT_EQ(Graph.ActiveChart->PointCount(0), 1);
    EXPECT_EQ(Graph.ActiveChart->PointAt(0, 0).Label, "20");
    EXPECT_FALSE(Progress.isVisible());
    EXPECT_FALSE(Progress.StopRequested());

    // The next experiment runs to its end: the request does not outlive it.
    Dialogs = TScriptedDialogs{};
    // The timer is stopped by now, so nothing presses Cancel. A stop request left over from the
    // first sweep would cut this one short of its two points.
    Dialogs.Inputs = {"20", "20", "2"};
    Form.BDrawGraph->click();
    EXPECT_EQ(Graph.ActiveChart->PointCount(0), 2);
}

TEST_F(StatsExperimentTest, SweepCancelledAtItsSecondPromptShowsNoGraph) {
    Form.CAgentPop->click();
    Dialogs.Inputs = {"10", std::nullopt};
    Form.BDrawGraph->click();
    ASSERT_EQ(Dialogs.Shown.size(), 2u);
    EXPECT_EQ(Dialogs.Shown[0], "input Boundary conditions: Initial agent population");
    EXPECT_EQ(Dialogs.Shown[1], "input Boundary conditions: Population step");
    EXPECT_FALSE(Graph.isVisible());
    // The chart is not touched: it keeps its start-up look.
    EXPECT_EQ(Graph.ActiveChart->Title(), QStringList{"TChart"});
    EXPECT_EQ(Graph.ActiveChart->PointCount(0), 0);
}

TEST_F(StatsExperimentTest, ConversionErrorIsReportedAndTheWindowCarriesOn) {
    // An empty text cannot be converted to a number, so the experiment fails when it reads the
    // trials.
    Form.Edit(TSettingEdit::ETrials)->setText("");
    Form.BDrawGraph->click();
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    // Asking rfind to search at position 0 only makes this a test for the prefix; the wording
    // after it is left open.
    EXPECT_EQ(Dialogs.Shown[0].rfind("error: ", 0), 0u) << Dialogs.Shown[0];
    EXPECT_FALSE(Progress.isVisible());

    // A small sweep afterwards runs to its end.
    Dialogs = TScriptedDialogs{};
    Form.Edit(TSettingEdit::ETrials)->setText("2");
    Form.Edit(TSettingEdit::EMaxIterations)->setText("5");
    Form.Edit(TSettingEdit::EPopulation)->setText("50");
    Form.CSearchSize->click();
    // Start 20, step 30, two points: the labels are 20 and 20 + 30 = 50.
    Dialogs.Inputs = {"20", "30", "2"};
    Form.BDrawGraph->click();
    EXPECT_EQ(Dialogs.Shown.size(), 3u);
    ASSERT_EQ(Graph.ActiveChart->PointCount(0), 2);
    EXPECT_EQ(Graph.ActiveChart->PointAt(0, 0).Label, "20");
    EXPECT_EQ(Graph.ActiveChart->PointAt(0, 1).Label, "50");
    EXPECT_TRUE(Graph.isVisible());
}

TEST_F(StatsExperimentTest, MissingDocumentIsReportedWhenNotGenerating) {
    // The click turns generating off, so the experiment depends on a document from the main form,
    // and the recording window has none to give.
    Form.CGenDocument->click();
    Form.BDrawGraph->click();
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0], "information: There is no current search space or document on the main form");
    EXPECT_EQ(Main.ShownNormal, 1);
    EXPECT_FALSE(Graph.isVisible());
}

}  // namespace
}  // namespace lexidrift
