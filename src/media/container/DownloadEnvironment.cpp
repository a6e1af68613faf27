/*
 * Helpers that decide where and how media downloads run. They draw a random time-out allowance,
 * decode the controller's IPv4 socket address, and build the media base URL from that address.
 * They also pick the time-out and retry values, preferring the controller's values over the user
 * defaults.
 */
#include "media/container/DownloadEnvironment.h"

#include <cmath>
#include <mutex>
#include <random>

namespace tolvane::media {

double randomTimeoutAllowance() {
    // All threads share one generator, so each draw is taken under the mutex.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    // The distribution's range excludes its upper end. Using the next double above 3.0 as that end
    // makes 3.0 itself a possible result.
    std::uniform_real_distribution<double> seconds(0.0, std::nextafter(3.0, 4.0));
    std::lock_guard lock(mutex);
    return seconds(generator);
}

std::optional<ControllerAddress> ControllerAddress::fromSocketAddress(
    std::span<const std::uint8_t> raw) {
    constexpr std::uint8_t kFamilyIPv4 = 2;
    if (raw.size() != 16 || raw[1] != kFamilyIPv4) {
        return std::nullopt;
    }
    ControllerAddress address;
    address.port = static_cast<std::uint16_t>((raw[2] << 8) | raw[3]);
    for (int i = 0; i < 4; ++i) {
        address.ipv4[i] = raw[4 + i];
    }
    return address;
}

std::string ControllerAddress::host() const {
    return std::to_string(ipv4[0]) + "." + std::to_string(ipv4[1]) + "." + std::to_string(ipv4[2]) +
           "." + std::to_string(ipv4[3]);
}

std::optional<UrlText> remoteMediaBaseURL(const DownloadEnvironment& environment) {
    std::optional<UrlText> base;
    if (environment.mediaBase) {
        base = UrlText::parse(*environment.mediaBase);
    }
    // A mediaBase that is absent or does not parse falls back to the default base.
    if (!base) {
        base = UrlText::parse(kDefaultMediaBase);
    }
    if (!base->host.empty() || !environment.controller) {
        return std::nullopt;
    }
    base->hasAuthority = true;
    base->host = environment.controller->host();
    if (!base->port) {
        base->port = environment.controller->port;
    }
    base->source.clear();
    // Components with an authority need an absolute path to form a URL.
    if (!base->path.empty() && base->path.front() != '/') {
        return std::nullopt;
    }
    return base;
}

double transferTimeout(std::optional<std::int64_t> controllerTimeout,
                       std::int64_t userDefaultsTimeout) {
    const std::int64_t seconds = controllerTimeout.value_or(userDefaultsTimeout);
    // Zero or a negative value means no limit; for example, 30 gives 30.0 seconds.
    if (seconds < 1) {
        return kNoTransferTimeout;
    }
    return static_cast<double>(seconds);
}

std::int64_t transferRetries(std::optional<std::int64_t> controllerRetries,
                             std::int64_t userDefaultsRetries) {
    return controllerRetries.value_or(userDefaultsRetries);
}

}  // namespace tolvane::media
