#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/NotificationCenter.h"
#include "base/OperationQueue.h"
#include "media/container/DownloadClient.h"
#include "media/container/DownloadEnvironment.h"
#include "media/container/FreeSpace.h"
#include "media/container/ImageMedia.h"
#include "media/container/StrongImageCache.h"
#include "media/container/UrlText.h"
#include "media/container/WeakCache.h"
#include "model/Layer.h"
#include "model/MediaServices.h"

namespace tolvane::media {

// Posted by the playback environment when the media base or the controller's address changed;
// every container then computes its download base again.
inline constexpr std::string_view kPlaybackMediaBaseDidChange = "playbackMediaBaseDidChange";
inline constexpr std::string_view kPlaybackQuorlinSourceDidChange =
    "playbackQuorlinSourceDidChange";
// Posted after each still image decoded, with the container as object.
inline constexpr std::string_view kMediaContainerNewImageMediaAvailable =
    "mediaContainerNewImageMediaAvailable";

inline constexpr std::string_view kPersistentCacheFolderName = "Media-PersistentCache";

// How a container is set up; the defaults are the program's own.
struct MediaContainerOptions {
    // Where the cache folders live; empty: applicationCachesFolder().
    std::filesystem::path cachesFolder;
    // The controller's values; empty: the process-wide reader (setEnvironmentReader).
    std::function<DownloadEnvironment()> environment;
    // Seconds added to each download's time-out; empty: uniformly random in [0, 3].
    std::function<double()> extraTimeout;
    // Centre the container observes; nullptr: the default centre.
    base::NotificationCenter* center = nullptr;
    std::size_t imageCacheBytes = std::size_t{512} << 20;
};

// Owner of the media files of the compositions that use it: turns media names into local
// files (already cached, copied from a local file, downloaded from the controller's media base
// or from the URL the name gives), keeps decoded still images, and cleans and purges the
// cache folders. Main thread only, except where a function says otherwise.
class MediaContainer final : public model::MediaContainerServices,
                             public std::enable_shared_from_this<MediaContainer> {
  public:
    using LoadCompletion = std::function<void(const model::MediaLoadResult&)>;
    using EnvironmentReader = std::function<DownloadEnvironment()>;

    using Options = MediaContainerOptions;

    static std::shared_ptr<MediaContainer> make(model::MediaCachePolicy policy,
                                                Options options = {});
    ~MediaContainer() override;

    // The process-wide container with the persistent policy, made on first use.
    static const std::shared_ptr<MediaContainer>& shared();

    // Installs how containers without their own reader learn the controller's values (the
    // playback environment does this once).
    static void setEnvironmentReader(EnvironmentReader reader);

    // --- MediaContainerServices
    model::MediaCachePolicy cachePolicy() const override { return policy_; }
    void cancelDownloadTask() override;
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy policy) const override;
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName& name,
                                                     model::LayerKind kind) override;
    std::optional<model::MediaLoadResult> downloadResult(const model::MediaName& name,
                                                         model::LayerKind kind) override;
    // Empty for a name that cannot be a file of this container.
    std::filesystem::path fileURL(const model::MediaName& name) const override;
    void requestImageMedia(const model::MediaName& name, ImageCompletion completion) override;

    // Makes the medium a local file and reports the outcome exactly once: to the layer
    // (didLoadMedia, which passes it on to `completion`) or to the completion alone. Returns
    // the progress of the network download it started, or nullptr when it answered at once.
    std::shared_ptr<DownloadProgress> loadMedia(const model::MediaName& name, model::LayerKind kind,
                                                bool allowDownload,
                                                const DownloadSettings& settings,
                                                const std::shared_ptr<model::Layer>& layer,
                                                LoadCompletion completion);
    std::shared_ptr<DownloadProgress> loadMedia(const model::MediaName& name, model::LayerKind kind,
                                                bool allowDownload,
                                                const DownloadSettings& settings,
                                                LoadCompletion completion);

    // Returns the image at once when it is decoded already (the completion runs first).
    std::shared_ptr<ImageMedia> requestImage(const model::MediaName& name,
                                             ImageCompletion completion);

    // Empties the in-memory caches, stops queued decoding and the download, forgets recorded
    // outcomes. Waiting completions are dropped.
    void clearMemoryCaches();

    void updateRemoteMediaBaseURL();
    std::optional<std::string> remoteMediaBaseURL() const;

    const std::filesystem::path& stagingDirectoryURL() const { return staging_; }
    // Creates the staging folder; the text of the failure, or none.
    std::optional<std::string> createStagingDirectoryIfNeeded();

    // Removes every "Media-" folder or file of the caches folder (the persistent one only when
    // asked) and, when the persistent one stays, purges it for free space. With notify, posts
    // the will-clean and did-clean notifications around it (object: the MediaContainer type).
    static void cleanCaches(bool notify, bool includingPersistent);
    static void cleanCaches(const std::filesystem::path& cachesFolder, bool notify,
                            bool includingPersistent, FreeSpaceProvider& space,
                            base::NotificationCenter& center);
    // The sender of the cleaning notifications.
    static const void* notificationSender();

    // For tests and diagnostics.
    std::size_t recordedResultCount() const { return downloadResults_.size(); }
    std::size_t strongImageCount() const { return imageMediaCache_.count(); }
    std::size_t weakImageEntryCount() const { return imageMediaWeakCache_.entryCount(); }
    // Decodes queued or running.
    std::size_t pendingImageDecodes() const {
        return imageMediaQueue_ ? imageMediaQueue_->operationCount() : 0;
    }

  private:
    using Report = std::function<void(const model::MediaLoadResult&)>;
    struct DownloadContext;

    MediaContainer(model::MediaCachePolicy policy, Options options);
    void observe();

    std::shared_ptr<DownloadProgress> load(const model::MediaName& name, model::LayerKind kind,
                                           bool allowDownload, const DownloadSettings& settings,
                                           const Report& report);
    void record(const model::MediaName& name, const model::MediaLoadResult& result);
    void removeFromFailedSets(const model::MediaName& name);
    // The file name a medium is kept under; none when the name cannot be one.
    std::optional<std::string> fileNameFor(const model::MediaName& name) const;
    std::optional<std::filesystem::path> resolvedFile(const model::MediaName& name) const;
    std::shared_ptr<DownloadProgress> startDownload(DownloadContext context,
                                                    const DownloadSettings& settings);
    static void finishDownload(std::shared_ptr<DownloadContext> context,
                               const DownloadOutcome& outcome);
    void imageDecoded(const model::MediaName& name, std::shared_ptr<ImageMedia> media,
                      const ImageCompletion& completion);
    DownloadEnvironment environment() const;

    const model::MediaCachePolicy policy_;
    Options options_;
    std::filesystem::path cachesFolder_;
    std::filesystem::path staging_;
    base::NotificationCenter& center_;

    base::ScopedObserver stagingAreaWillCleanObserver_;
    base::ScopedObserver stagingAreaDidCleanObserver_;
    base::ScopedObserver remoteMediaBaseObserver_;
    base::ScopedObserver remoteQuorlinSourceObserver_;

    StrongImageCache imageMediaCache_;
    WeakCache<model::MediaName, ImageMedia> imageMediaWeakCache_;
    std::unique_ptr<base::OperationQueue> imageMediaQueue_;
    std::unordered_map<model::MediaName, std::vector<ImageCompletion>> imageMediaInProgress_;
    std::unordered_set<model::MediaName> imageMediaFailed_;
    std::unordered_set<model::MediaName> thumbnailFailed_;

    std::optional<UrlText> remoteMediaBaseURL_;
    DownloadClient client_;
    std::shared_ptr<DownloadTask> downloadTask_;
    std::unordered_map<std::string, model::MediaLoadResult> downloadResults_;
};

}  // namespace tolvane::media
