#include "media/player/Fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane::media::testing {
namespace fs = std::filesystem;
namespace {

// Tests run as parallel processes: each makes its own temporary file and renames it into
// place, so a reader never sees half a clip.
std::string generate(const std::string& name, const std::string& arguments) {
    const fs::path dir = TOLVANE_MEDIA_FIXTURE_DIR;
    const fs::path target = dir / name;
    if (fs::exists(target)) {
        return target.string();
    }
    fs::create_directories(dir);
    const fs::path temporary = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments +
                                " '" + temporary.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("fixture generation failed: " + command);
    }
    fs::rename(temporary, target);
    return target.string();
}

std::string counterArguments(int seconds) {
    const std::string d = std::to_string(seconds);
    return "-f lavfi -i \"color=black:s=160x90:r=30:d=" + d +
           ",format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X*8/"
           "W)))\\,235\\,16)',format=yuv420p\""
           " -f lavfi -i \"sine=frequency=480:sample_rate=48000:duration=" +
           d + "\" -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a pcm_s16le -ac 2";
}

}  // namespace

std::string counterClip1s() {
    return generate("counter1s.mov", counterArguments(1));
}
std::string counterClip3s() {
    return generate("counter3s.mov", counterArguments(3));
}
std::string counterClip12s() {
    return generate("counter12s.mov", counterArguments(12));
}

std::string rotatedClip() {
    return generate("rotated.mov",
                    "-i '" + counterClip1s() + "' -c copy -metadata:s:v rotate=270 -f mov");
}

std::string transportStream() {
    return generate("counter.ts",
                    "-i '" + counterClip1s() + "' -c:v libx264 -g 10 -c:a aac -f mpegts");
}

std::string pqClip() {
    return generate("pq.mov",
                    "-f lavfi -i color=gray:s=64x64:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p10le "
                    "-color_trc smpte2084 -color_primaries bt2020 -colorspace bt2020nc");
}

int frameIndex(const DecodedFrame& frame) {
    if (frame.planeCount < 1 || frame.width < 8) {
        return -1;
    }
    const auto& luma = frame.planes[0];
    const int row = frame.height / 2;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (2 * bit + 1) * frame.width / 16;
        if (luma.data[row * luma.stride + x] > 128) {
            index |= 1 << bit;
        }
    }
    return index;
}

struct LoopbackHttpServer::Thread {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int client = -1;
};

LoopbackHttpServer::LoopbackHttpServer(std::string file, bool live, bool silent)
    : file_(std::move(file)), live_(live), silent_(silent), thread_(new Thread) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_->thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    thread_->stop = true;
    ::shutdown(listener_, SHUT_RDWR);
    {
        // Wake a silent connection's recv.
        std::lock_guard lock(thread_->mutex);
        if (thread_->client >= 0) {
            ::shutdown(thread_->client, SHUT_RDWR);
        }
    }
    ::close(listener_);
    thread_->thread.join();
    delete thread_;
}

std::string LoopbackHttpServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/clip";
}

void LoopbackHttpServer::serve() {
    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> body((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    while (!thread_->stop) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        {
            std::lock_guard lock(thread_->mutex);
            thread_->client = client;
        }
        if (silent_) {
            // Hold the connection open without a word until the test ends.
            char byte;
            while (!thread_->stop && ::recv(client, &byte, 1, 0) > 0) {
            }
            {
                std::lock_guard lock(thread_->mutex);
                thread_->client = -1;
            }
            ::close(client);
            continue;
        }
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        std::string header = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n";
        if (!live_) {
            header += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        header += "\r\n";
        ::send(client, header.data(), header.size(), MSG_NOSIGNAL);
        ::send(client, body.data(), body.size(), MSG_NOSIGNAL);
        {
            std::lock_guard lock(thread_->mutex);
            thread_->client = -1;
        }
        ::close(client);
    }
}

}  // namespace tolvane::media::testing
