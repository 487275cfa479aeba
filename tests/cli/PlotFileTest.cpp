// lexidrift-cli's plot files as a process, with the desktop build's chart
// code: an experiment's plot without its trials is the picture it always
// was (files drawn before the chart learnt intervals and more series), and
// the study's plots are real PNG and SVG files.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "CliTestSupport.h"
#include "ProcessSupport.h"

using namespace clitest;

namespace {

std::string PlotFolder(const std::string& name) {
    const std::string folder = TempPath("plots-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(PlotFiles, ExperimentPlotsWithoutTrialsKeepTheirBytes) {
    const std::string folder = PlotFolder("identity");
    const struct {
        std::vector<std::string> Args;
        std::string Golden;
    } cases[] = {
        {{"--trials", "3", "--experiment-max-iterations", "60"}, "experiment-activity.svg"},
        {{"--trials", "3", "--experiment-max-iterations", "60"}, "experiment-activity.png"},
        {{"--parameter", "population", "--initial", "100", "--step", "200", "--points", "5", "--trials", "4"},
         "experiment-population.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Golden);
        const std::string plot = folder + "/" + c.Golden;
        std::vector<std::string> args = {"experiment"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        args.insert(args.end(), {"--output", folder + "/table.csv", "--plot", plot});
        TProcess process(args, folder, {});
        const TProcessEnd end = process.Wait();
        ASSERT_EQ(end.Code, 0) << end.Err;
        const std::string golden = Slurp(Fixture("plots/" + c.Golden));
        ASSERT_FALSE(golden.empty());
        EXPECT_TRUE(Slurp(plot) == golden) << "the plot differs from " << c.Golden;

        // With the trials kept, by either switch, the same chart gains their spread.
        for (const std::vector<std::string>& keep :
             {std::vector<std::string>{"--trials-output", folder + "/trials.csv"}, std::vector<std::string>{"--spread"}}) {
            std::vector<std::string> withTrials = args;
            withTrials.insert(withTrials.end(), keep.begin(), keep.end());
            TProcess kept(withTrials, folder, {});
            ASSERT_EQ(kept.Wait().Code, 0);
            EXPECT_FALSE(Slurp(plot) == golden) << keep[0];
        }
    }
}

TEST(PlotFiles, StudyPlotsAreImagesOfTheirFormat) {
    const std::string folder = PlotFolder("study");
    const struct {
        std::vector<std::string> Extra;
        std::string Name, Start;
    } cases[] = {
        {{}, "lines.png", "\x89PNG\r\n\x1a\n"},
        {{"--plot-kind", "heatmap"}, "heat.svg", "<?xml"},
        {{"--plot-measure", "convergence"}, "convergence.svg", "<?xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"study", "--vary", "population=50,100", "--vary", "recruitment=passive,active",
                                         "--trials", "3", "--iterations", "40", "--output", folder + "/cells.csv",
                                         "--plot", folder + "/" + c.Name};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        TProcess process(args, folder, {});
        const TProcessEnd end = process.Wait();
        ASSERT_EQ(end.Code, 0) << end.Err;
        EXPECT_EQ(Slurp(folder + "/" + c.Name).substr(0, c.Start.size()), c.Start);
    }
}


// Ctrl-C while the workers compute: the plot is drawn of the finished
// trials, says so in its title, and the workers were forked from a process
// that had no chart yet.
TEST(PlotFiles, AnInterruptedStudyPlotsWhatFinished) {
    const std::string folder = PlotFolder("halt");
    TProcess process({"study", "--vary", "population=3000,3001,3002", "--vary", "recruitment=passive,active",
                      "--trials", "40", "--iterations", "200000", "--jobs", "2", "--output", "cells.csv", "--plot",
                      "halt.svg"},
                     folder, {"", {}});
    ASSERT_TRUE(WaitFor([&] {
        const auto workers = Children(process.Pid());
        return workers.size() == 2 && CpuTicks(workers[0]) >= 30;
    }));
    process.Signal(SIGINT);
    const TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 128 + SIGINT) << end.Err;
    const std::string svg = Slurp(folder + "/halt.svg");
    ASSERT_EQ(svg.rfind("<?xml", 0), 0u) << end.Err;
    EXPECT_NE(svg.find("(interrupted: "), std::string::npos);
    EXPECT_EQ(CommentLines(Slurp(folder + "/cells.csv")).back(), "# incomplete: interrupted");
}

}  // namespace
