#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/NotificationCenter.h"
#include "playback/FrameSourceCompositing.h"
#include "playback/FrameSourceLayer.h"

namespace tolvane::model {
class Composition;
class Slide;
}  // namespace tolvane::model

namespace tolvane::playback {

inline constexpr std::string_view kCannotGoToForeignSlide =
    "Cannot go to a slide that does not belong to the played composition";

// Plays one show: its slides through a slide queue, under its overlay layers, and follows the
// show's slide and overlay lists as they change. Main thread.
class FrameSourceComposition : public FrameSourceCompositing,
                               public std::enable_shared_from_this<FrameSourceComposition> {
  public:
    // Made only through make(), which starts following the show once the source is shared.
    template <class Source = FrameSourceComposition>
    static std::shared_ptr<Source> make(std::shared_ptr<model::Composition> composition,
                                        const CanvasInfo& canvas,
                                        FrameSourceLayer::Services services) {
        auto source = std::shared_ptr<Source>(new Source(std::move(composition), canvas, services));
        source->didMake();
        return source;
    }

    const std::shared_ptr<model::Composition>& composition() const { return composition_; }

    // The slide queue takes the show's current slide list.
    virtual void slideListDidChange();
    // Shows `slide` from `position` (none: as the slide queue goes on). A slide of another
    // show is refused together with its position: it is logged and what plays goes on.
    virtual void goTo(const std::shared_ptr<model::Slide>& slide,
                      std::optional<double> position = std::nullopt);
    // Follows the show's overlay list, keeping the source of every layer still in it.
    virtual void updateOverlays();

  protected:
    FrameSourceComposition(std::shared_ptr<model::Composition> composition,
                           const CanvasInfo& canvas, FrameSourceLayer::Services services);

  private:
    void didMake();

    std::shared_ptr<model::Composition> composition_;
    FrameSourceLayer::Services services_;
    base::ScopedObserver slideObserver_;
    base::ScopedObserver slideListObserver_;
    base::ScopedObserver layerListObserver_;
};

}  // namespace tolvane::playback
