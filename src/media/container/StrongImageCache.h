#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "media/container/ImageMedia.h"

namespace tolvane::media {

// Keeps decoded images alive within a byte budget; the least recently used go first when a
// new one does not fit. Main thread only.
class StrongImageCache {
  public:
    explicit StrongImageCache(std::size_t byteBudget) : budget_(byteBudget) {}

    std::shared_ptr<ImageMedia> object(const std::string& key);
    void setObject(std::shared_ptr<ImageMedia> media, const std::string& key);
    void removeAll();

    std::size_t count() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        std::string key;
        std::shared_ptr<ImageMedia> media;
    };
    void remove(std::list<Entry>::iterator it);

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace tolvane::media
