// SPDX-License-Identifier: MIT
// scripts/setcap-opener, run as root on prefixes a user could change and on one only root can:
// a capability lands only on a fresh file in a folder no one but root can write to, and no link
// a user swaps in while it runs redirects any change.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

struct ScriptRun {
    int status = -1;
    std::string output;
};

ScriptRun RunScript(const std::string& prefix) {
    ScriptRun run;
    const std::string command = std::string(SETCAP_OPENER_SCRIPT) + " '" + prefix + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// What the script could change about a file: owner, mode, inode and file capability.
struct FileState {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    ino_t inode = 0;
    bool capability = false;
    friend bool operator==(const FileState&, const FileState&) = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& state) {
    return out << state.owner << ":" << state.group << " " << std::oct << state.mode << std::dec
               << " inode " << state.inode << (state.capability ? " with a capability" : "");
}

FileState StateOf(const std::string& path) {
    FileState state;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return state;
    state = {status.st_uid, status.st_gid, mode_t(status.st_mode & 07777), status.st_ino, false};
    state.capability = lgetxattr(path.c_str(), "security.capability", nullptr, 0) >= 0;
    return state;
}

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void Own(const std::string& path, uid_t owner) {
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path << ": " << std::strerror(errno);
}

class SetcapOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the script sets a file capability";
        if (access("/usr/sbin/setcap", X_OK) != 0 && access("/sbin/setcap", X_OK) != 0)
            GTEST_SKIP() << "setcap (libcap2-bin) is not installed";
        // /run is root's and writable by root alone, so a folder made in it is a safe prefix.
        for (const char* parent : {"/", "/run"}) {
            struct stat status {};
            if (stat(parent, &status) != 0 || status.st_uid != 0 || (status.st_mode & 022) != 0)
                GTEST_SKIP() << parent << " is not root's alone, so no prefix here is safe";
        }
        std::string pattern = "/run/setcap-opener-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data())) << std::strerror(errno);
        base = pattern;
        fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec |
                                  fs::perms::others_exec); // for nobody's part of a case
    }
    void TearDown() override {
        std::error_code error;
        for (const std::string& folder : {base, underTmp})
            if (!folder.empty())
                fs::remove_all(folder, error);
    }

    // A prefix at `prefix` with an opener installed, all root's and 0755.
    static std::string Install(const std::string& prefix) {
        const std::string folder = prefix + "/lib/morvane";
        fs::create_directories(folder);
        fs::copy_file(OPENER_PATH, folder + "/veldro32-opener");
        for (std::string path = folder; path.size() >= prefix.size();
             path = fs::path(path).parent_path().string())
            chmod(path.c_str(), 0755);
        return folder + "/veldro32-opener";
    }

    // A prefix of user nobody's, as ~/.local is, with an opener installed; its opener's path.
    std::string UsersPrefix() const {
        const std::string prefix = UsersPrefixPath(), opener = Install(prefix);
        for (const std::string& path :
             {base + "/home", prefix, prefix + "/lib", prefix + "/lib/morvane", opener})
            Own(path, Nobody);
        return opener;
    }
    std::string UsersPrefixPath() const { return base + "/home/.local"; }

    std::string base;
    std::string underTmp;
};

// Every prefix a user could change, directly or through a folder above it, is refused with a
// message that says what to do, and nothing in it changes.
TEST_F(SetcapOpenerTest, RefusesAPrefixAUserCouldChange) {
    std::string pattern = (fs::temp_directory_path() / "setcap-opener-test-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    underTmp = pattern;
    struct Case {
        const char* what;
        std::string prefix;
        std::string opener;
    };
    std::vector<Case> cases;
    cases.push_back({"a user's prefix, as ~/.local", UsersPrefixPath(), UsersPrefix()});
    {
        const std::string prefix = base + "/group";
        cases.push_back(
            {"root's, but lib/morvane is writable by its group", prefix, Install(prefix)});
        chmod((prefix + "/lib/morvane").c_str(), 0775);
    }
    {
        const std::string prefix = base + "/users/root-prefix";
        cases.push_back({"root's, below a user's folder", prefix, Install(prefix)});
        Own(base + "/users", Nobody);
    }
    {
        const std::string prefix = underTmp + "/prefix";
        cases.push_back(
            {"root's, below /tmp (sticky, but anyone may write to it)", prefix, Install(prefix)});
    }
    {
        const std::string prefix = base + "/linked", theirs = base + "/theirs";
        const std::string opener = Install(theirs);
        Own(theirs + "/lib/morvane", Nobody);
        fs::create_directories(prefix + "/lib");
        fs::create_directory_symlink(theirs + "/lib/morvane", prefix + "/lib/morvane");
        cases.push_back({"root's, but lib/morvane links to a user's folder", prefix, opener});
    }
    {
        const std::string prefix = base + "/their-opener";
        const std::string opener = Install(prefix);
        Own(opener, Nobody);
        cases.push_back({"root's folders, but the opener itself is a user's", prefix, opener});
    }
    {
        // Read line by line, the path would end at "line": a folder of root's, as is the one
        // it stands in.
        fs::create_directories(base + "/line");
        const std::string prefix = base + "/line\nbreak/users/prefix";
        cases.push_back(
            {"root's, below a user's folder, with a line break above", prefix, Install(prefix)});
        Own(base + "/line\nbreak/users", Nobody);
    }
    {
        const std::string prefix = base + "/group-opener";
        const std::string opener = Install(prefix);
        chmod(opener.c_str(), 0775);
        cases.push_back(
            {"root's folders, but the opener is writable by its group", prefix, opener});
    }
    {
        // Every folder root's alone: only the line break itself is left to refuse it for.
        const std::string prefix = base + "/only\nthe-break";
        cases.push_back({"root's alone, with a line break in its path", prefix, Install(prefix)});
    }
    for (const Case& c : cases) {
        const FileState before = StateOf(c.opener);
        const std::string folder = fs::path(c.opener).parent_path().string();
        const std::set<std::string> listed = Listing(folder);
        const ScriptRun run = RunScript(c.prefix);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find("Nothing was changed. Install the Debian package instead"),
                  std::string::npos)
            << c.what << ": " << run.output;
        EXPECT_NE(run.output.find("--prefix /usr/local"), std::string::npos) << c.what;
        EXPECT_EQ(StateOf(c.opener), before) << c.what;
        EXPECT_FALSE(StateOf(c.opener).capability) << c.what;
        EXPECT_EQ(Listing(folder), listed) << c.what;
    }
}

// Only the installed opener itself gets the capability: a link in its place is refused as what it
// is, whatever it points to, and nothing changes.
TEST_F(SetcapOpenerTest, RefusesAnOpenerThatIsNotARegularFile) {
    const std::string rootsFile = base + "/roots-opener";
    fs::copy_file(OPENER_PATH, rootsFile);
    chmod(rootsFile.c_str(), 0755);
    struct Case {
        const char* what;
        const char* name;
        std::string target; // a link to it, or a folder when empty
    };
    const Case cases[] = {
        {"a link to a file of root's", "to-root", rootsFile},
        {"a link to the build's opener", "to-build", OPENER_PATH},
        {"a folder", "folder", ""},
    };
    for (const Case& c : cases) {
        const std::string prefix = base + "/" + c.name;
        const std::string opener = Install(prefix);
        fs::remove(opener);
        if (c.target.empty())
            fs::create_directory(opener);
        else
            fs::create_symlink(c.target, opener);
        const FileState target = StateOf(c.target);
        const ScriptRun run = RunScript(prefix);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, std::string(SETCAP_OPENER_SCRIPT) + ": " + opener +
                                  " is not a regular file: install Morvane into " + prefix +
                                  " first\n")
            << c.what;
        EXPECT_EQ(Listing(fs::path(opener).parent_path()), std::set<std::string>{"veldro32-opener"})
            << c.what;
        if (!c.target.empty()) {
            EXPECT_EQ(StateOf(c.target), target) << c.what;
        }
    }
}

// A run killed half-way (SIGKILL, to the script and all it started) leaves no file with the
// capability beside the opener, and the next run removes what it left.
TEST_F(SetcapOpenerTest, AKilledRunLeavesNoCapableCopy) {
    const std::string prefix = base + "/usr/local";
    const std::string opener = Install(prefix);
    const std::string folder = fs::path(opener).parent_path().string();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunScript(prefix).status, 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    // Killed at points spread over a whole run, some of them in each of its steps.
    constexpr int Rounds = 30;
    for (int round = 0; round < Rounds; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execl(SETCAP_OPENER_SCRIPT, SETCAP_OPENER_SCRIPT, prefix.c_str(), nullptr);
            _exit(127);
        }
        setpgid(pid, pid);
        std::this_thread::sleep_for(whole * round / Rounds);
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (const std::string& name : Listing(folder))
            EXPECT_TRUE(name == "veldro32-opener" || !StateOf(folder + "/" + name).capability)
                << "round " << round << ": " << name << " has the capability";
        if (HasFailure())
            break;
    }
    const ScriptRun run = RunScript(prefix);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Listing(folder), std::set<std::string>{"veldro32-opener"});
    EXPECT_TRUE(StateOf(opener).capability);
}

// What a killed run of an earlier version left (a hidden copy, given the capability already) is
// removed by the next run; other files beside the opener are left alone.
TEST_F(SetcapOpenerTest, RemovesTheCopiesOfAKilledRun) {
    const std::string opener = Install(base + "/usr/local");
    const std::string folder = fs::path(opener).parent_path().string();
    for (const char* name : {".veldro32-opener.Ab12Cd", ".veldro32-opener.zzzzzz", "notes"}) {
        fs::copy_file(OPENER_PATH, folder + "/" + name);
        chmod((folder + "/" + name).c_str(), 0755);
    }
    ASSERT_EQ(std::system(("PATH=/usr/sbin:/usr/bin:/sbin:/bin setcap cap_sys_admin=p '" + folder +
                           "/.veldro32-opener.Ab12Cd'")
                              .c_str()),
              0);
    const ScriptRun run = RunScript(base + "/usr/local");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Listing(folder), (std::set<std::string>{"notes", "veldro32-opener"}));
}

// In a prefix only root can change, the opener is replaced by a fresh copy with the capability:
// whoever held the old file, for writing or mapped, holds nothing of the new one.
TEST_F(SetcapOpenerTest, GivesAFreshCopyInAPrefixOnlyRootCanChange) {
    const std::string opener = Install(base + "/usr/local");
    const FileState before = StateOf(opener);
    const int held = open(opener.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const std::size_t size = fs::file_size(opener);
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, held, 0);
    ASSERT_NE(mapped, MAP_FAILED);

    const ScriptRun run = RunScript(base + "/usr/local");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, opener + " cap_sys_admin=p\n");
    const FileState after = StateOf(opener);
    EXPECT_NE(after.inode, before.inode) << "changed in place";
    EXPECT_EQ(after, (FileState{0, 0, 0755, after.inode, true}));
    EXPECT_EQ(Listing(fs::path(opener).parent_path()), std::set<std::string>{"veldro32-opener"})
        << "a temporary file was left behind";

    static_cast<char*>(mapped)[0] = 'X'; // through the old mapping: not the new file
    munmap(mapped, size);
    close(held);
    std::ifstream fresh(opener, std::ios::binary), built(OPENER_PATH, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(fresh), {},
                           std::istreambuf_iterator<char>(built), {}))
        << "the opener is not the installed one, byte for byte";
}

// A user swaps the opener of their own prefix with a link to a file of root's, over and over,
// while root runs the script: no round may change that file (owner, mode, capability).
TEST_F(SetcapOpenerTest, ALinkSwapRedirectsNothing) {
    const std::string opener = UsersPrefix(), prefix = UsersPrefixPath();
    const std::string folder = prefix + "/lib/morvane";
    const std::string victim = base + "/shadow"; // as /etc/shadow: root's, 0600
    std::ofstream(victim) << "secret\n";
    chmod(victim.c_str(), 0600);
    const FileState victimBefore = StateOf(victim);

    const pid_t swapper = fork();
    if (swapper == 0) {
        if (!BecomeNobody())
            _exit(1);
        const std::string link = folder + "/link";
        symlink(victim.c_str(), link.c_str());
        for (;;)
            renameat2(AT_FDCWD, opener.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
    constexpr int Rounds = 30; // the unguarded script gave the victim away within six
    for (int round = 0; round < Rounds; ++round) {
        const ScriptRun run = RunScript(prefix);
        EXPECT_NE(run.status, 0) << "round " << round << ": " << run.output;
        EXPECT_EQ(StateOf(victim), victimBefore) << "round " << round;
        if (HasFailure())
            break;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    for (const char* name : {"veldro32-opener", "link"})
        EXPECT_FALSE(StateOf(folder + "/" + name).capability) << name;
}

} // namespace
