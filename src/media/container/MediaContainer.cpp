/*
 * Builds media containers and gives each its staging folder, its notification observers and the
 * controller environment it reads. It also holds the static cleaning of cache folders. make
 * constructs a container, sweeps leftover partial files from its staging folder and then
 * subscribes it to notifications. Changes to the media base recompute the download base and forget
 * recorded outcomes. Cleaning notifications empty the in-memory caches.
 */
#include "media/container/MediaContainer.h"

#include <mutex>
#include <system_error>

#include "base/Log.h"
#include "base/RandomIdentifier.h"
#include "media/container/CacheName.h"
#include "media/container/FreeSpacePurge.h"
#include "media/container/MediaPaths.h"
#include "media/container/PartialFiles.h"

namespace tolvane::media {
namespace fs = std::filesystem;
using model::MediaCachePolicy;
using model::MediaName;

namespace {

// A process-wide reader guarded by this mutex serves every container whose options give no
// environment of its own.
std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}

MediaContainer::EnvironmentReader& sharedEnvironmentReader() {
    static MediaContainer::EnvironmentReader reader;
    return reader;
}

}  // namespace

// A persistent container uses the fixed shared folder. Any other container gets "Media-" plus a
// random identifier of 7 characters, a folder of its own that cleanCaches later removes because of
// the prefix.
MediaContainer::MediaContainer(MediaCachePolicy policy, Options options)
    : policy_(policy),
      options_(std::move(options)),
      cachesFolder_(options_.cachesFolder.empty() ? applicationCachesFolder()
                                                  : options_.cachesFolder),
      staging_(cachesFolder_ / (policy == MediaCachePolicy::persistent
                                    ? std::string(kPersistentCacheFolderName)
                                    : "Media-" + base::randomIdentifier(7))),
      center_(options_.center ? *options_.center : base::NotificationCenter::defaultCenter()),
      imageMediaCache_(options_.imageCacheBytes) {}

MediaContainer::~MediaContainer() = default;

// The constructor is private because observe needs weak_from_this, which is empty until a
// shared_ptr owns the object.
std::shared_ptr<MediaContainer> MediaContainer::make(MediaCachePolicy policy, Options options) {
    std::shared_ptr<MediaContainer> container(new MediaContainer(policy, std::move(options)));
    // Partial files of downloads and copies that a kill cut short would otherwise stay for
    // good; the first container of a folder is made before any transfer into it starts.
    sweepLeftoverPartialFilesOnce(container->staging_);
    container->observe();
    return container;
}

void MediaContainer::observe() {
    // The observers capture a weak pointer so that they never keep the container alive; a
    // notification after destruction does nothing.
    std::weak_ptr<MediaContainer> weak = weak_from_this();
    auto recompute = [weak](const base::Notification&) {
        if (auto self = weak.lock()) {
            self->updateRemoteMediaBaseURL();
        }
    };
    remoteMediaBaseObserver_ =
        center_.observe(std::string(kPlaybackMediaBaseDidChange), nullptr, recompute);
    remoteQuorlinSourceObserver_ =
        center_.observe(std::string(kPlaybackQuorlinSourceDidChange), nullptr, recompute);
    // The base is computed once here so that it is known before any change is posted.
    updateRemoteMediaBaseURL();

    auto clear = [weak](const base::Notification&) {
        if (auto self = weak.lock()) {
            self->clearMemoryCaches();
        }
    };
    stagingAreaWillCleanObserver_ =
        center_.observe(std::string(model::kMediaContainerWillCleanStagingArea), nullptr, clear);
    stagingAreaDidCleanObserver_ =
        center_.observe(std::string(model::kMediaContainerDidCleanStagingArea), nullptr, clear);
}

const std::shared_ptr<MediaContainer>& MediaContainer::shared() {
    // The heap-held pointer is never deleted, so the shared container outlives static destruction
    // at exit.
    static const auto* container =
        new std::shared_ptr<MediaContainer>(make(MediaCachePolicy::persistent));
    return *container;
}

void MediaContainer::setEnvironmentReader(EnvironmentReader reader) {
    std::lock_guard lock(environmentMutex());
    sharedEnvironmentReader() = std::move(reader);
}

// A container's own environment option takes precedence over the process-wide reader.
DownloadEnvironment MediaContainer::environment() const {
    if (options_.environment) {
        return options_.environment();
    }
    // The reader is copied under the lock and called outside it. A slow reader then holds no lock,
    // and a replacement installed meanwhile does not affect the call already running.
    EnvironmentReader reader;
    {
        std::lock_guard lock(environmentMutex());
        reader = sharedEnvironmentReader();
    }
    return reader ? reader() : DownloadEnvironment{};
}

std::shared_ptr<model::MediaContainerServices> MediaContainer::makeContainer(
    MediaCachePolicy policy) const {
    // A container made from here shares this one's options: the same caches folder, centre,
    // environment and cache size.
    return make(policy, options_);
}

void MediaContainer::cancelDownloadTask() {
    if (downloadTask_) {
        downloadTask_->cancel();
        downloadTask_.reset();
    }
}

void MediaContainer::updateRemoteMediaBaseURL() {
    auto updated = media::remoteMediaBaseURL(environment());
    const auto text = [](const std::optional<UrlText>& url) {
        return url ? std::optional<std::string>(url->text()) : std::nullopt;
    };
    // Comparison is on the text, so a recompute that yields the same base keeps the recorded
    // outcomes.
    const bool changed = text(updated) != text(remoteMediaBaseURL_);
    remoteMediaBaseURL_ = std::move(updated);
    if (changed) {
        // Recorded outcomes are cleared because they were reached against the old base.
        downloadResults_.clear();
    }
}

std::optional<std::string> MediaContainer::remoteMediaBaseURL() const {
    if (!remoteMediaBaseURL_) {
        return std::nullopt;
    }
    return remoteMediaBaseURL_->text();
}

std::optional<std::string> MediaContainer::fileNameFor(const MediaName& name) const {
    // A name that parses as a URL with a scheme is stored under cacheName of that URL. Any other
    // name is used as the file name only when isSafeFileName accepts it.
    if (auto url = UrlText::parse(name.rawValue); url && url->hasScheme()) {
        return cacheName(*url);
    }
    if (!isSafeFileName(name.rawValue)) {
        return std::nullopt;
    }
    return name.rawValue;
}

std::optional<fs::path> MediaContainer::resolvedFile(const MediaName& name) const {
    const auto fileName = fileNameFor(name);
    if (!fileName) {
        return std::nullopt;
    }
    return childPath(staging_, *fileName);
}

fs::path MediaContainer::fileURL(const MediaName& name) const {
    return resolvedFile(name).value_or(fs::path());
}

std::optional<std::string> MediaContainer::createStagingDirectoryIfNeeded() {
    std::error_code ec;
    fs::create_directories(staging_, ec);
    if (ec) {
        return ec.message();
    }
    // This second check reports a path that exists but is not a folder.
    if (!fs::is_directory(staging_, ec)) {
        return std::string("not a folder: ") + staging_.string();
    }
    return std::nullopt;
}

void MediaContainer::clearMemoryCaches() {
    imageMediaCache_.removeAll();
    imageMediaWeakCache_.removeAll(false);
    if (imageMediaQueue_) {
        imageMediaQueue_->cancelAll();
    }
    // Waiting image completions are dropped without being called.
    imageMediaInProgress_.clear();
    imageMediaFailed_.clear();
    thumbnailFailed_.clear();
    cancelDownloadTask();
    downloadResults_.clear();
}

const void* MediaContainer::notificationSender() {
    return base::typeSender<MediaContainer>();
}

void MediaContainer::cleanCaches(bool notify, bool includingPersistent) {
    cleanCaches(applicationCachesFolder(), notify, includingPersistent, VolumeFreeSpace::shared(),
                base::NotificationCenter::defaultCenter());
}

void MediaContainer::cleanCaches(const fs::path& cachesFolder, bool notify,
                                 bool includingPersistent, FreeSpaceProvider& space,
                                 base::NotificationCenter& center) {
    if (notify) {
        center.post(model::kMediaContainerWillCleanStagingArea, notificationSender());
    }
    // Paths are collected first and removed afterwards, so the folder is never changed while it is
    // being iterated.
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(cachesFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("Media-")) {
            continue;
        }
        // The persistent folder's name also starts with "Media-", so only this check spares it.
        if (!includingPersistent && name == kPersistentCacheFolderName) {
            continue;
        }
        doomed.push_back(it->path());
    }
    for (const fs::path& item : doomed) {
        // A failed removal is logged, and cleaning goes on with the next item.
        if (const std::error_code failed = removeItem(item)) {
            base::logError(base::Topic::mediaContainer,
                           "Failed deleting " + item.filename().string() + ":", failed.message());
        }
    }
    // The persistent folder is purged for free space only when it was kept; otherwise it has just
    // been removed.
    if (!includingPersistent) {
        makeFreeSpace(cachesFolder / std::string(kPersistentCacheFolderName), space);
    }
    if (notify) {
        center.post(model::kMediaContainerDidCleanStagingArea, notificationSender());
    }
}

}  // namespace tolvane::media
