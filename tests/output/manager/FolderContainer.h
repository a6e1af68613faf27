#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/MainQueue.h"
#include "model/MediaServices.h"

namespace tolvane::output::testing {

// The media of a test folder: a medium is at hand once its file exists there. Still images
// never decode (the tree only needs their sources).
class FolderContainer final : public model::MediaContainerServices {
  public:
    explicit FolderContainer(std::filesystem::path folder) : folder_(std::move(folder)) {}

    model::MediaCachePolicy cachePolicy() const override {
        return model::MediaCachePolicy::persistent;
    }
    void cancelDownloadTask() override {}
    std::shared_ptr<model::MediaContainerServices> makeContainer(
        model::MediaCachePolicy) const override {
        return std::make_shared<FolderContainer>(folder_);
    }
    std::optional<model::MediaURL> loadMediaForCheck(const model::MediaName& name,
                                                     model::LayerKind) override {
        std::error_code ec;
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
        if (name.rawValue.empty() || name.rawValue.find('/') != std::string::npos) {
            return folder_ / "not-a-medium";
        }
        return folder_ / name.rawValue;
    }
    void requestImageMedia(const model::MediaName&, ImageCompletion completion) override {
        base::MainQueue::shared().post([completion = std::move(completion)] { completion({}); });
    }

  private:
    std::filesystem::path folder_;
};

}  // namespace tolvane::output::testing
