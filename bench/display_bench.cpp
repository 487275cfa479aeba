// The cost of the live displays alone: a fully connected network of 10000
// agents (or a 100 x 100 lattice) iterates while the agent image, the
// activity graph and the cluster image draw after every iteration, each
// window shown on the screen, with one pass of event processing per
// iteration as in a run. Prints the rate of the first 1000 iterations and of
// the last 1000 for each set of displays. Run it on a display, e.g. under
// Xvfb:  Xvfb :98 -screen 0 1280x1024x24 & DISPLAY=:98 display_bench [iterations] [document length]
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "visual/Displays.h"
#include "visual/Graphs.h"

using namespace lexidrift;

namespace {

struct TRates {
    double First = 0, Last = 0;
};

// A document without the search string, so that the agents stay spread over
// many partial matches and every display keeps changing.
std::string Document(int length) {
    const std::string words = "the season of light, the season of darkness, the spring of hope ";
    std::string doc;
    doc.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) doc += words[static_cast<std::size_t>(i) % words.size()];
    return doc;
}

TRates Measure(TImageWindows& w, TGraphForm& graph, bool agents, bool activity, bool clusters, bool lattice,
               int iterations, const std::string& text) {
    TTextSearch space(text);
    TTextModel model("season of lite");
    std::unique_ptr<TSDN> net;
    if (lattice)
        net = std::make_unique<TLatticeSDN>(TAgentClass::Text, 100, 100, 2, nullptr);
    else
        net = std::make_unique<TSDN>(TAgentClass::Text, 10000, nullptr);
    net->SetModel(&model);
    net->SetSearchSpace(&space);
    net->Reset();
    if (agents) {
        PrepareAgentImage(*w.ActivityImage, *net);
        w.ActivityImage->show();
    }
    if (activity) graph.show();
    graph.ClearSeries();
    if (clusters) {
        PrepareClusterImage(*w.ClusterImage, std::max(20, static_cast<int>(text.size()) / 100 + 1));
        w.ClusterImage->show();
    }
    QCoreApplication::processEvents();

    TRates r;
    QElapsedTimer timer;
    timer.start();
    qint64 lastStart = 0;
    for (int it = 1; it <= iterations; ++it) {
        net->Iterate();
        if (agents) DrawAgents(*w.ActivityImage, *net);
        if (activity)
            graph.AddActivityPoints(net->Iteration, net->ActivityPercent(),
                                    100.0 * net->LargestClusterSize() / net->Population());
        if (clusters) DrawClusters(*w.ClusterImage, *net);
        QCoreApplication::processEvents();
        if (it == 1000) r.First = 1000.0 / (static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (it == iterations - 1000) lastStart = timer.nsecsElapsed();
    }
    r.Last = 1000.0 / (static_cast<double>(timer.nsecsElapsed() - lastStart) / 1e9);
    w.ActivityImage->hide();
    w.ClusterImage->hide();
    graph.hide();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int iterations = std::max(2000, argc > 1 ? std::atoi(argv[1]) : 21000);
    const int length = std::max(1, argc > 2 ? std::atoi(argv[2]) : 20000);
    const std::string text = Document(length);

    const TSDN* none = nullptr;
    TImageWindows w = CreateImageWindows(nullptr, [&] { return none; }, [](const TAgent&) {});
    TGraphForm graph;
    w.ActivityImage->move(0, 0);
    w.ClusterImage->move(420, 0);
    graph.move(0, 450);

    struct Case {
        const char* Name;
        bool Agents, Activity, Clusters, Lattice;
    };
    const Case cases[] = {
        {"no display", false, false, false, false},
        {"agent image", true, false, false, false},
        {"activity graph", false, true, false, false},
        {"cluster image", false, false, true, false},
        {"all three", true, true, true, false},
        {"all three, lattice 100 x 100", true, true, true, true},
    };
    std::printf("population 10000, document %d characters, %d iterations per case\n", length, iterations);
    std::printf("%-30s %14s %14s %8s\n", "displays", "first 1000/s", "last 1000/s", "ratio");
    for (const Case& k : cases) {
        const TRates r = Measure(w, graph, k.Agents, k.Activity, k.Clusters, k.Lattice, iterations, text);
        std::printf("%-30s %14.0f %14.0f %8.2f\n", k.Name, r.First, r.Last, r.Last / r.First);
        std::fflush(stdout);
    }
    delete w.ActivityImage;
    delete w.ClusterImage;
    return 0;
}
