// Still images: decoded once on the "imageMedia" queue, then shared through the caches.
#include "base/MainQueue.h"
#include "media/container/MediaContainer.h"
#include "media/container/StillImageDecoder.h"

namespace tolvane::media {
using model::MediaName;

namespace {
// This is the operation queue's width: at most two still images are decoded at the same time.
constexpr std::size_t kImageDecodersAtOnce = 2;
}

void MediaContainer::requestImageMedia(const MediaName& name, ImageCompletion completion) {
    requestImage(name, std::move(completion));
}

// Lookup order is weak cache (an image still held somewhere), then the byte-limited strong cache
// keyed by the raw name, then the failed set, then a decode already in flight. Only when all four
// miss is a new decode queued.
std::shared_ptr<ImageMedia> MediaContainer::requestImage(const MediaName& name,
                                                         ImageCompletion completion) {
    if (auto media = imageMediaWeakCache_.object(name)) {
        if (completion) {
            completion(media);
        }
        return media;
    }
    if (auto media = imageMediaCache_.object(name.rawValue)) {
        if (completion) {
            completion(media);
        }
        return media;
    }
    if (imageMediaFailed_.contains(name)) {
        if (completion) {
            completion(nullptr);
        }
        return nullptr;
    }
    // A repeated request while a decode runs joins the waiting list and does not start a second
    // decode; it gets its image through the completion only.
    if (const auto waiting = imageMediaInProgress_.find(name);
        waiting != imageMediaInProgress_.end()) {
        if (completion) {
            waiting->second.push_back(std::move(completion));
        }
        return nullptr;
    }

    // resolvedFile is none for a name that cannot be a file of this container. The operation still
    // runs and reports null media.
    const auto file = resolvedFile(name);
    // The entry is made before queueing so that requests arriving during the decode wait instead
    // of decoding again. The first caller's completion travels with the operation instead of
    // sitting in this list.
    imageMediaInProgress_[name] = {};
    if (!imageMediaQueue_) {
        imageMediaQueue_ =
            std::make_unique<base::OperationQueue>("imageMedia", kImageDecodersAtOnce);
    }
    // The operation keeps the container alive until its result is on the main queue, and hands
    // its reference over with the result so that the container is only ever released there.
    imageMediaQueue_->add(
        [self = shared_from_this(), name, file, completion = std::move(completion)]() mutable {
            std::shared_ptr<ImageMedia> media;
            if (file) {
                media = decodeStillImage(*file);
            }
            // The result is posted to the main queue because the caches and the in-progress map
            // are only touched there.
            base::MainQueue::shared().post([self = std::move(self), name = std::move(name),
                                            media = std::move(media),
                                            completion = std::move(completion)]() mutable {
                self->imageDecoded(name, std::move(media), completion);
                completion = nullptr;
                self.reset();
            });
        });
    return nullptr;
}

// The completion of the request that started the decode runs before those of requests that joined
// later.
void MediaContainer::imageDecoded(const MediaName& name, std::shared_ptr<ImageMedia> media,
                                  const ImageCompletion& completion) {
    if (media) {
        // The image is stored in both caches: the strong one keeps it under its byte limit, and
        // the weak one finds it while any holder still has it.
        imageMediaCache_.setObject(media, name.rawValue);
        imageMediaWeakCache_.setObject(media, name);
    }
    if (completion) {
        completion(media);
    }
    if (const auto waiting = imageMediaInProgress_.find(name);
        waiting != imageMediaInProgress_.end()) {
        // The list is moved out and its entry erased before any completion runs. A completion that
        // requests the same name again then hits the cache or starts afresh, and does not append
        // to the list being walked.
        const auto completions = std::move(waiting->second);
        imageMediaInProgress_.erase(waiting);
        for (const auto& next : completions) {
            next(media);
        }
    }
    // Listeners are told only about images that decoded; a failure posts nothing.
    if (media) {
        center_.post(kMediaContainerNewImageMediaAvailable, this);
    }
}

}  // namespace tolvane::media
