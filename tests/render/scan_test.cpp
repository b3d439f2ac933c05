// Scanning a folder: each file is probed in a child process, so a plug-in
// that crashes or hangs while it loads is listed as such and the scan goes on
// to the good ones, in the folder and its subfolders.
#include "host/render/scan.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/vst2/vst2_abi.h"
#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

using render::ScanEntry;
namespace fs = std::filesystem;

// The files are named so that their sorted order, with the subfolder's file last, is the order
// expected in the listing. The checks below pick entries by that position, so a file added to the
// folder shifts the indices, the count and the names array together.
TEST(Scan, ListsGoodPluginsAndReportsCrashingHangingAndForeignFiles) {
    TempFolder folder;
    fs::create_directory(folder.path("sub"));
    fs::copy_file(CRASHING_PLUGIN_PATH, folder.path("a-crash.so"));
    fs::copy_file(HANGING_PLUGIN_PATH, folder.path("b-hang.so"));
    fs::copy_file(TIME_INFO_PLUGIN_PATH, folder.path("c-good.so"));
    fs::copy_file(NO_ENTRY_PLUGIN_PATH, folder.path("d-library.so"));
    writeText(folder.path("e-notes.txt"), "not a library\n");
    fs::copy_file(KORVELIN_PLUGIN_PATH, folder.path("sub/Korvelin.so"));

    std::vector<ScanEntry> entries;
    std::string error;
    ASSERT_TRUE(render::scanFolder(folder.path(""), PROBE_PATH, 2.0, &entries, &error)) << error;
    // An ASSERT, because the loop and the checks below index up to entries[5]; a wrong count has
    // to end the test here.
    ASSERT_EQ(entries.size(), 6u);
    const std::string names[] = {"a-crash.so",   "b-hang.so",   "c-good.so",
                                 "d-library.so", "e-notes.txt", "sub/Korvelin.so"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Compared as paths and not as strings, so a doubled separator between the folder and the
        // file name makes no difference.
        EXPECT_EQ(fs::path(entries[i].path), fs::path(folder.path(names[i]))) << i;
    }

    EXPECT_EQ(entries[0].outcome, ScanEntry::Outcome::kCrashed);
    // Signal 11 is a segmentation fault on Linux. Looking for the number shows that the child's
    // way of ending reaches the reason text, not just the fact that it failed.
    EXPECT_NE(entries[0].reason.find("signal 11"), std::string::npos) << entries[0].reason;
    EXPECT_EQ(entries[1].outcome, ScanEntry::Outcome::kTimedOut);

    EXPECT_EQ(entries[2].outcome, ScanEntry::Outcome::kPlugin);
    // The ID, the two inputs and the version 2400 are the values set in time_info_plugin.cpp, by
    // VSTPluginMain and the dispatcher; a change there has to be made here too.
    EXPECT_EQ(entries[2].uniqueId, vst2::fourCC('K', 't', 'i', 'm'));
    EXPECT_EQ(entries[2].inputs, 2);
    EXPECT_EQ(entries[2].vstVersion, 2400);

    // Two ways of not being a plug-in: a library without the entry function, and a text file that
    // is no library. Only the first has its wording checked; for the second it is enough that some
    // reason is given.
    EXPECT_EQ(entries[3].outcome, ScanEntry::Outcome::kNotPlugin);
    EXPECT_NE(entries[3].reason.find("no entry function"), std::string::npos) << entries[3].reason;
    EXPECT_EQ(entries[4].outcome, ScanEntry::Outcome::kNotPlugin);
    EXPECT_FALSE(entries[4].reason.empty());

    const ScanEntry& korvelin = entries[5];
    EXPECT_EQ(korvelin.outcome, ScanEntry::Outcome::kPlugin);
    EXPECT_EQ(korvelin.name, "Korvelin Comb Resonator");
    EXPECT_EQ(korvelin.vendor, "Korvelin Audio");
    EXPECT_EQ(korvelin.uniqueId, vst2::fourCC('Q', 'Z', 'R', 'B'));
    EXPECT_EQ(korvelin.inputs, 2);
    EXPECT_EQ(korvelin.outputs, 2);
    EXPECT_EQ(korvelin.parameters, 41);
    EXPECT_EQ(korvelin.programs, 32);
    EXPECT_TRUE(korvelin.flags & vst2::kFlagProgramChunks);

    // The listing and its JSON form name every file with its outcome.
    const std::string json = render::scanJson(entries);
    // The quotes are part of each searched text, so "plugin" cannot be satisfied by the end of
    // "not-a-plugin".
    for (const char* status :
         {"\"crashed\"", "\"timed-out\"", "\"plugin\"", "\"not-a-plugin\"", "\"QZRB\""}) {
        EXPECT_NE(json.find(status), std::string::npos) << status;
    }
    EXPECT_NE(json.find("\"Korvelin Comb Resonator\""), std::string::npos) << json;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    render::printScan(entries, out);
    // The stream has to be closed before text and size are read, since open_memstream brings them
    // up to date only on a flush or close. The buffer then belongs to the caller, hence the copy
    // into listing and the free.
    std::fclose(out);
    const std::string listing(text, size);
    std::free(text);
    EXPECT_NE(listing.find("a-crash.so: crashed while loading: ended by signal 11"),
              std::string::npos)
        << listing;
    EXPECT_NE(
        listing.find("Korvelin.so: Korvelin Comb Resonator (Korvelin Audio), 'QZRB', effect, 2 in, "
                     "2 out, 41 parameters, 32 programs"),
        std::string::npos)
        << listing;
}

// An entry that ends its process has told nothing: not a plug-in. One that
// forks keeps the answer pipe open in its child: the probe's own exit ends the
// wait at once, and the child goes with the probe's process group.
TEST(Scan, AProbeThatEndsWithoutAnswerOrLeavesAChildIsNotAPluginAndLeavesNothing) {
    TempFolder folder;
    fs::copy_file(EXITING_PLUGIN_PATH, folder.path("a-exit.so"));
    fs::copy_file(FORKING_PLUGIN_PATH, folder.path("b-fork.so"));
    fs::copy_file(TIME_INFO_PLUGIN_PATH, folder.path("c-good.so"));
    TempFolder scratch;
    const std::string childFile = scratch.path("child");
    ::setenv("KORVELIN_TEST_CHILD_FILE", childFile.c_str(), 1);

    std::vector<ScanEntry> entries;
    std::string error;
    // A deadline far beyond the few milliseconds each probe takes.
    const bool scanned = render::scanFolder(folder.path(""), PROBE_PATH, 60.0, &entries, &error);
    ::unsetenv("KORVELIN_TEST_CHILD_FILE");
    ASSERT_TRUE(scanned) << error;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].outcome, ScanEntry::Outcome::kNotPlugin);
    EXPECT_EQ(entries[0].reason, "the probe ended without an answer");
    EXPECT_EQ(entries[1].outcome, ScanEntry::Outcome::kNotPlugin) << entries[1].reason;
    EXPECT_NE(entries[1].reason.find("the entry function gave no effect"), std::string::npos)
        << entries[1].reason;
    EXPECT_EQ(entries[2].outcome, ScanEntry::Outcome::kPlugin);

    const std::vector<std::uint8_t> text = readBytes(childFile);
    const int child = std::atoi(std::string(text.begin(), text.end()).c_str());
    ASSERT_GT(child, 0) << "the forking entry wrote no child";
    // Ended with its group: gone, or a zombie until whoever adopted it reaps it.
    auto ended = [child] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ended();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the forked process " << child << " outlived the scan";
    if (!gone) ::kill(child, SIGKILL);
}

// A missing path and a plain file both fail, while an empty folder succeeds with no entries, and
// its JSON is still a complete, empty array.
TEST(Scan, FolderThatCannotBeListedIsAnErrorAndAnEmptyOneIsNot) {
    TempFolder folder;
    std::vector<ScanEntry> entries;
    std::string error;
    EXPECT_FALSE(render::scanFolder(folder.path("missing"), PROBE_PATH, 2.0, &entries, &error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    writeText(folder.path("file"), "x");
    EXPECT_FALSE(render::scanFolder(folder.path("file"), PROBE_PATH, 2.0, &entries, &error));
    fs::create_directory(folder.path("empty"));
    EXPECT_TRUE(render::scanFolder(folder.path("empty"), PROBE_PATH, 2.0, &entries, &error));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(render::scanJson(entries), "[]\n");
}

}  // namespace
}  // namespace korvelin::testing
