#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "output/display/XcbEventDrain.h"

// The v-blank reader must not go back to waiting on the socket while an event it already read
// sits in a queue: the next v-blank is only ever asked for once the last one was handled, so
// an event left behind stops the output's refreshes for good.

namespace tolvane::output {
namespace {

// A connection whose general poll reads everything the socket holds into both queues, as
// libxcb does, and whose special poll only takes what is queued.
struct FakeConnection {
    struct Arrival {
        bool special;
        std::uint8_t tag;
    };
    std::deque<Arrival> socket;
    std::deque<xcb_generic_event_t*> special;
    std::deque<xcb_generic_event_t*> general;
    int reads = 0;

    static xcb_generic_event_t* make(std::uint8_t tag) {
        auto* event = static_cast<xcb_generic_event_t*>(std::calloc(1, 32));
        event->response_type = 35;  // a generic event, not an error
        event->pad0 = tag;
        return event;
    }
    void read() {
        ++reads;
        for (const Arrival& arrival : socket) {
            (arrival.special ? special : general).push_back(make(arrival.tag));
        }
        socket.clear();
    }
    static xcb_generic_event_t* take(std::deque<xcb_generic_event_t*>& queue) {
        if (queue.empty()) {
            return nullptr;
        }
        auto* event = queue.front();
        queue.pop_front();
        return event;
    }
    XcbEventQueues queues() {
        return {[this] { return take(special); },
                [this] {
                    if (general.empty()) {
                        read();
                    }
                    return take(general);
                },
                [this] { return take(general); }};
    }
};

// The tags of the events handled, by queue; every general event lets the drain go on.
struct Handled {
    std::vector<int> special;
    std::vector<int> general;

    auto generalHandler() {
        return [this](xcb_generic_event_t* event) {
            general.push_back(event->pad0);
            std::free(event);
            return true;
        };
    }
};

TEST(XcbEventDrainTest, AnEventThatTheGeneralPollReadsIntoTheSpecialQueueIsHandled) {
    FakeConnection connection;
    // The v-blank arrives while the queues are looked at: only the general poll's read of the
    // socket brings it in.
    connection.socket.push_back({true, 1});
    Handled handled;
    const bool going = drainXcbEvents(
        connection.queues(),
        [&](xcb_generic_event_t* event) {
            handled.special.push_back(event->pad0);
            std::free(event);
        },
        handled.generalHandler());
    EXPECT_TRUE(going);
    EXPECT_EQ(handled.special, std::vector<int>{1});
    EXPECT_TRUE(connection.special.empty());
}

TEST(XcbEventDrainTest, WhatArrivesWhileEventsAreHandledIsHandledBeforeItReturns) {
    FakeConnection connection;
    connection.special.push_back(FakeConnection::make(1));
    connection.socket.push_back({false, 10});
    Handled handled;
    const bool going = drainXcbEvents(
        connection.queues(),
        [&](xcb_generic_event_t* event) {
            handled.special.push_back(event->pad0);
            // Asking for the next v-blank flushes the connection, which may read the socket.
            if (event->pad0 < 3) {
                connection.socket.push_back({true, static_cast<std::uint8_t>(event->pad0 + 1)});
                connection.read();
            }
            std::free(event);
        },
        handled.generalHandler());
    EXPECT_TRUE(going);
    EXPECT_EQ(handled.special, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(handled.general, std::vector<int>{10});
    EXPECT_TRUE(connection.socket.empty() && connection.special.empty());
}

// Every read of an empty socket is a system call in each refresh of the v-blank thread.
TEST(XcbEventDrainTest, ReadsTheSocketOnceWhenNothingElseCame) {
    FakeConnection connection;
    connection.socket.push_back({true, 1});
    connection.socket.push_back({false, 10});
    Handled handled;
    const bool going = drainXcbEvents(
        connection.queues(),
        [&](xcb_generic_event_t* event) {
            handled.special.push_back(event->pad0);
            std::free(event);
        },
        handled.generalHandler());
    EXPECT_TRUE(going);
    EXPECT_EQ(handled.special, std::vector<int>{1});
    EXPECT_EQ(handled.general, std::vector<int>{10});
    EXPECT_EQ(connection.reads, 1);
}

TEST(XcbEventDrainTest, AnErrorStopsTheDrain) {
    FakeConnection connection;
    connection.socket.push_back({false, 7});
    connection.socket.push_back({true, 1});
    int specials = 0;
    const bool going = drainXcbEvents(
        connection.queues(),
        [&](xcb_generic_event_t* event) {
            ++specials;
            std::free(event);
        },
        [](xcb_generic_event_t* event) {
            std::free(event);
            return false;
        });
    EXPECT_FALSE(going);
    EXPECT_EQ(specials, 0);
    for (auto* event : connection.special) {
        std::free(event);
    }
}

}  // namespace
}  // namespace tolvane::output
