#pragma once

#include <optional>
#include <string>

namespace tolvane::model {

// Why a medium could not be made available. The first three cases and a medium that is at hand
// but cannot be decoded may carry the text of the underlying failure, which becomes the
// failure reason.
struct MediaLoadError {
    enum class Case {
        failedPrepartion,
        failedDownload,
        failedCopy,
        noURL,
        downloadDisabled,
        failedDecode,
        // A live input whose runtime the machine does not have.
        ndiUnavailable,
    };

    Case kind = Case::failedPrepartion;
    std::optional<std::string> underlying;

    static MediaLoadError failedPrepartion(std::optional<std::string> underlying = {}) {
        return {Case::failedPrepartion, std::move(underlying)};
    }
    static MediaLoadError failedDownload(std::optional<std::string> underlying = {}) {
        return {Case::failedDownload, std::move(underlying)};
    }
    static MediaLoadError failedCopy(std::optional<std::string> underlying = {}) {
        return {Case::failedCopy, std::move(underlying)};
    }
    static MediaLoadError noURL() { return {Case::noURL, std::nullopt}; }
    static MediaLoadError downloadDisabled() { return {Case::downloadDisabled, std::nullopt}; }
    static MediaLoadError failedDecode(std::optional<std::string> underlying = {}) {
        return {Case::failedDecode, std::move(underlying)};
    }
    static MediaLoadError ndiUnavailable() { return {Case::ndiUnavailable, std::nullopt}; }

    // The user-visible text.
    std::string errorDescription() const;
    // The underlying failure's text, for the cases that can carry one.
    std::optional<std::string> failureReason() const;

    friend bool operator==(const MediaLoadError&, const MediaLoadError&) = default;
};

}  // namespace tolvane::model
