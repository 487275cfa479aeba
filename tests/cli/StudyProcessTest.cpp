// lexidrift-cli study as a process: Ctrl-C while worker processes compute
// writes the trials finished so far, the finished cells complete and the
// file marked incomplete.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "CliTestSupport.h"
#include "ProcessSupport.h"

namespace {

using clitest::Fields;

TEST(StudyProcess, CtrlCKeepsTheFinishedCellsMarkedIncomplete) {
    const std::filesystem::path folder = clitest::TempPath("study-halt");
    std::filesystem::create_directories(folder);
    // Far more work than the test waits for: 20 cells of 40 long trials.
    clitest::TProcess process({"study", "--vary", "population=3000,3001,3002,3003,3004", "--vary",
                               "recruitment=passive,active", "--vary", "noise-level=0.4,0.5",
                               "--trials", "40", "--iterations", "200000", "--jobs", "2", "--output", "cells.csv",
                               "--trials-output", "trials.csv"},
                              folder.string(), {"", {}});
    ASSERT_TRUE(clitest::WaitFor([&] {
        const auto workers = clitest::Children(process.Pid());
        return workers.size() == 2 && clitest::CpuTicks(workers[0]) >= 30;
    }));
    process.Signal(SIGINT);
    const clitest::TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 128 + SIGINT) << end.Err;
    EXPECT_NE(end.Err.find("interrupted; "), std::string::npos) << end.Err;
    EXPECT_TRUE(clitest::Children(process.Pid()).empty());

    const std::string cells = clitest::ReadFile((folder / "cells.csv").string());
    const auto comments = clitest::CommentLines(cells);
    ASSERT_GE(comments.size(), 2u);
    EXPECT_EQ(comments.back(), "# incomplete: interrupted");
    const std::string finished = comments[comments.size() - 2];
    ASSERT_EQ(finished.rfind("# finished_trials=", 0), 0u) << finished;
    const auto counts = Fields(finished.substr(18));
    ASSERT_EQ(counts.size(), 20u);
    // Each cell row says how many of its trials finished, as the list does,
    // and the trials file holds exactly those trials.
    const auto rows = clitest::DataLines(cells);
    ASSERT_EQ(rows.size(), 21u);
    const auto header = Fields(rows[0]);
    const auto trialsColumn = std::find(header.begin(), header.end(), "trials") - header.begin();
    std::size_t total = 0;
    for (std::size_t c = 0; c < 20; ++c) {
        EXPECT_EQ(Fields(rows[c + 1])[static_cast<std::size_t>(trialsColumn)], counts[c]);
        total += std::stoul(counts[c]);
    }
    EXPECT_GT(total, 0u);
    EXPECT_LT(total, 800u);
    const std::string trials = clitest::ReadFile((folder / "trials.csv").string());
    EXPECT_EQ(clitest::DataLines(trials).size(), total + 1);
    EXPECT_EQ(clitest::CommentLines(trials).back(), "# incomplete: interrupted");
}

// A worker stopped by kill -STOP is named with its trial, and named again
// when it goes on; Ctrl-C ends the study without it, with the finished
// trials written and marked incomplete.
TEST(StudyProcess, AStoppedWorkerIsNamedAndAHaltDoesNotWaitForIt) {
    const std::filesystem::path folder = clitest::TempPath("study-stopped");
    std::filesystem::create_directories(folder);
    clitest::TProcess process({"study", "--vary", "population=3000,3001,3002,3003", "--trials", "40", "--iterations",
                               "200000", "--jobs", "2", "--output", "cells.csv"},
                              folder.string(), {"", {}});
    std::vector<pid_t> workers;
    ASSERT_TRUE(clitest::WaitFor([&] {
        workers = clitest::Children(process.Pid());
        return workers.size() == 2 && clitest::CpuTicks(workers[0]) >= 30;
    }));
    const std::string stderrPath = (folder / "stderr.txt").string();
    const std::string name = " (process " + std::to_string(workers[0]) + ") is stopped (Stopped (signal)) on trial ";
    const auto count = [&](const std::string& text) {
        const std::string err = clitest::Slurp(stderrPath);
        std::size_t n = 0;
        for (auto at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    kill(workers[0], SIGSTOP);
    ASSERT_TRUE(clitest::WaitFor([&] { return count(name) == 1; })) << clitest::Slurp(stderrPath);
    {
        // "... on trial T of cell C and does not answer": a trial of the study's.
        const std::string err = clitest::Slurp(stderrPath);
        const auto trial = err.find(name) + name.size();
        const auto cell = err.find(" of cell ", trial);
        ASSERT_NE(cell, std::string::npos) << err;
        EXPECT_LT(std::stoi(err.substr(trial)), 40) << err;
        EXPECT_LT(std::stoi(err.substr(cell + 9)), 4) << err;
        EXPECT_NE(err.find(" and does not answer: kill -CONT " + std::to_string(workers[0]) + " lets it go on", cell),
                  std::string::npos)
            << err;
    }
    kill(workers[0], SIGCONT);
    ASSERT_TRUE(clitest::WaitFor([&] { return count(" (process " + std::to_string(workers[0]) + ") goes on") == 1; }));
    kill(workers[0], SIGSTOP);
    ASSERT_TRUE(clitest::WaitFor([&] { return count(name) == 2; }));
    process.Signal(SIGINT);
    ASSERT_TRUE(clitest::WaitFor([&] { return !process.Running(); }, std::chrono::seconds(60)))
        << "the halt waited for the stopped worker";
    const clitest::TProcessEnd end = process.Wait();
    EXPECT_EQ(end.Code, 128 + SIGINT) << end.Err;
    EXPECT_NE(end.Err.find("interrupted; "), std::string::npos) << end.Err;
    for (const pid_t w : workers) EXPECT_TRUE(clitest::WaitFor([&] { return kill(w, 0) != 0; }, std::chrono::seconds(30)));
    const auto comments = clitest::CommentLines(clitest::ReadFile((folder / "cells.csv").string()));
    ASSERT_FALSE(comments.empty());
    EXPECT_EQ(comments.back(), "# incomplete: interrupted");
}

}  // namespace
