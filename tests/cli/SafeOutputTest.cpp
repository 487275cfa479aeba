// The output file under its own conditions: permissions and links of the file
// it replaces, devices, and a command that ends without committing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliTestSupport.h"
#include "cli/SafeOutput.h"

using namespace clitest;
using lexidrift::cli::TOutputFile;
namespace fs = std::filesystem;

namespace {

// The folder is emptied before use, so a temporary file left by an earlier run cannot fail the
// NoTemporaryFiles checks.
fs::path Folder(const std::string& name) {
    const fs::path folder = TempPath("output-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

bool NoTemporaryFiles(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".incomplete-", 0) == 0) return false;
    return true;
}

TEST(OutputFile, ReplacesOnlyWhenCommitted) {
    const auto folder = Folder("commit");
    const std::string path = (folder / "x.csv").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before TOutputFile opens its path.
    std::ofstream(path) << "before\n";
    std::ostringstream out;
    {
        TOutputFile file(path, out);
        file.Stream() << "half";
        EXPECT_EQ(ReadFile(path), "before\n");
    }  // never committed
    EXPECT_EQ(ReadFile(path), "before\n");
    // Checked after the inner scope, because an uncommitted file may clean up as late as its
    // destructor.
    EXPECT_TRUE(NoTemporaryFiles(folder));
    {
        TOutputFile file(path, out);
        file.Stream() << "after\n";
        file.Commit();
    }
    EXPECT_EQ(ReadFile(path), "after\n");
    EXPECT_TRUE(NoTemporaryFiles(folder));
    EXPECT_EQ(out.str(), "");
}

TEST(OutputFile, KeepsPermissionsAndFollowsLinks) {
    const auto folder = Folder("links");
    const std::string real = (folder / "real.csv").string(), link = (folder / "link.csv").string();
    std::ofstream(real) << "before\n";
    chmod(real.c_str(), 0640);
    // The link holds a relative target, which is resolved from the link's own folder and not from
    // the working directory.
    fs::create_symlink("real.csv", link);
    std::ostringstream out;
    TOutputFile file(link, out);
    file.Stream() << "after\n";
    file.Commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "after\n");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits. 0640 is not
    // what a new file gets under the common umask 022 (0644), so a replacement that dropped the
    // old mode would show.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(OutputFile, DashIsTheStandardOutputAndDevicesAreWrittenDirectly) {
    std::ostringstream out;
    TOutputFile dash("-", out);
    dash.Stream() << "row\n";
    dash.Commit();
    EXPECT_EQ(out.str(), "row\n");

    TOutputFile null("/dev/null", out);
    null.Stream() << "gone\n";
    null.Commit();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // On Linux every write to /dev/full fails with ENOSPC. The insertion stands outside the try,
    // so the failure has to come out of Commit() and not out of the writing.
    TOutputFile full("/dev/full", out);
    full.Stream() << "too much\n";
    try {
        full.Commit();
        ADD_FAILURE() << "a full device took the bytes";
    } catch (const lexidrift::front::TRunFailure& e) {
        EXPECT_STREQ(e.what(), "cannot write '/dev/full': No space left on device");
    }
}

}  // namespace
