/*
 * Gives each log topic its text. The text is looked up in a table by the enumerator's value, so
 * the table must list the names in the enumeration's order.
 */
#include "base/Topic.h"

#include <array>

namespace tolvane::base {

namespace {
constexpr std::array<std::string_view, topicCount> names = {
    "gquorlinSend",
    "gquorlinReceive",
    "gquorlinReceiveData",
    "gquorlinAddSub",
    "gquorlinExpSub",
    "playerServer",
    "playerManagerRefresh",
    "playerPersistance",
    "preparePlayerState",
    "pushPlayerState",
    "nextPlayerState",
    "nextBroadcastState",
    "ephemeralState",
    "mediaContainer",
    "dataTaskRequest",
    "dataTaskResponse",
    "dataTaskRawResponse",
    "fileTransfer",
    "pasteboard",
    "documentIO",
    "thumbnailGeneration",
    "displayLink",
    "playback",
};
// Fails to build if topicCount no longer matches the last enumerator.
static_assert(static_cast<int>(Topic::playback) == topicCount - 1);
}  // namespace

std::string_view topicName(Topic topic) {
    auto index = static_cast<std::size_t>(topic);
    // A value cast from outside the enumeration yields "unknown" instead of reading past the
    // table.
    return index < names.size() ? names[index] : std::string_view("unknown");
}

std::ostream& operator<<(std::ostream& out, Topic topic) {
    return out << topicName(topic);
}

}  // namespace tolvane::base
