#pragma once

#include <string_view>

namespace tolvane::model {

// Notifications of the show objects (default centre, sender = the object's
// notificationSender()). "stateDidChange" is in StateObject.h.
inline constexpr std::string_view kCompositionDataDidChange = "compositionDataDidChange";
inline constexpr std::string_view kCompositionContentDidChange = "compositionContentDidChange";
inline constexpr std::string_view kCompositionLayerListDidChange = "compositionLayerListDidChange";
inline constexpr std::string_view kCompositionSlideListDidChange = "compositionSlideListDidChange";
inline constexpr std::string_view kSlideLayerListDidChange = "slideLayerListDidChange";
inline constexpr std::string_view kLayerDataDidChange = "layerDataDidChange";
// A layer's medium is at hand but cannot be shown (sender: the layer); posted once for each
// new such failure, on the thread that found it.
inline constexpr std::string_view kLayerMediumCannotBeDecoded = "layerMediumCannotBeDecoded";

}  // namespace tolvane::model
