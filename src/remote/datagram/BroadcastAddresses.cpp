/*
 * Enumerates the machine's IPv4 interfaces on each call and gathers, without duplicates, each
 * stated broadcast address and each subnet's top address. BroadcastSenderFilter caches that list
 * under its mutex and rereads it through its Reader once it is stale, so the sender check stays a
 * lookup in a short vector.
 */
#include "remote/datagram/BroadcastAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace tolvane::remote {

namespace {

IPv4Address addressOf(const sockaddr* address) {
    IPv4Address bytes{};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    // s_addr is in network byte order, so byte 0 is the first octet of the dotted form.
    std::memcpy(bytes.data(), &in->sin_addr.s_addr, bytes.size());
    return bytes;
}

bool isIPv4(const sockaddr* address) {
    return address != nullptr && address->sa_family == AF_INET;
}

void addOnce(std::vector<IPv4Address>& list, const IPv4Address& address) {
    if (std::find(list.begin(), list.end(), address) == list.end()) {
        list.push_back(address);
    }
}

}  // namespace

std::vector<IPv4Address> readLocalBroadcastAddresses() {
    std::vector<IPv4Address> found;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return found;
    }
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (!isIPv4(entry->ifa_addr)) {
            continue;
        }
        // ifa_broadaddr shares storage with a point-to-point link's peer address, so it is read
        // only under IFF_BROADCAST.
        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && isIPv4(entry->ifa_broadaddr)) {
            addOnce(found, addressOf(entry->ifa_broadaddr));
        }
        if (!isIPv4(entry->ifa_netmask)) {
            continue;
        }
        const auto address = addressOf(entry->ifa_addr);
        const auto mask = addressOf(entry->ifa_netmask);
        // A /31 or /32 has no broadcast address: both of a /31's addresses are hosts.
        if (mask[3] >= 0xfe) {
            continue;
        }
        IPv4Address top{};
        for (std::size_t i = 0; i < top.size(); ++i) {
            top[i] = static_cast<std::uint8_t>(address[i] | ~mask[i]);
        }
        addOnce(found, top);
    }
    ::freeifaddrs(interfaces);
    return found;
}

// The clock is held by reference, so it must outlive the filter.
BroadcastSenderFilter::BroadcastSenderFilter(const base::Clock& clock, Reader read,
                                             double refreshSeconds)
    : clock_(clock), read_(std::move(read)), refreshSeconds_(refreshSeconds) {}

bool BroadcastSenderFilter::isBroadcast(const state::Recipient& sender) {
    std::lock_guard lock(mutex_);
    const double now = clock_.now();
    // The now < *readAt_ test rereads when the clock stepped back, which would otherwise stall the
    // refresh.
    if (!readAt_ || now - *readAt_ >= refreshSeconds_ || now < *readAt_) {
        addresses_ = read_();
        readAt_ = now;
    }
    const auto address = sender.address();
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

}  // namespace tolvane::remote
