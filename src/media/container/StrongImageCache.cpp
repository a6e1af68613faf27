/*
 * A least-recently-used cache: `entries_` holds the order and `index_` maps each key to its list
 * node. A hit is spliced to the front, and an insert evicts from the back until the new image
 * fits. `bytes_` stays equal to the sum of the entries' `byteCount`.
 */
#include "media/container/StrongImageCache.h"

namespace tolvane::media {

std::shared_ptr<ImageMedia> StrongImageCache::object(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
        return nullptr;
    }
    // `splice` moves the node without invalidating iterators, so the index entry stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->media;
}

void StrongImageCache::setObject(std::shared_ptr<ImageMedia> media, const std::string& key) {
    if (const auto found = index_.find(key); found != index_.end()) {
        remove(found->second);
    }
    const std::size_t size = media->byteCount();
    // An image larger than the whole budget is not kept; the weak cache still finds it while
    // it is shown.
    if (size > budget_) {
        return;
    }
    // For example, with a budget of 100, 80 bytes in use and a new image of 30, tail entries are
    // evicted until at most 70 bytes remain.
    while (bytes_ + size > budget_ && !entries_.empty()) {
        remove(std::prev(entries_.end()));
    }
    entries_.push_front(Entry{key, std::move(media)});
    index_[key] = entries_.begin();
    bytes_ += size;
}

void StrongImageCache::removeAll() {
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

void StrongImageCache::remove(std::list<Entry>::iterator it) {
    bytes_ -= it->media->byteCount();
    index_.erase(it->key);
    entries_.erase(it);
}

}  // namespace tolvane::media
