#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "wire/Bytes.h"

namespace tolvane::e2e {

// Sends `datagram` once a second from each of `addresses` forged sources (127.`net`.0.1 on),
// spread over the second, until stopped.
class ForgedFlood {
  public:
    ForgedFlood(std::uint8_t net, int addresses, std::uint16_t sourcePort, wire::Bytes datagram,
                std::uint16_t port);
    ~ForgedFlood() { stop(); }
    ForgedFlood(const ForgedFlood&) = delete;
    ForgedFlood& operator=(const ForgedFlood&) = delete;
    void stop();

  private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace tolvane::e2e
