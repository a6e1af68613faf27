#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "media/container/UrlText.h"

namespace tolvane::media {

// The IPv4 address and sending port of the controller that subscribed.
struct ControllerAddress {
    std::array<std::uint8_t, 4> ipv4{};
    std::uint16_t port = 0;

    // From the 16 bytes of an IPv4 socket address record (length, family 2, port big-endian,
    // address, zero padding); none for anything else.
    static std::optional<ControllerAddress> fromSocketAddress(std::span<const std::uint8_t> raw);
    // Dotted decimal.
    std::string host() const;

    friend bool operator==(const ControllerAddress&, const ControllerAddress&) = default;
};

// What the download base is computed from; the playback layer keeps these values as the
// controller sends them and the media containers read them through a reader they are given.
struct DownloadEnvironment {
    std::optional<std::string> mediaBase;
    std::optional<ControllerAddress> controller;
};

// The media base used when the controller sent none: a path without a host.
inline constexpr const char* kDefaultMediaBase = "http:///media/";

// The download base for media named without a URL scheme. A base without a host gets the
// controller's address, and its sending port when the base names none. A base that names a
// host of its own, or no known controller, gives none: media are only ever fetched from the
// controller that subscribed.
std::optional<UrlText> remoteMediaBaseURL(const DownloadEnvironment& environment);

// A transfer time-out in seconds meaning "no limit".
inline constexpr double kNoTransferTimeout = std::numeric_limits<double>::max();

// The controller's time-out when it sent one, else the user-defaults value; below 1 is no limit.
double transferTimeout(std::optional<std::int64_t> controllerTimeout,
                       std::int64_t userDefaultsTimeout);

// The controller's retry count when it sent one, else the user-defaults value; negative means
// no limit.
std::int64_t transferRetries(std::optional<std::int64_t> controllerRetries,
                             std::int64_t userDefaultsRetries);

// 0 to 3 seconds (both included), drawn anew for each download and added to its time-out so
// that the outputs' retries do not all fire at the same moment.
double randomTimeoutAllowance();

// What a load reads when it starts a download.
struct DownloadSettings {
    double transferTimeout = kNoTransferTimeout;  // seconds without any transfer progress
};

}  // namespace tolvane::media
