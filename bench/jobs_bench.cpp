// The heavy population sweep (33 points from 768 to 32768 agents, 20 trials
// of 200 iterations) with per-trial streams, once in one process (--jobs 1)
// and once on every core (--jobs 0), side by side: wall time, CPU time of
// the worker processes, the speedup and the speedup per core. The two
// outputs must be the same bytes.
//
//     jobs_bench            the heavy sweep
//     jobs_bench --quick    a sweep of a few seconds, to try it out
//     jobs_bench --jobs N   N workers instead of every core
//     jobs_bench --rounds R R alternating rounds of both (default 3); each
//                           figure is the round with the shortest wall time,
//                           the one least disturbed by other processes

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "front/Workers.h"

namespace {

struct TTiming {
    double Wall = 0.0;
    double ChildCpu = 0.0;
    double OwnCpu = 0.0;
    std::string Output;
    int Code = 0;
};

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TTiming Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    TTiming t;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const double own = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    t.Code = lexidrift::cli::ExperimentCommand(args, out, err);
    t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.ChildCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    t.OwnCpu = CpuSeconds(RUSAGE_SELF) - own;
    t.Output = out.str();
    if (t.Code != 0) std::fprintf(stderr, "%s", err.str().c_str());
    return t;
}

// The 1-minute load average: a figure taken on a busy machine says less.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string value;
    in >> value;
    return value.empty() ? "unknown" : value;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string jobs = "0";
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) jobs = argv[++i];
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: jobs_bench [--quick] [--jobs N] [--rounds R]\n");
            return 2;
        }
    }
    const std::vector<std::string> sweep =
        quick ? std::vector<std::string>{"--parameter", "population", "--initial", "768", "--step", "1000", "--points",
                                         "9", "--trials", "8", "--experiment-max-iterations", "100"}
              : std::vector<std::string>{"--parameter", "population", "--initial", "768", "--step", "1000", "--points",
                                         "33", "--trials", "20", "--experiment-max-iterations", "200"};
    std::vector<std::string> base = sweep;
    base.insert(base.end(), {"--streams", "per-trial", "--seed", "1"});

    const int cores = lexidrift::front::CoreCount();
    const int workers = jobs == "0" ? cores : std::stoi(jobs);
    std::printf("%s population sweep, per-trial streams; %d cores available, load average %s\n",
                quick ? "quick" : "heavy", cores, LoadAverage().c_str());
    std::fflush(stdout);

    auto one = base;
    one.insert(one.end(), {"--jobs", "1"});
    auto all = base;
    all.insert(all.end(), {"--jobs", jobs});
    TTiming single, parallel;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        const TTiming a = Run(one);
        const TTiming b = Run(all);
        if (a.Code != 0 || b.Code != 0) return 1;
        same = same && a.Output == b.Output && (r == 0 || a.Output == single.Output);
        std::printf("round %d: --jobs 1 %.2f s, --jobs %s %.2f s\n", r + 1, a.Wall, jobs.c_str(), b.Wall);
        std::fflush(stdout);
        if (r == 0 || a.Wall < single.Wall) single = a;
        if (r == 0 || b.Wall < parallel.Wall) parallel = b;
    }

    const double speedup = single.Wall / parallel.Wall;
    std::printf("shortest of %d rounds:\n%-12s %10s %16s %16s\n", rounds, "", "wall s", "workers' CPU s",
                "command's CPU s");
    std::printf("%-12s %10.2f %16s %16.2f\n", "--jobs 1", single.Wall, "-", single.OwnCpu);
    std::printf("%-12s %10.2f %16.2f %16.2f\n", ("--jobs " + jobs).c_str(), parallel.Wall, parallel.ChildCpu,
                parallel.OwnCpu);
    std::printf("workers %d, speedup %.2f, speedup per worker %.3f (%.2f of %d cores)\n", workers, speedup,
                speedup / workers, speedup, cores);
    // Below 1 when other processes took the cores: the speedup is then bounded by the machine, not the workers.
    std::printf("workers' CPU time / (workers x wall time) = %.2f; workers' CPU time / one process's wall time = %.2f\n",
                parallel.ChildCpu / (workers * parallel.Wall), parallel.ChildCpu / single.Wall);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    std::printf("outputs %s\n", same ? "identical" : "DIFFER");
    return same ? 0 : 1;
}
