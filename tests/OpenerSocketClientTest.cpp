// SPDX-License-Identifier: MIT
// The library's side of the service's opener socket (VELDRO32_OPENER_SOCKET): what it asks, what
// it takes and what it refuses, against a stand-in listening on a socket of the test's own. The
// real opener on its connection is tests/watch/opener-connection; the watcher through it,
// tests/watch/found-later-whole.
#include "FileDescriptor.h"
#include "OpenerClient.h"
#include "TempDir.h"
#include "VeldroErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using veldro32::FileDescriptor;
using veldro32::FunctionAddress;

const FunctionAddress Board{0, 5, 0};
constexpr const char* BoardName = "0000:00:05.0";

// What the stand-in answers each connection with: the descriptor of `handOver` (when not empty)
// and `text`.
struct StandIn {
    std::string handOver;
    std::string text = "+";
};

// A listener on `path` that serves each connection as `answer` says, and keeps what it was sent.
class StandInListener {
  public:
    StandInListener(const std::string& path, StandIn answer) : answer(std::move(answer)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        listening.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(bind(listening.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listening.Get(), 4), 0);
        serving = std::thread([this] { Serve(); });
    }
    ~StandInListener() {
        shutdown(listening.Get(), SHUT_RDWR);
        serving.join();
    }
    int Connections() const { return connections; }
    // What the last connection sent before it ended its writing.
    std::string LastRequest() const { return lastRequest; }

  private:
    void Serve() {
        for (;;) {
            FileDescriptor connection(accept4(listening.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.Get() < 0)
                return;
            std::string request;
            char buffer[64];
            ssize_t got;
            while ((got = read(connection.Get(), buffer, sizeof buffer)) > 0)
                request.append(buffer, std::size_t(got));
            lastRequest = request;
            ++connections;
            FileDescriptor file(
                answer.handOver.empty() ? -1 : open(answer.handOver.c_str(), O_RDONLY | O_CLOEXEC));
            iovec data{answer.text.data(), answer.text.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
            msghdr header{};
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            if (file.Get() >= 0) {
                header.msg_control = control;
                header.msg_controllen = sizeof control;
                cmsghdr* rights = CMSG_FIRSTHDR(&header);
                rights->cmsg_level = SOL_SOCKET;
                rights->cmsg_type = SCM_RIGHTS;
                rights->cmsg_len = CMSG_LEN(sizeof(int));
                const int fd = file.Get();
                std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
            }
            (void)sendmsg(connection.Get(), &header, MSG_NOSIGNAL);
        }
    }

    StandIn answer;
    FileDescriptor listening;
    std::thread serving;
    std::atomic<int> connections{0};
    std::string lastRequest;
};

class OpenerSocketClient : public ::testing::Test {
  protected:
    OpenerSocketClient() {
        std::filesystem::create_directory(tree.Path() + "/" + BoardName);
        PutBoard('a');
    }
    // A new `config` for the board (a function added again is a new file), 256 bytes of `fill`.
    void PutBoard(char fill) {
        const std::string folder = tree.Path() + "/" + BoardName;
        std::ofstream(folder + "/config.new", std::ios::binary) << std::string(256, fill);
        std::filesystem::rename(folder + "/config.new", Config());
    }
    std::string Config() const { return tree.Path() + "/" + BoardName + "/config"; }
    std::string Socket() const { return scratch.Path() + "/opener.socket"; }
    // Opens the board through `grants`; the message of what it raised, or its first byte.
    static std::string Ask(veldro32::OpenerGrants& grants) {
        try {
            FileDescriptor fd(grants.Open(Board, BoardName, 0x40));
            char first = 0;
            const ssize_t got = pread(fd.Get(), &first, 1, 255);
            return got == 1 ? std::string(1, first) : "unreadable";
        } catch (const EConfigAccess& error) {
            return error.what();
        }
    }

    TempDir tree, scratch;
};

TEST_F(OpenerSocketClient, AsksForOneLineAndTakesTheVeryFileUnderItsRoot) {
    StandInListener listener(Socket(), {Config()});
    veldro32::OpenerGrants grants(tree.Path(), Socket());
    EXPECT_EQ(Ask(grants), "a");
    // One line, then the end of its writing (the stand-in read to the end).
    EXPECT_EQ(listener.LastRequest(), std::string(BoardName) + "\n");
    // Asked again: the grant it holds, no new connection.
    EXPECT_EQ(Ask(grants), "a");
    EXPECT_EQ(listener.Connections(), 1);
}

TEST_F(OpenerSocketClient, RefusesAnotherFileAndTellsARefusal) {
    const std::string other = scratch.Write("other", std::string(256, 'x'));
    const struct {
        StandIn answer;
        const char* told;
    } cases[] = {
        {{other}, "handed over another file than"},
        {{"", "0000:00:05.0 is not a Quarnel"},
         "morvane-watch-opener refused: 0000:00:05.0 is not a Quarnel"},
        {{"", ""}, "handed nothing over"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Socket());
        StandInListener listener(Socket(), c.answer);
        veldro32::OpenerGrants grants(tree.Path(), Socket());
        EXPECT_NE(Ask(grants).find(c.told), std::string::npos) << Ask(grants);
        // A refusal is remembered for that function: not asked again.
        EXPECT_EQ(listener.Connections(), 1) << c.told;
    }
}

TEST_F(OpenerSocketClient, ASocketNotThereIsToldAndTriedAgainLater) {
    veldro32::OpenerGrants grants(tree.Path(), Socket());
    const std::string told = Ask(grants);
    EXPECT_NE(told.find("start morvane-watch-opener.socket"), std::string::npos) << told;
    EXPECT_NE(told.find(Socket() + ": cannot connect to it"), std::string::npos) << told;
    StandInListener listener(Socket(), {Config()});
    EXPECT_EQ(Ask(grants), "a");
}

TEST_F(OpenerSocketClient, AFunctionAddedAgainIsAskedForAfresh) {
    StandInListener listener(Socket(), {Config()});
    veldro32::OpenerGrants grants(tree.Path(), Socket());
    EXPECT_EQ(Ask(grants), "a");
    PutBoard('b'); // the old file still reads: only its name now leads elsewhere
    EXPECT_EQ(Ask(grants), "b");
    EXPECT_EQ(listener.Connections(), 2);
}

} // namespace
