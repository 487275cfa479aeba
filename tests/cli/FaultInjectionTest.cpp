// Faults that a real disk, a real user or a badly timed signal show only now
// and then, made to happen on the call a case names: lexidrift-cli runs with
// the fault shim preloaded (fsync and rename that fail, a disk that fills, a
// stop inside a race window), on a real full file system where this machine
// lets the tests mount one, and as a normal user for the permission cases.
// In every case the earlier files survive whole and no temporary file stays.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "CliTestSupport.h"
#include "ProcessSupport.h"

using namespace clitest;

namespace {

const std::string Earlier = "earlier good results\n";

enum class TAfter {
    Intact,    // byte for byte as before
    Complete,  // replaced by a whole output, last line "# complete"
};

struct TInjectedCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Faults;                    // LEXIDRIFT_FAULT_... settings
    std::vector<std::pair<std::string, TAfter>> Files;  // each holds `Earlier` before the command
    int Code;                                           // the exit code, -1 for an end by a signal sent
    const char* Err = "";                               // stderr, exactly, when the command exits
    std::vector<int> Send = {};                         // sent once the shim has stopped the process
};

std::string LastLine(const std::string& text) {
    std::string line;
    std::istringstream in(text);
    for (std::string next; std::getline(in, next);) line = next;
    return line;
}

std::string FreshFolder(const std::string& name) {
    const std::string folder = TempPath("faults-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> WithShim(std::vector<std::string> faults) {
    faults.push_back(std::string("LD_PRELOAD=") + LEXIDRIFT_FAULT_SHIM);
    // A sanitized lexidrift-cli wants its runtime first; the shim only wraps
    // calls the sanitizers leave alone.
    faults.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return faults;
}

void ExpectFiles(const std::string& folder, const std::vector<std::pair<std::string, TAfter>>& files) {
    for (const auto& [name, after] : files) {
        SCOPED_TRACE(name);
        const std::string now = Slurp(folder + "/" + name);
        if (after == TAfter::Intact)
            EXPECT_EQ(now, Earlier);
        else
            EXPECT_EQ(LastLine(now), "# complete");
    }
    EXPECT_EQ(FilesStartingWith(folder, ".incomplete-"), std::vector<std::string>{}) << "temporary files left";
}

const std::vector<std::string> ShortRun = {"run",     "--limit", "3",      "--population", "50",
                                           "--trace", "a.csv",   "--agents", "b.csv"};
const std::vector<std::string> LongRun = {"run",     "--termination", "continuous", "--limit", "2000000000",
                                          "--population", "100",  "--trace",    "a.csv",   "--agents", "b.csv"};

TEST(FaultInjection, FailingDisksAndBadlyTimedSignalsHarmNoEarlierFile) {
    const std::vector<TInjectedCase> cases = {
        // Only a file that reached the disk may replace the earlier one.
        {"fsync fails", {"run", "--limit", "3", "--trace", "a.csv"}, {"LEXIDRIFT_FAULT_FSYNC=1:5"},
         {{"a.csv", TAfter::Intact}}, 1, "lexidrift-cli run: cannot write 'a.csv': Input/output error\n"},
        // Every output is checked before the first is moved into place.
        {"fsync of the second output fails", ShortRun, {"LEXIDRIFT_FAULT_FSYNC=2:5"},
         {{"a.csv", TAfter::Intact}, {"b.csv", TAfter::Intact}}, 1,
         "lexidrift-cli run: cannot write 'b.csv': Input/output error\n"},
        {"rename fails", {"run", "--limit", "3", "--trace", "a.csv"}, {"LEXIDRIFT_FAULT_RENAME=1:5"},
         {{"a.csv", TAfter::Intact}}, 1, "lexidrift-cli run: cannot write 'a.csv': Input/output error\n"},
        // The first output, already in place, is put back.
        {"rename of the second output fails", ShortRun, {"LEXIDRIFT_FAULT_RENAME=2:28"},
         {{"a.csv", TAfter::Intact}, {"b.csv", TAfter::Intact}}, 1,
         "lexidrift-cli run: cannot write 'b.csv': No space left on device\n"},
        // A file system that cannot exchange two files (EINVAL) still gets
        // its output.
        {"no exchange on this file system", {"run", "--limit", "3", "--trace", "a.csv"},
         {"LEXIDRIFT_FAULT_RENAME=1:22"}, {{"a.csv", TAfter::Complete}}, 0, ""},
        {"no exchange, and the rename fails", {"run", "--limit", "3", "--trace", "a.csv"},
         {"LEXIDRIFT_FAULT_RENAME=1:22,2:5"}, {{"a.csv", TAfter::Intact}}, 1,
         "lexidrift-cli run: cannot write 'a.csv': Input/output error\n"},
        {"the disk fills while the trace is written", {"run", "--limit", "3", "--trace", "a.csv"},
         {"LEXIDRIFT_FAULT_SPACE=100"}, {{"a.csv", TAfter::Intact}}, 1,
         "lexidrift-cli run: cannot write 'a.csv': No space left on device\n"},
        {"the disk fills while the document is written", {"generate", "--document-out", "a.txt"},
         {"LEXIDRIFT_FAULT_SPACE=10"}, {{"a.txt", TAfter::Intact}}, 1,
         "lexidrift-cli generate: cannot write 'a.txt': No space left on device\n"},
#ifdef LEXIDRIFT_CLI_PLOTS
        // The plot is drawn in memory and written through the same checks;
        // no note of the image library's own.
        {"the disk fills while an SVG plot is written",
         {"experiment", "--trials", "1", "--experiment-max-iterations", "5", "--plot", "a.svg"},
         {"LEXIDRIFT_FAULT_SPACE=300"}, {{"a.svg", TAfter::Intact}}, 1,
         "lexidrift-cli experiment: cannot write 'a.svg': No space left on device\n"},
        {"the disk fills while a PNG plot is written",
         {"experiment", "--trials", "1", "--experiment-max-iterations", "5", "--plot", "a.png"},
         {"LEXIDRIFT_FAULT_SPACE=300"}, {{"a.png", TAfter::Intact}}, 1,
         "lexidrift-cli experiment: cannot write 'a.png': No space left on device\n"},
#endif
        // Two signals inside the windows where a second one could leave a
        // temporary file or half of a command's outputs new.
        {"two signals right after the first temporary file is made", LongRun, {"LEXIDRIFT_FAULT_STOP=mkostemps:1"},
         {{"a.csv", TAfter::Intact}, {"b.csv", TAfter::Intact}}, -1, "", {SIGINT, SIGTERM}},
        {"two signals right after the second temporary file is made", LongRun, {"LEXIDRIFT_FAULT_STOP=mkostemps:2"},
         {{"a.csv", TAfter::Intact}, {"b.csv", TAfter::Intact}}, -1, "", {SIGINT, SIGTERM}},
        {"two signals between the moves of two outputs", ShortRun, {"LEXIDRIFT_FAULT_STOP=rename:1"},
         {{"a.csv", TAfter::Complete}, {"b.csv", TAfter::Complete}}, -1, "", {SIGTERM, SIGHUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = FreshFolder("injected");
        for (const auto& [name, after] : c.Files) std::ofstream(folder + "/" + name, std::ios::binary) << Earlier;
        TProcess::TOptions options;
        options.Environment = WithShim(c.Faults);
        TProcess process(c.Args, folder, options);
        if (!c.Send.empty()) {
            ASSERT_TRUE(process.WaitStopped()) << "never reached the window";
            process.SignalStopped(c.Send);
        }
        const TProcessEnd end = process.Wait();
        if (c.Code < 0) {
            EXPECT_NE(std::find(c.Send.begin(), c.Send.end(), end.Signal), c.Send.end())
                << "ended by " << end.Signal << ", exit " << end.Code << ": " << end.Err;
        } else {
            EXPECT_EQ(end.Code, c.Code) << end.Err;
            EXPECT_EQ(end.Err, c.Err);
        }
        ExpectFiles(folder, c.Files);
    }
}

// A command killed by SIGKILL cannot remove its temporary files; the next
// output to the same target removes those of processes that are gone, and
// no other file.
TEST(FaultInjection, LeftoversOfKilledCommandsGoWithTheNextOutput) {
    const std::string folder = FreshFolder("leftovers");
    {
        TProcess killed(LongRun, folder, {});
        ASSERT_TRUE(WaitFor([&] { return FilesStartingWith(folder, ".incomplete-").size() == 2; }));
        killed.Signal(SIGKILL);
        EXPECT_EQ(killed.Wait().Signal, SIGKILL);
    }
    ASSERT_EQ(FilesStartingWith(folder, ".incomplete-").size(), 2u);
    // A temporary file of a living process (this test's) and one for
    // another target stay.
    const std::string living = ".incomplete-" + std::to_string(getpid()) + "-Ab12Cd-a.csv";
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string other = ".incomplete-" + std::to_string(gone) + "-Ab12Cd-c.csv";
    std::ofstream(folder + "/" + living) << "x";
    std::ofstream(folder + "/" + other) << "x";

    TProcess next(ShortRun, folder, {});
    const TProcessEnd end = next.Wait();
    ASSERT_EQ(end.Code, 0) << end.Err;
    auto left = FilesStartingWith(folder, ".incomplete-");
    std::sort(left.begin(), left.end());
    auto expected = std::vector<std::string>{living, other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(LastLine(Slurp(folder + "/a.csv")), "# complete");
}

// Permissions, as the user who runs the command (nobody when the tests run
// as root, and root itself too).
struct TPermissionCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string File;
    mode_t FileMode;
    mode_t FolderMode;
    bool RootToo;  // root passes folder permissions: those cases are for normal users only
    const char* Err;
};

TEST(FaultInjection, WhatTheUserMadeReadOnlyStays) {
    const std::vector<TPermissionCase> cases = {
        {"a read-only trace", {"run", "--limit", "2", "--trace", "a.csv"}, "a.csv", 0444, 0755, true,
         "lexidrift-cli run: cannot write 'a.csv': Permission denied\n"},
        {"a read-only document", {"generate", "--document-out", "a.txt"}, "a.txt", 0400, 0755, true,
         "lexidrift-cli generate: cannot write 'a.txt': Permission denied\n"},
        {"a read-only experiment output",
         {"experiment", "--trials", "1", "--experiment-max-iterations", "5", "--output", "a.csv"}, "a.csv", 0444, 0755,
         true, "lexidrift-cli experiment: cannot write 'a.csv': Permission denied\n"},
        {"a read-only folder", {"run", "--limit", "2", "--trace", "a.csv"}, "a.csv", 0644, 0555, false,
         "lexidrift-cli run: cannot write 'a.csv': Permission denied\n"},
    };
    const bool root = geteuid() == 0;
    for (const bool normalUser : {true, false}) {
        if (!normalUser && !root) continue;  // as the normal user that runs the tests: done above
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (normalUser ? ", normal user" : ", root"));
            if (!normalUser && !c.RootToo) continue;
            const std::string folder = FreshFolder("permissions");
            const std::string file = folder + "/" + c.File;
            std::ofstream(file, std::ios::binary) << Earlier;
            if (normalUser && root) {
                ASSERT_EQ(chown(folder.c_str(), NobodyId, NobodyId), 0);
                ASSERT_EQ(chown(file.c_str(), NobodyId, NobodyId), 0);
            }
            chmod(file.c_str(), c.FileMode);
            chmod(folder.c_str(), c.FolderMode);
            TProcess::TOptions options;
            options.NormalUser = normalUser;
            TProcess process(c.Args, folder, options);
            const TProcessEnd end = process.Wait();
            chmod(folder.c_str(), 0755);
            EXPECT_EQ(end.Code, 1) << end.Err;
            EXPECT_EQ(end.Err, c.Err);
            EXPECT_EQ(Slurp(file), Earlier);
            struct stat info {};
            stat(file.c_str(), &info);
            EXPECT_EQ(info.st_mode & 0777, c.FileMode);
            EXPECT_EQ(FilesStartingWith(folder, ".incomplete-"), std::vector<std::string>{});
        }
    }
}

// A real file system that is full: a small tmpfs, where this machine lets
// the tests mount one (root, and no container that forbids it).
TEST(FaultInjection, AFullFileSystemKeepsTheEarlierFiles) {
    // The command runs beside the full disk, so that its stderr is kept.
    const std::string folder = FreshFolder("full");
    const std::string disk = folder + "/disk";
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct TUnmount {
        std::string Folder;
        ~TUnmount() { umount2(Folder.c_str(), MNT_DETACH); }
    } unmount{disk};
    struct TFullCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string File;
        const char* Err;
    };
    const std::vector<TFullCase> cases = {
        {"run", {"run", "--limit", "3", "--population", "1000", "--agents", "disk/b.csv"}, "disk/b.csv",
         "lexidrift-cli run: cannot write 'disk/b.csv': No space left on device\n"},
        {"generate", {"generate", "--document-out", "disk/b.txt"}, "disk/b.txt",
         "lexidrift-cli generate: cannot write 'disk/b.txt': No space left on device\n"},
#ifdef LEXIDRIFT_CLI_PLOTS
        {"SVG plot", {"experiment", "--trials", "1", "--experiment-max-iterations", "5", "--plot", "disk/b.svg"}, "disk/b.svg",
         "lexidrift-cli experiment: cannot write 'disk/b.svg': No space left on device\n"},
        {"PNG plot", {"experiment", "--trials", "1", "--experiment-max-iterations", "5", "--plot", "disk/b.png"}, "disk/b.png",
         "lexidrift-cli experiment: cannot write 'disk/b.png': No space left on device\n"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(folder + "/" + c.File, std::ios::binary) << Earlier;
        {
            // Fill all but a few bytes.
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(512, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        TProcess process(c.Args, folder, {});
        const TProcessEnd end = process.Wait();
        EXPECT_EQ(end.Code, 1) << end.Err;
        EXPECT_EQ(end.Err, c.Err);
        EXPECT_EQ(Slurp(folder + "/" + c.File), Earlier);
        EXPECT_EQ(FilesStartingWith(disk, ".incomplete-"), std::vector<std::string>{});
        std::filesystem::remove(disk + "/filler");
        std::filesystem::remove(folder + "/" + c.File);
    }
}

}  // namespace
