#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "output/display/XcbEventDrain.h"

// The v-blank reader must not go back to waiting on the socket while an event it already read
// sits in the queue: the next v-blanks are only ever asked for as earlier ones are handled, so
// an event left behind can stop the output's refreshes for good. And every read of an empty
// socket is one more system call at each refresh.

namespace tolvane::output {
namespace {

// A connection whose reading poll reads everything the socket holds into the queue, as libxcb
// does when its queue is empty, and whose queued poll only takes what is queued.
struct FakeConnection {
    std::deque<std::uint8_t> socket;
    std::deque<xcb_generic_event_t*> queue;
    int reads = 0;

    ~FakeConnection() {
        for (auto* event : queue) {
            std::free(event);
        }
    }
    static xcb_generic_event_t* make(std::uint8_t tag) {
        // xcb hands out events of the whole struct, which is longer than the 32 bytes on the wire.
        auto* event =
            static_cast<xcb_generic_event_t*>(std::calloc(1, sizeof(xcb_generic_event_t)));
        event->response_type = 35;  // a generic event, not an error
        event->pad0 = tag;
        return event;
    }
    void read() {
        ++reads;
        for (const std::uint8_t tag : socket) {
            queue.push_back(make(tag));
        }
        socket.clear();
    }
    xcb_generic_event_t* take() {
        if (queue.empty()) {
            return nullptr;
        }
        auto* event = queue.front();
        queue.pop_front();
        return event;
    }
    XcbEventQueue events() {
        return {[this] {
                    if (queue.empty()) {
                        read();
                    }
                    return take();
                },
                [this] { return take(); }};
    }
};

TEST(XcbEventDrainTest, HandlesEverythingOneReadBroughtInAndReadsNoMore) {
    FakeConnection connection;
    connection.socket = {1, 2, 3};
    std::vector<int> handled;
    const bool going = drainXcbEvents(connection.events(), [&](xcb_generic_event_t* event) {
        handled.push_back(event->pad0);
        std::free(event);
        return true;
    });
    EXPECT_TRUE(going);
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(connection.reads, 1);
}

TEST(XcbEventDrainTest, WhatTheHandlersFlushReadsInIsHandledBeforeItReturns) {
    FakeConnection connection;
    connection.socket = {1};
    std::vector<int> handled;
    const bool going = drainXcbEvents(connection.events(), [&](xcb_generic_event_t* event) {
        handled.push_back(event->pad0);
        // Asking for more v-blanks flushes the connection, which may read the socket.
        if (event->pad0 < 3) {
            connection.socket.push_back(static_cast<std::uint8_t>(event->pad0 + 1));
            connection.read();
        }
        std::free(event);
        return true;
    });
    EXPECT_TRUE(going);
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(connection.queue.empty());
}

TEST(XcbEventDrainTest, AnErrorStopsTheDrain) {
    FakeConnection connection;
    connection.socket = {7, 1};
    int handled = 0;
    const bool going = drainXcbEvents(connection.events(), [&](xcb_generic_event_t* event) {
        ++handled;
        std::free(event);
        return false;
    });
    EXPECT_FALSE(going);
    EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace tolvane::output
