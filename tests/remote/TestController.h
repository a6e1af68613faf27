#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "remote/RecipientAddress.h"
#include "state/GNodeInfo.h"
#include "wire/Bytes.h"
#include "wire/Message.h"
#include "wire/MessageValue.h"
#include "wire/PayloadType.h"

namespace tolvane::remote::testing {

// A controller on loopback, written on the wire library: it sends control datagrams to a node
// and reads what comes back. It binds a loopback address (127.0.0.1 unless told another) on a
// port of its own (or on `port`, for listening where a node broadcasts) and sends only to
// 127.0.0.1.
class TestController {
  public:
    struct Received {
        char format;
        std::string name;
        std::size_t payloadSize;
        std::optional<wire::Message> message;
        // The payload read up to its value tree, keys the records do not know included.
        std::optional<wire::MessageValue> value;
    };

    explicit TestController(std::uint16_t port);
    explicit TestController(std::string bindAddress = "127.0.0.1", std::uint16_t port = 0);
    ~TestController();
    TestController(const TestController&) = delete;
    TestController& operator=(const TestController&) = delete;

    std::uint16_t port() const { return port_; }
    Recipient address() const;

    void aimAt(std::uint16_t nodePort) { nodePort_ = nodePort; }

    // Encodes the message's payload in the requested format (the size rules apply) and sends
    // it; returns the format character that went out.
    char send(const wire::Message& message, wire::PayloadType format = wire::PayloadType::json);
    void sendRaw(wire::ByteView datagram);

    // Waits up to `timeout` for one datagram, calling `pump` (the main queue's crank) while it
    // waits; none when nothing came. The default is for a datagram that must come: generous,
    // as the node's threads may wait seconds for a processor on a busy machine.
    std::optional<Received> receive(const std::function<void()>& pump,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Collects what arrives within `window`, pumping meanwhile.
    std::vector<Received> receiveAll(const std::function<void()>& pump,
                                     std::chrono::milliseconds window);

  private:
    std::string bindAddress_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t nodePort_ = 0;
};

}  // namespace tolvane::remote::testing
