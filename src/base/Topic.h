/*
 * Lists the topics of error-log lines. Their order is also the index into the name table in
 * Topic.cpp, so a new case goes at the same place in both lists.
 */
#pragma once

#include <ostream>
#include <string_view>

namespace tolvane::base {

// The topic of an error-log line; its text is the case name.
enum class Topic {
    gquorlinSend,
    gquorlinReceive,
    gquorlinReceiveData,
    gquorlinAddSub,
    gquorlinExpSub,
    playerServer,
    playerManagerRefresh,
    playerPersistance,
    preparePlayerState,
    pushPlayerState,
    nextPlayerState,
    nextBroadcastState,
    ephemeralState,
    mediaContainer,
    dataTaskRequest,
    dataTaskResponse,
    dataTaskRawResponse,
    fileTransfer,
    pasteboard,
    documentIO,
    thumbnailGeneration,
    displayLink,
    playback,
};

// Must equal the number of cases. Topic.cpp checks this against the last case, playback.
inline constexpr int topicCount = 23;

std::string_view topicName(Topic topic);
std::ostream& operator<<(std::ostream& out, Topic topic);

}  // namespace tolvane::base
