#include "ForgedFlood.h"

#include <chrono>

#include "remote/ForgedDatagram.h"
#include "state/Recipient.h"

namespace tolvane::e2e {

ForgedFlood::ForgedFlood(std::uint8_t net, int addresses, std::uint16_t sourcePort,
                         wire::Bytes datagram, std::uint16_t port)
    : thread_([=, this] {
          auto next = std::chrono::steady_clock::now();
          const auto step = std::chrono::microseconds(1'000'000 / addresses);
          for (int i = 0; running_; i = (i + 1) % addresses) {
              remote::testing::sendForged(
                  state::Recipient::make(
                      {127, net, std::uint8_t(i / 250), std::uint8_t(i % 250 + 1)}, sourcePort),
                  port, datagram);
              next += step;
              std::this_thread::sleep_until(next);
          }
      }) {}

void ForgedFlood::stop() {
    running_ = false;
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace tolvane::e2e
