#include "MpvWindow.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "PlayerFixture.h"

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// One request over a fresh connection to mpv's socket: the reply line that answers it (mpv
// sends events to every client, so other lines are passed over), or none.
std::optional<std::string> ask(const std::filesystem::path& socketPath,
                               const std::string& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = request + "\n";
        if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(line.size())) {
            std::string received;
            char buffer[4096];
            ssize_t count = 0;
            while (!answer && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                received.append(buffer, static_cast<std::size_t>(count));
                std::size_t end = 0;
                while (!answer && (end = received.find('\n')) != std::string::npos) {
                    std::string reply = received.substr(0, end);
                    received.erase(0, end + 1);
                    if (reply.find("\"request_id\":7") != std::string::npos) {
                        answer = std::move(reply);
                    }
                }
            }
        }
    }
    ::close(fd);
    return answer;
}

}  // namespace

MpvWindow::~MpvWindow() {
    stop();
}

std::string MpvWindow::start(const std::filesystem::path& clip,
                             const std::vector<std::string>& placement,
                             const std::vector<std::string>& environment,
                             const std::filesystem::path& folder) {
    static int started = 0;
    const std::string name = "mpv-" + std::to_string(++started);
    socket_ = folder / (name + ".socket");
    // The clip stays on its last picture should it end before it is measured. With a swap
    // interval of one, mpv's EGL output on Xvfb's software GL drops three pictures out of four
    // (and costs the server half a core); without it mpv presents every picture, as the player
    // does. env finds mpv in PATH and becomes it, so the process measured is mpv's.
    std::vector<std::string> arguments = {"mpv",
                                          "--no-config",
                                          "--really-quiet",
                                          "--vo=gpu",
                                          "--gpu-api=opengl",
                                          "--gpu-sw=yes",
                                          "--ao=pulse",
                                          "--keep-open=yes",
                                          "--opengl-swapinterval=0",
                                          "--input-ipc-server=" + socket_.string()};
    arguments.insert(arguments.end(), placement.begin(), placement.end());
    arguments.push_back(clip.string());
    if (auto failure =
            process_.start("/usr/bin/env", arguments, environment, folder / (name + ".log"));
        !failure.empty()) {
        return failure;
    }
    const bool playing = waitUntil(
        [&] {
            return property("estimated-frame-number").value_or(0) > 10 || !process_.isRunning();
        },
        std::chrono::seconds(60));
    if (!playing || !process_.isRunning()) {
        return "mpv never played the clip: " + process_.log();
    }
    return {};
}

std::optional<double> MpvWindow::property(const std::string& name) const {
    const auto reply =
        ask(socket_, R"({"command":["get_property",")" + name + R"("],"request_id":7})");
    if (!reply || reply->find("\"error\":\"success\"") == std::string::npos) {
        return std::nullopt;
    }
    const auto data = reply->find("\"data\":");
    if (data == std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const char* number = reply->c_str() + data + 7;
    const double value = std::strtod(number, &end);
    return end == number ? std::nullopt : std::optional<double>(value);
}

void MpvWindow::stop() {
    if (process_.pid() <= 0 || !process_.isRunning()) {
        return;
    }
    ask(socket_, R"({"command":["quit"],"request_id":7})");
    if (!process_.waitForExit(std::chrono::seconds(20))) {
        process_.stop(SIGTERM, std::chrono::seconds(10));
    }
}

}  // namespace tolvane::e2e
