// SPDX-License-Identifier: MIT
// The watcher's metrics file: replaced whole and never seen half-written, mode 0644 whatever the
// umask, written when it changes and at least every 10 s, and a folder that takes no file told
// in the journal while the old file stays and the writes go on until one succeeds.
#include "ChildProcess.h"
#include "MetricsText.h"
#include "TempDir.h"
#include "TextfilePublisher.h"
#include "UmaskScope.h"
#include "WriteTextfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One write of a writer of its own, as a watcher that writes the file once would.
std::string WriteOnce(const std::string& path, std::string_view contents) {
    return TTextfileWriter(path).Write(contents);
}

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The names in a folder, but "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

struct Publishing {
    std::ostringstream journalText;
    TJournal journal{journalText};
    TWatchState state;
    TSteadyTime now{};

    // The journal's lines since the last call.
    std::string Journal() {
        std::string text = journalText.str();
        journalText.str({});
        return text;
    }
};

} // namespace

class TextfileMode : public testing::TestWithParam<mode_t> {};

TEST_P(TextfileMode, Is0644WhateverTheUmask) {
    const TempDir folder;
    const std::string path = folder.Path() + "/morvane.prom";
    const UmaskScope mask(GetParam());
    ASSERT_EQ(WriteOnce(path, "a 1\n"), "");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(WriteOnce(path, "a 2\n"), ""); // a replaced file too
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"morvane.prom"});
}

INSTANTIATE_TEST_SUITE_P(Umasks, TextfileMode, testing::Values(077, 022, 0, 0777));

// A reader that opens the file over and over while it is replaced sees one whole version or the
// other, never a part.
TEST(Textfile, AReaderNeverSeesAHalfFile) {
    const TempDir folder;
    const std::string path = folder.Path() + "/morvane.prom";
    const std::string large(256 * 1024, 'a');
    const std::string small = "b 1\n";
    ASSERT_EQ(WriteOnce(path, small), "");
    std::atomic<bool> writing{true};
    std::atomic<long> reads{0}, torn{0};
    std::thread reader([&] {
        while (writing) {
            const std::string seen = ReadWhole(path);
            if (seen != large && seen != small)
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(WriteOnce(path, i % 2 ? small : large), "");
    writing = false;
    reader.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"morvane.prom"});
}

TEST(TextfilePublisher, WritesOnChangeAndAtLeastEveryTenSeconds) {
    const TempDir folder;
    const std::string path = folder.Path() + "/morvane.prom";
    Publishing run;
    TTextfilePublisher publisher(path, run.journal);
    publisher.Publish(run.state, run.now);
    EXPECT_EQ(ReadWhole(path), MetricsText(run.state, 0, 0));
    const ino_t first = InodeOf(path);
    // Nothing changed and less than the interval went by: the file is left alone.
    publisher.Publish(run.state, run.now + TTextfilePublisher::RefreshInterval - 1ms);
    EXPECT_EQ(InodeOf(path), first);
    // The interval went by: written again, though it says the same.
    publisher.Publish(run.state, run.now + TTextfilePublisher::RefreshInterval);
    const ino_t second = InodeOf(path);
    EXPECT_NE(second, first);
    // What it says changed: written at once.
    run.state.Outcome = TScanOutcome::NotFound;
    publisher.Publish(run.state, run.now + TTextfilePublisher::RefreshInterval + 1ms);
    EXPECT_NE(InodeOf(path), second);
    EXPECT_EQ(ReadWhole(path), MetricsText(run.state, 0, 0));
    EXPECT_EQ(run.Journal(), "");
}

// The folder is missing: told once with the path and the reason, tried again at every call; a
// new reason (the folder made, but writable by all) is told again, once; the failed writes are
// counted in the first file that gets written.
TEST(TextfilePublisher, AMissingFolderIsToldAndLaterRecovered) {
    const TempDir scratch;
    const std::string folder = scratch.Path() + "/collector";
    const std::string path = folder + "/morvane.prom";
    Publishing run;
    TTextfilePublisher publisher(path, run.journal);
    for (int call = 0; call < 3; ++call)
        publisher.Publish(run.state, run.now + call * 1s);
    EXPECT_EQ(publisher.WriteErrors(), 3u);
    EXPECT_EQ(run.Journal(), "<3>Cannot write the metrics file " + path + ": " + folder +
                                 ": No such file or directory; trying again each second.\n");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    publisher.Publish(run.state, run.now + 3s);
    publisher.Publish(run.state, run.now + 4s);
    EXPECT_EQ(run.Journal(), "<3>Cannot write the metrics file " + path + ": " + folder +
                                 " may be written to by others than its owner, who could swap "
                                 "what is in it; trying again each second.\n");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    publisher.Publish(run.state, run.now + 5s);
    EXPECT_EQ(ReadWhole(path), MetricsText(run.state, 5, 0));
    EXPECT_NE(ReadWhole(path).find("morvane_textfile_write_errors_total 5\n"), std::string::npos);
    EXPECT_EQ(run.Journal(),
              "<6>The metrics file " + path + " is written again, after 5 failed writes in all.\n");
}

// A folder the watcher may not write: the old file stays as it was, nothing is left behind.
TEST(TextfilePublisher, AReadOnlyFolderLeavesTheOldFile) {
    const TempDir scratch;
    const std::string path = scratch.Path() + "/morvane.prom";
    ASSERT_EQ(WriteOnce(path, "old 1\n"), "");
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    // As root, only another user meets the folder's permissions.
    const ChildUser user = geteuid() == 0 ? ChildUser::Nobody : ChildUser::Same;
    if (user == ChildUser::Same) {
        ASSERT_EQ(chmod(scratch.Path().c_str(), 0555), 0);
    }
    const std::string report = RunInChild(user, [&] {
        Publishing run;
        TTextfilePublisher publisher(path, run.journal);
        publisher.Publish(run.state, run.now);
        publisher.Publish(run.state, run.now + 1s);
        return run.Journal() + "errors " + std::to_string(publisher.WriteErrors());
    });
    chmod(scratch.Path().c_str(), 0700);
    EXPECT_EQ(report, "<3>Cannot write the metrics file " + path +
                          ": Permission denied; trying again each second.\nerrors 2");
    EXPECT_EQ(ReadWhole(path), "old 1\n");
    EXPECT_EQ(Entries(scratch.Path()), std::vector<std::string>{"morvane.prom"});
}

// A full file system (a 4 KiB tmpfs that the old file fills): the write fails with ENOSPC, the
// old file stays and no temporary file is left. Needs a mount namespace of its own.
TEST(TextfilePublisher, AFullFolderLeavesTheOldFile) {
    const TempDir scratch;
    const std::string report = RunInChild(ChildUser::Same, [&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", scratch.Path().c_str(), "tmpfs", 0, "size=4k,mode=0755") != 0)
            return "skip";
        const std::string path = scratch.Path() + "/morvane.prom";
        if (!WriteOnce(path, std::string(4000, 'o')).empty())
            return "the old file could not be written";
        Publishing run;
        TTextfilePublisher publisher(path, run.journal);
        publisher.Publish(run.state, run.now);
        const bool intact = ReadWhole(path) == std::string(4000, 'o');
        return run.Journal() + (intact ? "intact " : "changed ") +
               std::to_string(Entries(scratch.Path()).size());
    });
    if (report == "skip")
        GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(report, "<3>Cannot write the metrics file " + scratch.Path() +
                          "/morvane.prom: No space left on device; trying again each second.\n"
                          "intact 1");
}

// The folder the file goes to, as an account other than root and the watcher's could leave it:
// refused with the folder that lets it, and nothing written anywhere. As root, another user's
// folder is made by chown to nobody; without root those cases cannot be set up.
struct FolderCase {
    const char* name;
    bool needsRoot;
    // Makes the folder under `scratch`; returns the metrics file's path.
    std::function<std::string(const std::string& scratch)> make;
    const char* refusedBecause; // the end of the reason, or nullptr when the folder is fine
};

class MetricsFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(MetricsFolder, IsRefusedWhereAnotherAccountCouldSwapIt) {
    const FolderCase& folderCase = GetParam();
    if (folderCase.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const TempDir scratch;
    ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
    const std::string path = folderCase.make(scratch.Path());
    const std::string why = WriteOnce(path, "a 1\n");
    if (folderCase.refusedBecause == nullptr) {
        EXPECT_EQ(why, "");
        EXPECT_EQ(ReadWhole(path), "a 1\n");
    } else {
        EXPECT_NE(why.find(folderCase.refusedBecause), std::string::npos) << why;
        struct stat status {};
        EXPECT_NE(lstat(path.c_str(), &status), 0) << path << " was written";
    }
}

std::string Folder(const std::string& path, mode_t mode, uid_t owner = geteuid()) {
    mkdir(path.c_str(), mode);
    chmod(path.c_str(), mode); // whatever the umask
    if (chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0)
        return path + " (not chowned)";
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MetricsFolder,
    testing::Values(
        FolderCase{"OwnFolder", false,
                   [](const std::string& s) { return Folder(s + "/own", 0755) + "/m.prom"; },
                   nullptr},
        // As Debian's /var/lib/prometheus: another account's folder above a root's one.
        FolderCase{"AnotherUsersParent", true,
                   [](const std::string& s) {
                       Folder(s + "/prometheus", 0755, 65534);
                       return Folder(s + "/prometheus/node-exporter", 0755) + "/m.prom";
                   },
                   "/prometheus belongs to user 65534, who could swap what is in it"},
        FolderCase{
            "AnotherUsersFolder", true,
            [](const std::string& s) { return Folder(s + "/theirs", 0755, 65534) + "/m.prom"; },
            "/theirs belongs to user 65534, who could swap what is in it"},
        FolderCase{"GroupWritableParent", false,
                   [](const std::string& s) {
                       Folder(s + "/shared", 0775);
                       return Folder(s + "/shared/own", 0755) + "/m.prom";
                   },
                   "/shared may be written to by others than its owner"},
        FolderCase{"WorldWritableStickyFolder", false,
                   [](const std::string& s) { return Folder(s + "/tmp", 01777) + "/m.prom"; },
                   "/tmp may be written to by others than its owner"},
        // As /tmp: a sticky folder that all may write to keeps this user's folder in it.
        FolderCase{"OwnFolderInASharedStickyOne", false,
                   [](const std::string& s) {
                       Folder(s + "/tmp", 01777);
                       return Folder(s + "/tmp/own", 0700) + "/m.prom";
                   },
                   nullptr},
        FolderCase{"OwnLinkInASafeFolder", false,
                   [](const std::string& s) {
                       Folder(s + "/real", 0755);
                       symlink("real", (s + "/link").c_str());
                       return s + "/link/m.prom";
                   },
                   nullptr},
        // A link that another user made in a sticky shared folder leads where that user wants.
        FolderCase{"AnotherUsersLinkInASharedStickyFolder", true,
                   [](const std::string& s) {
                       Folder(s + "/real", 0755);
                       Folder(s + "/tmp", 01777);
                       symlink("../real", (s + "/tmp/link").c_str());
                       lchown((s + "/tmp/link").c_str(), 65534, 65534);
                       return s + "/tmp/link/m.prom";
                   },
                   "/tmp/link belongs to user 65534"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Once opened, the folder is held: when its path is swapped for a link to another folder (as
// the owner of a folder above it could), the next writes still go into the folder first opened.
TEST(MetricsFolder, IsHeldWhateverItsPathComesToName) {
    const TempDir scratch;
    const std::string collector = Folder(scratch.Path() + "/collector", 0755);
    const std::string elsewhere = Folder(scratch.Path() + "/elsewhere", 0755);
    TTextfileWriter writer(collector + "/m.prom");
    ASSERT_EQ(writer.Write("a 1\n"), "");
    ASSERT_EQ(rename(collector.c_str(), (scratch.Path() + "/moved").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", collector.c_str()), 0);
    ASSERT_EQ(writer.Write("a 2\n"), "");
    EXPECT_EQ(ReadWhole(scratch.Path() + "/moved/m.prom"), "a 2\n");
    EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{});
}
