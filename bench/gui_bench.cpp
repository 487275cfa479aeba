// Iterations per second of a run in the desktop application's real windows.
// Run it on a display (Xvfb will do):
//
//   Xvfb :99 -screen 0 1280x1024x24 &
//   DISPLAY=:99 build/bench/gui_bench [--long N] [--short N] [--size N]
//
// It creates the application's windows exactly as the application does,
// types a generated document and its search string into the main window,
// selects "Run Continuously" with 10000 agents on a fully connected network
// and presses "Run"; a zero-interval timer, which fires in the loop's event
// processing after every iteration, samples the iteration count and presses
// "Halt" when enough iterations are done. Reported:
//   1. all three displays on: the rate of the first 1000 iterations and the
//      rate of the 1000 iterations after the first 20000 (--long);
//   2. every display off, then each one alone (--short iterations each);
//   3. the same loop without windows (the command line's host), early and
//      late, for what the engine itself does and what the windows add.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/GUI.h"
#include "run/SearchRun.h"
#include "app/Startup.h"
#include "generator/Generator.h"

using namespace lexidrift;

namespace {

struct TSample {
    std::int32_t Iteration;
    double Seconds;     // wall clock
    double CpuSeconds;  // this process's processor time (the X server's is not in it)
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Presses "Run" and samples every iteration until `iterations` are done.
std::vector<TSample> TimedRun(TMainGUI& gui, std::int32_t iterations) {
    std::vector<TSample> samples;
    samples.reserve(static_cast<std::size_t>(iterations) + 16);
    QElapsedTimer clock;
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const TSDN* network = gui.Run().Network();
        if (!gui.IsRunning() || !network) return;
        if (samples.empty()) clock.start();
        samples.push_back({network->Iteration, static_cast<double>(clock.nsecsElapsed()) * 1e-9, ProcessCpuSeconds()});
        if (network->Iteration >= iterations && !gui.Run().IsHaltRequested()) gui.StartSearch->click();
    });
    sampler.start();
    gui.StartSearch->click();
    sampler.stop();
    return samples;
}

// Iterations per second between the first samples at or after `from` and
// `to`, by the wall clock or by this process's processor time.
double Rate(const std::vector<TSample>& samples, std::int32_t from, std::int32_t to, bool cpu = false) {
    const TSample* a = nullptr;
    const TSample* b = nullptr;
    for (const TSample& s : samples) {
        if (!a && s.Iteration >= from) a = &s;
        if (!b && s.Iteration >= to) b = &s;
    }
    if (!a || !b) return 0;
    const double seconds = cpu ? b->CpuSeconds - a->CpuSeconds : b->Seconds - a->Seconds;
    return seconds > 0 ? (b->Iteration - a->Iteration) / seconds : 0;
}

void SetDisplays(TMainGUI& gui, bool lattice, bool activity, bool clusters) {
    gui.CShowLattice->setChecked(lattice);
    gui.CShowActivity->setChecked(activity);
    gui.CShowClusters->setChecked(clusters);
}

// The command line's side of a run: no windows, a halt after `limit`.
class TWindowlessHost : public TRunHost {
public:
    std::string Document, Search;
    std::int32_t Limit = 0;
    TSearchRun* Run = nullptr;
    std::string SearchString() const override { return Search; }
    std::string MemoText() const override { return Document; }
    void WarnAtEdit(TSettingEdit, const std::string&) override {}
    std::vector<TSample> Samples;
    QElapsedTimer Clock;
    void ProcessEvents() override {
        const std::int32_t iteration = Run->Network()->Iteration;
        if (Samples.empty()) Clock.start();
        Samples.push_back({iteration, static_cast<double>(Clock.nsecsElapsed()) * 1e-9, ProcessCpuSeconds()});
        if (iteration >= Limit) Run->RequestHalt();
    }
};

std::int32_t IntArgument(int argc, char** argv, const char* name, std::int32_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return static_cast<std::int32_t>(std::atol(argv[i + 1]));
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::int32_t longRun = std::max(IntArgument(argc, argv, "--long", 21000), 2000);
    const std::int32_t shortRun = std::max(IntArgument(argc, argv, "--short", 3000), 100);
    const std::int32_t size = std::max(IntArgument(argc, argv, "--size", 500), 20);

    const auto windows = CreateApplicationWindows();
    TMainGUI& gui = *windows->Main;
    gui.show();
    const TSearchSpaceText text = CreateSearchSpace(size, 10, 0.7f, 0.5f, 0.2f);
    gui.SetMemoText(text.Document);
    gui.ESearch->setText(QString::fromLatin1(text.Model.c_str()));
    SearchSettings& settings = gui.Settings();
    settings.NetworkKind = nkFullyConnected;
    settings.Population = "10000";
    settings.TerminationMode = tmRunContinuously;
    QCoreApplication::processEvents();

    std::printf("platform %s, document %d characters, search string %zu characters, population %s\n",
                qPrintable(QGuiApplication::platformName()), size, text.Model.size(), settings.Population.c_str());

    SetDisplays(gui, true, true, true);
    const auto all = TimedRun(gui, longRun);
    const double first = Rate(all, 1, 1001);
    const std::int32_t lateFrom = longRun - 1000;
    const double late = Rate(all, lateFrom, longRun);
    std::printf("all displays on:     first 1000 iterations %8.1f it/s; iterations %d..%d %8.1f it/s (%.2f of the first)\n",
                first, lateFrom, longRun, late, first > 0 ? late / first : 0.0);
    const double firstCpu = Rate(all, 1, 1001, true);
    const double lateCpu = Rate(all, lateFrom, longRun, true);
    std::printf("  by processor time: first 1000 iterations %8.1f it/s; iterations %d..%d %8.1f it/s (%.2f of the first)\n",
                firstCpu, lateFrom, longRun, lateCpu, firstCpu > 0 ? lateCpu / firstCpu : 0.0);

    if (IntArgument(argc, argv, "--profile", 0) > 0)
        for (std::int32_t from = 1; from + 1000 <= longRun; from += 1000)
            std::printf("  iterations %5d..%5d %8.1f it/s, by processor time %8.1f it/s\n", from, from + 1000,
                        Rate(all, from, from + 1000), Rate(all, from, from + 1000, true));

    struct TCase {
        const char* Name;
        bool Lattice, Activity, Clusters;
    };
    for (const TCase& c : {TCase{"all displays off:   ", false, false, false},
                           TCase{"agent image only:   ", true, false, false},
                           TCase{"activity graph only:", false, true, false},
                           TCase{"cluster image only: ", false, false, true}}) {
        SetDisplays(gui, c.Lattice, c.Activity, c.Clusters);
        const auto samples = TimedRun(gui, shortRun);
        std::printf("%s %8.1f it/s over iterations 1..%d\n", c.Name, Rate(samples, 1, shortRun), shortRun);
    }

    // The same loop without windows, sampled as in the windows: what the
    // engine itself does early and late in a long run.
    TWindowlessHost host;
    host.Document = gui.MemoText();
    host.Search = text.Model;
    host.Limit = longRun;
    TSearchRun run(settings, host);
    host.Run = &run;
    run.StartSearchClick();
    const auto windowless = host.Samples;
    const double wFirst = Rate(windowless, 1, 1001);
    const double wLate = Rate(windowless, lateFrom, longRun);
    std::printf("windowless loop:     first 1000 iterations %8.1f it/s; iterations %d..%d %8.1f it/s (%.2f of the first)\n",
                wFirst, lateFrom, longRun, wLate, wFirst > 0 ? wLate / wFirst : 0.0);
    return 0;
}
