#pragma once

#include <cstdint>
#include <functional>

#include "app/options/OrientationToggles.h"
#include "app/views/DarkViewController.h"
#include "model/SettingEnums.h"

class QComboBox;
class QLabel;
class QObject;

namespace tolvane::base {
class UserDefaults;
}

namespace tolvane::app {

class PlayerScreenOptions;
class ToggleButton;

// The screen options: loop, mute, mirroring, quarter turns and fill mode of the player, set by
// hand. Every value lives in two places: the live player, which reading prefers, and a "local"
// default that the next medium chosen on the player starts with, which writing always
// updates. While a controller drives the player the controls are disabled and a notice says
// so. The controls are refreshed each time the panel is about to be shown and after each of
// its own changes. Main thread only.
class PlaybackScreenOptionsViewController : public DarkViewController {
  public:
    struct Options {
        // The player acted on; empty, or answering nullptr: none.
        std::function<PlayerScreenOptions*()> player;
        // Whether a controller drives the player now; empty: never.
        std::function<bool()> isRemoteControlled;
        base::UserDefaults* defaults = nullptr;  // nullptr: the standard defaults
    };

    explicit PlaybackScreenOptionsViewController(Options options, QWidget* parent = nullptr);

    void viewWillAppear(bool animated) override;

    void updateControls();
    bool proximityBlackout() const;
    void setProximityBlackout(bool on);
    bool loop() const;
    void setLoop(bool on);
    bool mute() const;
    void setMute(bool on);
    // OrientationOptions bits.
    std::int64_t orientation() const;
    void setOrientation(std::int64_t options);
    void changeFillMode(QObject* sender);
    model::FillMode fillMode() const;
    void setFillMode(model::FillMode mode);

    void toggleLoop();
    void toggleMute();
    void toggleProximityBlackout();
    void toggleOrientation(OrientationToggle toggle);

    ToggleButton* loopButton = nullptr;
    QLabel* loopLabel = nullptr;
    ToggleButton* muteButton = nullptr;
    QLabel* muteLabel = nullptr;
    ToggleButton* horizontalMirrorButton = nullptr;
    ToggleButton* verticalMirrorButton = nullptr;
    ToggleButton* rotateRightButton = nullptr;
    ToggleButton* rotateLeftButton = nullptr;
    QComboBox* scalePopupMenu = nullptr;
    QWidget* proximityBlackoutSection = nullptr;
    ToggleButton* proximityBlackoutButton = nullptr;
    QWidget* remoteControlledNotice = nullptr;

  private:
    PlayerScreenOptions* player() const;
    bool remoteControlled() const;

    Options options_;
    base::UserDefaults& defaults_;
};

}  // namespace tolvane::app
