/*
 * Opens a medium once, either on its own thread or in the constructor. It copies the MediaInfo or
 * the open error under the mutex, then closes the medium again when the decoder goes out of scope.
 * Readers poll state() until it leaves opening.
 */
#include "media/player/MediaProbe.h"

#include "media/player/MediaDecoder.h"

namespace tolvane::media {

MediaProbe::MediaProbe(ItemSource source, OpenLimits limits, bool synchronous)
    : source_(std::move(source)), limits_(limits) {
    if (synchronous) {
        run();
    } else {
        thread_ = std::thread([this] { run(); });
    }
}

MediaProbe::~MediaProbe() {
    // Setting the shared flag first makes a blocking open return at once, so the join does not
    // wait out the timeouts.
    abort_->store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void MediaProbe::run() {
    auto result = MediaDecoder::open(source_, limits_, abort_);
    std::lock_guard lock(m_);
    if (auto* failure = std::get_if<MediaDecoder::OpenError>(&result)) {
        state_ = State::failed;
        error_ = failure->message;
        return;
    }
    info_ = std::get<std::unique_ptr<MediaDecoder>>(result)->info();
    state_ = State::ready;
}

MediaProbe::State MediaProbe::state() const {
    std::lock_guard lock(m_);
    return state_;
}

std::optional<MediaInfo> MediaProbe::info() const {
    std::lock_guard lock(m_);
    return info_;
}

std::string MediaProbe::error() const {
    std::lock_guard lock(m_);
    return error_;
}

}  // namespace tolvane::media
