/*
 * A MediaContainerServices over a folder on disk, where a medium name stands for the file of that
 * name in the folder. A check finds a medium only if its file exists, and downloads never produce
 * a result. Image requests decode the file on a later turn of the shared main queue, so a test
 * sees completions only after running that queue.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/MainQueue.h"
#include "media/container/StillImageDecoder.h"
#include "model/MediaServices.h"

namespace tolvane::output::testing {

// A PNG of one opaque red pixel.
inline constexpr std::string_view kTinyPicture{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01"
    "\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41"
    "\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00"
    "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70};

// The media of a test folder: a medium is at hand once its file exists there. Still images
// decode on a later turn of the main queue.
class FolderContainer final : public model::MediaContainerServices {
  public:
    explicit FolderContainer(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Always the persistent policy.
    model::MediaCachePolicy cachePolicy() const override {
        return model::MediaCachePolicy::persistent;
    }
    void cancelDownloadTask() override {}
    // Ignores the policy and makes another container over the same folder.
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy) const override {
        return std::make_shared<FolderContainer>(folder_);
    }
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName& name,
                                                     model::LayerKind) override {
        // The error_code form of exists returns false on a filesystem error instead of throwing.
        std::error_code ec;
        // Empty names and names containing '/' are never looked up.
        if (name.rawValue.empty() || name.rawValue.find('/') != std::string::npos ||
            !std::filesystem::exists(folder_ / name.rawValue, ec)) {
            return std::nullopt;
        }
        return model::MediaURL::forFile(folder_ / name.rawValue);
    }
    std::optional<model::MediaLoadResult> downloadResult(const model::MediaName&,
                                                         model::LayerKind) override {
        return std::nullopt;
    }
    std::filesystem::path fileURL(const model::MediaName& name) const override {
        // Those same names map to the fixed name not-a-medium inside the folder.
        if (name.rawValue.empty() || name.rawValue.find('/') != std::string::npos) {
            return folder_ / "not-a-medium";
        }
        return folder_ / name.rawValue;
    }
    void requestImageMedia(const model::MediaName& name, ImageCompletion completion) override {
        // The path is taken now. decodeStillImage and the completion run only when the queue
        // reaches the task, never inside this call.
        base::MainQueue::shared().post([file = fileURL(name), completion = std::move(completion)] {
            completion(media::decodeStillImage(file));
        });
    }

  private:
    std::filesystem::path folder_;
};

}  // namespace tolvane::output::testing
