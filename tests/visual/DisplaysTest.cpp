// The agent and cluster images of a run: start-up set-up, drawing, the agent
// click and the activity graph.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <memory>
#include <vector>

#include "common/Random.h"
#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "visual/Displays.h"
#include "visual/Graphs.h"

namespace lexidrift {
namespace {

// The cast is unchecked, so it is valid only for networks built with TAgentClass::Text, as those
// in these tests are.
TTextAgent& AgentOf(TSDN& network, int i) { return static_cast<TTextAgent&>(network.AgentAt(i)); }

// A network whose agents hold the given hypotheses, all active or all not.
std::unique_ptr<TSDN> NetworkWith(TTextSearch& space, const std::vector<int>& hypotheses, bool active) {
    // One agent is made for each hypothesis, in order. The network is given a pointer to the
    // search space, which must therefore outlive it.
    auto network = std::make_unique<TSDN>(TAgentClass::Text, static_cast<std::int32_t>(hypotheses.size()), &space);
    for (std::size_t i = 0; i < hypotheses.size(); ++i) {
        TTextAgent& a = AgentOf(*network, static_cast<int>(i));
        a.Hypothesis = hypotheses[i];
        a.Active = active;
    }
    return network;
}

// The windows get callbacks and not a network: they look up Network when called, so a test can set
// or replace it after the windows exist, and it is null until then. Selected collects the
// addresses of the agents reported by clicks.
struct TImageFixture : testing::Test {
    void SetUp() override {
        // Creating the windows draws from the process-wide generator, so its state is fixed first;
        // the palette test replays the same draws from state 0.
        ProcessRandom().SetState(0);
        Windows = CreateImageWindows(nullptr, [this] { return Network.get(); },
                                     [this](const TAgent& a) { Selected.push_back(&a); });
    }
    // Runs before the fixture's members are destroyed, so the network and the space still exist
    // while the windows go.
    void TearDown() override {
        delete Windows.ActivityImage;
        delete Windows.ClusterImage;
    }
    TImageWindows Windows;
    TTextSearch Space{std::string(3000, 'a')};
    // Declared after Space, so it is destroyed before the space it points to.
    std::unique_ptr<TSDN> Network;
    std::vector<const TAgent*> Selected;
};

// One palette takes 255 colours x 3 draws = 765, and three palettes take 2295. The test skips the
// first, rebuilds the second and skips the third.
TEST_F(TImageFixture, StartUpTakesTheFirst2295DrawsAndKeepsTheSecondPalette) {
    TRandomSource r(0);
    r.Skip(765);
    QVector<QRgb> expected(256, qRgb(0, 0, 0));
    for (int i = 1; i < 256; ++i) {
        // The draws come in the order blue, green, red. Separate declarators are evaluated from
        // left to right; as arguments of qRgb their order would be unspecified. Each component
        // lies in 100..255, and entry 0 stays black without a draw.
        const int b = 100 + r.RandomBelow(156), g = 100 + r.RandomBelow(156), red = 100 + r.RandomBelow(156);
        expected[i] = qRgb(red, g, b);
    }
    r.Skip(765);
    // Equal states show that start-up used neither more nor fewer draws than replayed here.
    EXPECT_EQ(ProcessRandom().State(), r.State());
    EXPECT_EQ(StartupPaletteDraws, 2295u);

    TImageForm& agents = *Windows.ActivityImage;
    TImageForm& clusters = *Windows.ClusterImage;
    EXPECT_EQ(agents.ColourTable(), expected);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(clusters.ColourTable()[i], qRgb(i, i, i));
    EXPECT_EQ(agents.windowTitle(), "Activity Display");
    EXPECT_EQ(clusters.windowTitle(), "Clustering");
    for (TImageForm* f : {&agents, &clusters}) {
        EXPECT_EQ(f->GridWidth, 100);
        EXPECT_EQ(f->GridHeight, 100);
        EXPECT_EQ(f->Buffer().size(), QSize(200, 200));
        EXPECT_FALSE(f->isVisible());
    }
    EXPECT_EQ(agents.WindowHint().toStdString(), ActivityImageHint);
    EXPECT_EQ(clusters.WindowHint().toStdString(), ClusterImageHint);
    EXPECT_NE(std::string(ClusterImageHint).find("space.  The"), std::string::npos);
}

TEST_F(TImageFixture, AgentCellsByPopulationAndPitch) {
    struct Case {
        int Population;
        // Picks the menu action that sets the pitch; a lambda without captures converts to this
        // function pointer.
        QAction* (*Zoom)(TImageForm&);
        int Pitch;
    };
    const Case cases[] = {
        {10000, [](TImageForm& f) { return f.Z100; }, 2},
        {10050, [](TImageForm& f) { return f.Z200; }, 3},
        {50, [](TImageForm& f) { return f.N3X1; }, 4},
    };
    TImageForm& image = *Windows.ActivityImage;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Population);
        // Agent i active at hypothesis i, except every seventh, inactive.
        std::vector<int> hypotheses(static_cast<std::size_t>(k.Population));
        for (int i = 0; i < k.Population; ++i) hypotheses[static_cast<std::size_t>(i)] = i;
        Network = NetworkWith(Space, hypotheses, true);
        for (int i = 0; i < k.Population; i += 7) AgentOf(*Network, i).Active = false;
        k.Zoom(image)->trigger();
        PrepareAgentImage(image, *Network);
        DrawAgents(image, *Network);
        const QImage& pic = image.Picture();
        // Goes through all 100 x 100 cells whatever the population: with 50 agents the other 9950
        // cells must be black, and with 10050 the last 50 agents have no cell.
        for (int i = 0; i < 10000; ++i) {
            const int x = (i % 100) * k.Pitch, y = (i / 100) * k.Pitch;
            // Index 0 is kept for the background and inactive agents, so active ones use 1..255
            // and then wrap: hypothesis 254 gives 255 and hypothesis 255 gives 1 again.
            const int want = i >= k.Population || i % 7 == 0 ? 0 : i % 255 + 1;
            ASSERT_EQ(pic.pixelIndex(x, y), want) << i;
            // A cell lights pitch - 1 pixels each way and leaves its last row and column to the
            // grid. At pitch 2 this is the same pixel as the one above.
            ASSERT_EQ(pic.pixelIndex(x + k.Pitch - 2, y + k.Pitch - 2), want) << i;
            ASSERT_EQ(pic.pixelIndex(x + k.Pitch - 1, y + k.Pitch - 1), 0) << i;  // grid line
        }
    }
}

TEST_F(TImageFixture, LatticeGivesItsGridAndALaterFullNetworkKeepsIt) {
    TImageForm& image = *Windows.ActivityImage;
    TLatticeSDN lattice(TAgentClass::Text, 20, 30, 2, &Space);
    PrepareAgentImage(image, lattice);
    // Told apart from the activity graph, "Agent Activity".
    EXPECT_EQ(image.windowTitle(), "Agent Activity (Lattice)");
    EXPECT_NE(image.windowTitle(), TGraphForm().windowTitle());
    EXPECT_EQ(image.size(), QSize(40, 60));
    Network = NetworkWith(Space, std::vector<int>(10000, 3), true);
    PrepareAgentImage(image, *Network);
    EXPECT_EQ(image.windowTitle(), "Agent Activity (Lattice)");
    EXPECT_EQ(image.Buffer().size(), QSize(40, 60));
    DrawAgents(image, *Network);  // only the 600 cells the grid has
    // Pixel (38, 58) at pitch 2 is cell (19, 29), agent 29 x 20 + 19 = 599, the last one with a
    // cell. Its hypothesis 3 gives colour 3 + 1 = 4.
    EXPECT_EQ(image.Picture().pixelIndex(38, 58), 4);
}

// A hypothesis is drawn at column h % 100 and row h / 100, so 150 is at (50, 1) and 2099 at (99,
// 20). Each agent there adds 16 to the grey level, capped at 255: 3 agents give 48, and 20 would
// give 320 and so show 255.
TEST_F(TImageFixture, ClusterGreyLevels) {
    // 20 agents at 5, 3 at 150, others where no cell is drawn: column 0
    // (200), before the document (-4, 0) and past the last row (5000).
    std::vector<int> h(20, 5);
    h.insert(h.end(), {150, 150, 150, 200, -4, 0, 5000, 2099});
    for (int pitch : {2, 3, 4}) {
        SCOPED_TRACE(pitch);
        TImageForm& image = *Windows.ClusterImage;
        (pitch == 2 ? image.Z100 : pitch == 3 ? image.Z200 : image.N3X1)->trigger();
        PrepareClusterImage(image, 21);
        EXPECT_EQ(image.windowTitle(), "Agent Clustering");
        EXPECT_EQ(image.Buffer().size(), QSize(100 * pitch, 21 * pitch));
        // The expected levels are the same for both, as clustering counts inactive agents too.
        for (bool active : {true, false}) {
            Network = NetworkWith(Space, h, active);
            DrawClusters(image, *Network);
            // Were the picture not cleared first, the cell of 3 agents would now show 96 and not
            // 48.
            DrawClusters(image, *Network);  // each drawing starts from black
            const QImage& pic = image.Picture();
            int lit = 0;
            for (int y = 0; y < pic.height(); ++y)
                for (int x = 0; x < pic.width(); ++x) lit += pic.pixelIndex(x, y) != 0;
            EXPECT_EQ(pic.pixelIndex(5 * pitch, 0), 255);
            EXPECT_EQ(pic.pixelIndex(50 * pitch + pitch - 2, pitch + pitch - 2), 48);
            EXPECT_EQ(pic.pixelIndex(99 * pitch, 20 * pitch), 16);  // 2099: the last row
            // Only three cells may be lit, each of (pitch - 1) squared pixels: 27 in all at pitch
            // 4. A stray cell from one of the undrawn hypotheses would raise the count.
            EXPECT_EQ(lit, 3 * (pitch - 1) * (pitch - 1));
        }
    }
}

// The agent is row x columns + column, with columns = width / pitch: (10, 7) at pitch 3 is column
// 3 of row 2, and 2 x 100 + 3 = 203. A result of -1 means no agent. The row with X = -1 matters
// because integer division turns -1 / 2 into 0, which would look like the first column.
TEST(AgentPixel, ClickMapsTheCellSquareToItsAgent) {
    struct Case {
        int X, Y, Pitch, Width, Population, Agent;
    };
    const Case cases[] = {
        {10, 7, 3, 300, 10000, 203},   // cell (3, 2) at "2 X"
        {11, 8, 3, 300, 10000, 203},   // its grid line, right and below
        {9, 6, 3, 300, 10000, 203},    // its top-left pixel
        {0, 0, 2, 200, 1, 0},
        {199, 199, 2, 200, 10000, 9999},
        {199, 199, 2, 200, 9999, -1},  // past the population
        {39, 59, 2, 40, 600, 599},     // a 20 x 30 lattice
        {-1, 0, 2, 200, 10000, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(AgentPixelClicked(k.X, k.Y, k.Pitch, k.Width, k.Population), k.Agent)
            << k.X << "," << k.Y << " pitch " << k.Pitch;
}

TEST_F(TImageFixture, ClickOnTheAgentImageSelectsThatAgent) {
    TImageForm& image = *Windows.ActivityImage;
    image.Z200->trigger();
    image.show();
    // The clicks are sent to a real widget, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
    QTest::mouseClick(image.Image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 7));
    EXPECT_TRUE(Selected.empty());  // no network yet
    // All agents are inactive, which shows that a cell drawn black can still be selected.
    Network = NetworkWith(Space, std::vector<int>(300, 1), false);
    QTest::mouseClick(image.Image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 7));
    // Row 290 / 3 = 96 and column 3 give 9603, far beyond the 300 agents.
    QTest::mouseClick(image.Image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 290));  // past 300 agents
    QTest::mouseClick(image.Image, Qt::RightButton, Qt::NoModifier, QPoint(10, 7));
    image.PopupMenu1->hide();
    // One entry for four clicks: those without a network, past the population and with the right
    // button add nothing.
    ASSERT_EQ(Selected.size(), 1u);
    EXPECT_EQ(Selected[0], &Network->AgentAt(203));
    // The cluster image ignores clicks.
    Windows.ClusterImage->ImageMouseDown(nullptr, Qt::LeftButton, Qt::NoModifier, 10, 7);
    EXPECT_EQ(Selected.size(), 1u);
    image.hide();
}

TEST(ActivityGraph, PointsLabelsAndCaptions) {
    TGraphForm graph;
    EXPECT_EQ(graph.windowTitle(), "Agent Activity");
    EXPECT_EQ(graph.ActiveChart->toolTip().toStdString(), TGraphForm::ChartHint);
    EXPECT_EQ(graph.ActiveChart->LeftCaption(), "% Active Agents");
    EXPECT_EQ(graph.ActiveChart->BottomCaption(), "Iterations");
    EXPECT_FALSE(graph.ActiveChart->LeftAutomatic());
    EXPECT_EQ(graph.ActiveChart->LeftMinimum(), 0);
    EXPECT_EQ(graph.ActiveChart->LeftMaximum(), 100);
    EXPECT_FALSE(graph.ActiveChart->TitleVisible());
    EXPECT_EQ(graph.ActiveChart->Title(), QStringList{"Active Agents"});
    EXPECT_EQ(graph.ActiveChart->SeriesTitle(1), "Maximimal Cluster");
    EXPECT_EQ(graph.pos(), QPoint(402, 121));

    // Both runs use the same graph, so the second also shows that ClearSeries leaves nothing of
    // the first behind.
    for (int run = 0; run < 2; ++run) {
        // A first run of 40 iterations; a second switched on after iteration 10.
        const int from = run == 0 ? 1 : 11;
        graph.ClearSeries();
        for (int it = from; it <= 40; ++it) graph.AddActivityPoints(it, it == 40 ? 100 : it, it == 40 ? 100 : 0);
        for (int s = 0; s < 2; ++s) {
            ASSERT_EQ(graph.ActiveChart->PointCount(s), 41 - from);
            for (int i = 0; i < 41 - from; ++i) {
                const TLineChart::TChartPoint p = graph.ActiveChart->PointAt(s, i);
                // X counts points from 0 while the label carries the iteration: in the second run
                // the first point has X 0 and the label 11.
                ASSERT_EQ(p.X, i);
                ASSERT_EQ(p.Label, QString::number(from + i));
                ASSERT_EQ(p.Colour, s == 0 ? QColor(255, 0, 0) : QColor(0, 0, 255));
            }
            // The last point, index 39 in the first run and 29 in the second, is iteration 40,
            // where both series were given 100.
            EXPECT_EQ(graph.ActiveChart->PointAt(s, 40 - from).Y, 100);
        }
        EXPECT_EQ(graph.ActiveChart->PointAt(1, 0).Y, 0);
    }
}

}  // namespace
}  // namespace lexidrift
