/*
 * Keeps one record per socket and a tally per address, all under one mutex, and counts in taken_
 * the records not yet pushed out. opened adds a record and may push one out. requestArrived and
 * expectRequest switch whether a slot may be taken from a connection. forget removes the record
 * and settles the counts, unless pushOut already did.
 */
#include "remote/http/ConnectionSlots.h"

#include <sys/socket.h>

namespace tolvane::remote {

void ConnectionSlots::opened(int socket, const std::string& address, Clock::time_point since) {
    std::lock_guard lock(mutex_);
    // A socket already present leaves every count unchanged.
    auto [entry, added] = connections_.try_emplace(socket, Connection{address, since});
    if (!added) {
        return;
    }
    ++taken_;
    // The count already includes the newcomer: with perAddress 2, a third connection from one
    // address makes it 3 and that newcomer is shut down itself.
    if (++addressCounts_[address] > perAddress_) {
        pushOut(entry);
    } else if (taken_ > capacity_) {
        // taken_ is now one over capacity, so pushing out one connection brings it back to
        // capacity.
        pushOutOne(socket);
    }
}

void ConnectionSlots::pushOutOne(int newcomer) {
    auto victim = connections_.end();
    std::size_t victimCount = 0;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        const Connection& candidate = it->second;
        if (!candidate.waiting || candidate.pushedOut || it->first == newcomer) {
            continue;
        }
        const std::size_t count = addressCounts_.at(candidate.address);
        // The most crowded address wins, then the earliest waitingSince: with counts 3 and 1, a
        // socket of the first address goes even if the other waited longer.
        if (victim == connections_.end() || count > victimCount ||
            (count == victimCount && candidate.waitingSince < victim->second.waitingSince)) {
            victim = it;
            victimCount = count;
        }
    }
    if (victim == connections_.end()) {
        // Every other slot carries a request being answered: the newcomer waits for none.
        victim = connections_.find(newcomer);
    }
    pushOut(victim);
}

void ConnectionSlots::pushOut(std::map<int, Connection>::iterator victim) {
    // Under the lock: the server forgets a socket before it closes it, so this never reaches a
    // descriptor that was already reused.
    ::shutdown(victim->first, SHUT_RDWR);
    // The counts are settled here and the record is flagged, so forget skips them later; the
    // record stays until forget.
    victim->second.pushedOut = true;
    --taken_;
    const auto count = addressCounts_.find(victim->second.address);
    if (--count->second == 0) {
        addressCounts_.erase(count);
    }
}

void ConnectionSlots::requestArrived(int socket) {
    std::lock_guard lock(mutex_);
    if (const auto entry = connections_.find(socket); entry != connections_.end()) {
        entry->second.waiting = false;
    }
}

void ConnectionSlots::expectRequest(int socket) {
    std::lock_guard lock(mutex_);
    if (const auto entry = connections_.find(socket); entry != connections_.end()) {
        entry->second.waiting = true;
        entry->second.waitingSince = Clock::now();
    }
}

bool ConnectionSlots::forget(int socket) {
    std::lock_guard lock(mutex_);
    const auto entry = connections_.find(socket);
    if (entry == connections_.end()) {
        return false;
    }
    // The flag is read before the record is erased, because the caller learns from it whether the
    // connection was pushed out.
    const bool pushedOut = entry->second.pushedOut;
    if (!pushedOut) {
        --taken_;
        const auto count = addressCounts_.find(entry->second.address);
        if (--count->second == 0) {
            addressCounts_.erase(count);
        }
    }
    connections_.erase(entry);
    return pushedOut;
}

std::size_t ConnectionSlots::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

}  // namespace tolvane::remote
