// Loading: from a medium's name to a local file, through the cache, a local copy or a download.
#include <system_error>

#include "base/Log.h"
#include "base/MainQueue.h"
#include "media/container/CacheName.h"
#include "media/container/LocalCopy.h"
#include "media/container/MediaContainer.h"
#include "media/container/MediaPaths.h"

namespace tolvane::media {
namespace fs = std::filesystem;
using model::LayerKind;
using model::MediaLoadError;
using model::MediaLoadResult;
using model::MediaName;
using model::MediaURL;

// Resolves a medium's name to a local file URL, a remote URL or a load error, and hands the answer
// to a report callback. `load` tries these in order: a recorded answer (only when downloads are
// off), a URL for layer kinds that need no file, an already resolved file, a local copy for
// `file:` sources, and finally a download. `finishDownload` ends the download path by moving the
// file into the staging folder. Most answers are recorded in `downloadResults_` under the raw
// name, and `downloadResult` and the no-download path read them back. `DownloadContext` carries
// everything the asynchronous path needs, including a shared pointer that keeps the container
// alive until the main queue has reported.
struct MediaContainer::DownloadContext {
    std::string source;
    std::string shown;  // the source as log lines show it
    std::shared_ptr<MediaContainer> container;
    MediaName name;
    Report report;
    fs::path destination;
    std::string cacheName;
};

// With a layer, the result goes to the layer's `didLoadMedia` together with the completion.
// Without one, this falls through to the plain overload.
std::shared_ptr<DownloadProgress> MediaContainer::loadMedia(
    const MediaName& name, LayerKind kind, bool allowDownload, const DownloadSettings& settings,
    const std::shared_ptr<model::Layer>& layer, LoadCompletion completion) {
    if (!layer) {
        return loadMedia(name, kind, allowDownload, settings, std::move(completion));
    }
    return load(name, kind, allowDownload, settings,
                [layer, completion = std::move(completion)](const MediaLoadResult& result) {
                    layer->didLoadMedia(result, completion);
                });
}

// Wraps the completion so that a null completion is skipped instead of called.
std::shared_ptr<DownloadProgress> MediaContainer::loadMedia(const MediaName& name, LayerKind kind,
                                                            bool allowDownload,
                                                            const DownloadSettings& settings,
                                                            LoadCompletion completion) {
    return load(name, kind, allowDownload, settings,
                [completion = std::move(completion)](const MediaLoadResult& result) {
                    if (completion) {
                        completion(result);
                    }
                });
}

// Runs synchronously: with downloads disabled, every path in `load` calls the report before it
// returns, so `found` is set by the time it is read. A URL with empty text, such as the one given
// for an unparsable name, counts as nothing found.
std::optional<MediaURL> MediaContainer::loadMediaForCheck(const MediaName& name, LayerKind kind) {
    std::optional<MediaURL> found;
    load(name, kind, false, DownloadSettings{}, [&found](const MediaLoadResult& result) {
        if (const auto* url = std::get_if<MediaURL>(&result); url && !url->text.empty()) {
            found = *url;
        }
    });
    return found;
}

// For a name with no recorded answer, the first call returns none even when the check finds a URL.
// The URL is recorded, so the next call returns it.
std::optional<MediaLoadResult> MediaContainer::downloadResult(const MediaName& name,
                                                              LayerKind kind) {
    if (const auto it = downloadResults_.find(name.rawValue); it != downloadResults_.end()) {
        return it->second;
    }
    if (auto url = loadMediaForCheck(name, kind)) {
        record(name, *url);
    }
    return std::nullopt;
}

void MediaContainer::record(const MediaName& name, const MediaLoadResult& result) {
    downloadResults_.insert_or_assign(name.rawValue, result);
}

void MediaContainer::removeFromFailedSets(const MediaName& name) {
    imageMediaFailed_.erase(name);
    thumbnailFailed_.erase(name);
}

std::shared_ptr<DownloadProgress> MediaContainer::load(const MediaName& name, LayerKind kind,
                                                       bool allowDownload,
                                                       const DownloadSettings& settings,
                                                       const Report& report) {
    // Records the result only when `keep` is set, reports it, and returns no progress, because
    // nothing is left in flight.
    const auto answer = [&](const MediaLoadResult& result, bool keep) {
        if (keep) {
            record(name, result);
        }
        report(result);
        return std::shared_ptr<DownloadProgress>();
    };

    // A recorded answer is reused only when downloads are off. With downloads allowed, even a
    // recorded failure is tried again.
    if (!allowDownload) {
        if (const auto it = downloadResults_.find(name.rawValue); it != downloadResults_.end()) {
            const MediaLoadResult recorded = it->second;
            return answer(recorded, false);
        }
    }

    // Layer kinds other than video and image files need no local file. A parsable name is answered
    // as a remote URL, while text with a space, for example, fails parsing and gets an empty
    // `MediaURL`.
    if (kind != LayerKind::videoFile && kind != LayerKind::imageFile) {
        const bool parses = UrlText::parse(name.rawValue).has_value();
        return answer(parses ? MediaURL::forRemote(name.rawValue) : MediaURL{}, true);
    }

    // A file that already exists clears the name's failure marks, so a medium that failed earlier
    // is no longer treated as failed.
    if (const auto file = resolvedFile(name)) {
        std::error_code ec;
        if (fs::exists(*file, ec)) {
            removeFromFailedSets(name);
            return answer(MediaURL::forFile(*file), true);
        }
    }

    std::optional<UrlText> source;
    std::string cache;
    // A name with a scheme is its own source, and its cache name is derived from the URL. A bare
    // name needs the remote base URL.
    if (auto url = UrlText::parse(name.rawValue); url && url->hasScheme()) {
        cache = cacheName(*url);
        source = std::move(url);
    } else {
        // A name from the controller is one file name; anything that could leave the staging
        // folder is not a medium.
        if (!remoteMediaBaseURL_ || !isSafeFileName(name.rawValue)) {
            return answer(MediaLoadError::noURL(), true);
        }
        source = remoteMediaBaseURL_->appendingPathComponent(name.rawValue);
        cache = name.rawValue;
    }

    // Not recorded, so the recorded answers come only from real attempts.
    if (!allowDownload) {
        return answer(MediaLoadError::downloadDisabled(), false);
    }

    if (auto error = createStagingDirectoryIfNeeded()) {
        return answer(MediaLoadError::failedPrepartion(std::move(error)), true);
    }
    // The cache name can still be refused here, for example `..` from a URL whose cache name would
    // leave the staging folder.
    const auto destination = childPath(staging_, cache);
    if (!destination) {
        return answer(MediaLoadError::noURL(), true);
    }

    const std::string sourceText = source->absoluteString();
    const std::string shown = source->displayText();
    // File URLs are copied locally instead of going to the download client.
    if (source->isFile()) {
        std::optional<std::string> failure;
        // The path is percent-decoded first, so `/a%20b.jpg` is read from `/a b.jpg`.
        const std::string path = percentDecode(source->path);
        // Only an empty host or `localhost` counts as this machine.
        if (!source->host.empty() && source->host != "localhost") {
            failure = "the file is on another host";
        } else {
            failure = copyRegularFile(path, *destination);
        }
        if (!failure) {
            // The failure marks are cleared under the cache name, not under the requested name.
            removeFromFailedSets(MediaName(cache));
            return answer(MediaURL::forFile(*destination), true);
        }
        base::trace("Unable to copy local file " + shown + ": " + *failure + ".");
        // The download client speaks only HTTP; it would bury why the file could not be had
        // ("No such file or directory") under an unsupported URL.
        return answer(MediaLoadError::failedDownload(std::move(failure)), true);
    }

    // `shared_from_this` requires the container to be owned by a `shared_ptr`. The context holds
    // that reference until the main queue has reported.
    return startDownload(
        DownloadContext{sourceText, shown, shared_from_this(), name, report, *destination, cache},
        settings);
}

std::shared_ptr<DownloadProgress> MediaContainer::startDownload(DownloadContext context,
                                                                const DownloadSettings& settings) {
    base::trace("loading: " + context.shown);
    // The allowance comes from the options hook when one is set, and otherwise is random. It is
    // added to the transfer timeout, for example 30 s plus 2.5 s gives an idle timeout of 32.5 s.
    const double allowance =
        options_.extraTimeout ? options_.extraTimeout() : randomTimeoutAllowance();
    DownloadRequest request;
    request.url = context.source;
    request.idleTimeout = settings.transferTimeout + allowance;
    // The client writes its temporary file inside the staging folder, so the final rename moves
    // the file within that one folder.
    request.temporaryFolder = staging_;
    // Moved into shared ownership so that the callback, not this frame, owns the context.
    auto shared = std::make_shared<DownloadContext>(std::move(context));
    auto task = client_.start(request, [shared](const DownloadOutcome& outcome) mutable {
        finishDownload(std::move(shared), outcome);
    });
    // Only the latest task is held, and each new download replaces it.
    downloadTask_ = task;
    return task->progress();
}

// On the client's callback queue: the file is moved into place here, everything else is
// handed to the main queue, which also receives the last reference to the context so that the
// layer and the completion are released on the main thread.
void MediaContainer::finishDownload(std::shared_ptr<DownloadContext> context,
                                    const DownloadOutcome& outcome) {
    std::optional<MediaLoadResult> result;
    std::optional<std::string> moveFailure;
    const std::string destination = context->destination.string();

    // Anything other than a file with status exactly 200 is a failure. Statuses such as 206 or 304
    // also fail.
    if (!outcome.file || !outcome.httpStatus || *outcome.httpStatus != 200) {
        base::trace("Unable to download " + context->shown + ": " + outcome.error.value_or("nil") +
                    ".");
        // A reply other than 200 is no transfer error, but it is why the medium is missing.
        std::optional<std::string> reason = outcome.error;
        // A 404 with no transfer error, for example, becomes "HTTP status 404".
        if (!reason && outcome.httpStatus) {
            reason = "HTTP status " + std::to_string(*outcome.httpStatus);
        }
        result = MediaLoadError::failedDownload(std::move(reason));
    } else {
        base::trace("moving to " + destination);
        std::error_code moveError;
        fs::rename(*outcome.file, context->destination, moveError);
        std::error_code ec;
        if (!moveError) {
            result = MediaURL::forFile(context->destination);
        } else if (fs::exists(context->destination, ec)) {
            base::trace("Downloaded file is already present at " + context->shown + ": " +
                        destination);
            result = MediaURL::forFile(context->destination);
        } else {
            base::trace("Unable to copy downloaded item at " + context->shown + ": " +
                        moveError.message());
            // The result is left empty here, and the main queue decides it after checking once
            // more whether the file exists.
            moveFailure = moveError.message();
        }
    }

    // The context is moved into the posted task, so the last reference to it is dropped on the
    // main queue.
    base::MainQueue::shared().post([context = std::move(context), result, moveFailure]() mutable {
        if (!result) {
            // The file may have arrived by another road in the meantime.
            std::error_code ec;
            result = fs::exists(context->destination, ec)
                         ? MediaLoadResult(MediaURL::forFile(context->destination))
                         : MediaLoadResult(MediaLoadError::failedCopy(moveFailure));
        }
        MediaContainer& container = *context->container;
        if (std::holds_alternative<MediaURL>(*result)) {
            // Success clears the failure marks under the cache name, matching the local-copy path.
            container.removeFromFailedSets(MediaName(context->cacheName));
        }
        // Recorded under the requested name, which is the key later lookups use.
        container.record(context->name, *result);
        context->report(*result);
        // Reset explicitly so the context's container, report and captured layer are released
        // here, on the main thread.
        context.reset();
    });
}

}  // namespace tolvane::media
