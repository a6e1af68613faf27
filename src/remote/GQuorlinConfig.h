#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "remote/ReceivedMessageQueue.h"
#include "remote/SenderDecodeQueue.h"
#include "remote/datagram/ReplyLimiter.h"

namespace tolvane::remote {

// Where the control node listens and sends, and the bounds it keeps under load. The defaults
// are the ones controllers expect; tests and a second player on one machine change the ports.
struct GQuorlinConfig {
    std::uint16_t localPort = 44188;   // the node's socket; 0 lets the system choose
    std::uint16_t serverPort = 44188;  // where other nodes listen: the start-up scan goes there
    std::uint16_t announcementPort = 48184;  // broadcast announcements; HTTP clients' replies
    std::uint16_t httpPort = 44188;          // announced to controllers as the HTTP port
    std::string broadcastAddress = "255.255.255.255";

    // Messages waiting for the main thread, each kind of sender in a share of its own. A
    // controller sends a handful per main-queue turn; even a flood at 50,000 datagrams a second
    // fills only about 1,000 in a 20 ms turn. Each entry is one decoded message whose memory the
    // decode queue's shares bound. One address may fill a quarter of everybody else's share,
    // and hold a few scans: a controller scans once a second, and one answer is all it waits for.
    ReceivedMessageQueue::Capacities receiveQueue = {{
        {.whole = 1024, .perSender = 1024},  // HTTP bodies
        {.whole = 1024, .perSender = 1024},  // served controllers
        {.whole = 256, .perSender = 8},      // everybody else's scans
        {.whole = 1024, .perSender = 256},   // everybody else's other messages
    }};
    // Live subscribers. A show network has a few controllers; every subscriber costs one
    // announcement built on the main thread per second, so the cap bounds that work.
    std::size_t subscriberCapacity = 64;
    // Subscribers from one address: a host runs a few controllers at most, and one host must
    // not take every place from its source ports.
    std::size_t subscribersPerAddress = 8;
    // Received datagrams and HTTP bodies waiting to be decoded, per sender, and the threads
    // that decode them: each of the two in a room and on threads of its own.
    SenderDecodeQueue::Limits decodeQueue;
    ReplyLimiter::Limits replyLimits;
    // A scan the main thread has not answered this long after it was decoded is answered with
    // the last announcement made, off the main thread; 0 leaves every scan to the main thread.
    // Well past a main-queue turn of ordinary work, and well inside the second a controller
    // waits before it scans again.
    double lateScanAnswerSeconds = 0.25;
};

}  // namespace tolvane::remote
