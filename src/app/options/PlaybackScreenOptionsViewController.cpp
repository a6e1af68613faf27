/*
 * A panel that shows and edits the player's screen options. Each control's click runs a toggle,
 * which reads the current value and passes its inverse to a setter. The setter writes the live
 * player, if one is present, and the local default, then refreshes every control from what the
 * getters now read back. The getters prefer the live player and fall back to the stored defaults.
 */
#include "app/options/PlaybackScreenOptionsViewController.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/options/LocalSettings.h"
#include "app/options/PlayerScreenOptions.h"
#include "app/views/ToggleButton.h"
#include "base/UserDefaults.h"

namespace tolvane::app {

using model::OrientationOptions;

namespace {

ToggleButton* makeToggle(QWidget* parent, const QString& title) {
    auto* button = new ToggleButton(parent);
    button->setText(title);
    return button;
}

}  // namespace

// defaults_ is declared after options_, so options_ has already been moved in when the initializer
// reads options_.defaults.
PlaybackScreenOptionsViewController::PlaybackScreenOptionsViewController(Options options,
                                                                         QWidget* parent)
    : DarkViewController(parent),
      options_(std::move(options)),
      defaults_(options_.defaults ? *options_.defaults : base::UserDefaults::standard()) {
    setWindowTitle(QStringLiteral("Screen Options"));
    makePanelWindow(*this);

    remoteControlledNotice = new QLabel(
        QStringLiteral("This player is driven by a controller; its options are set there."), this);
    // The field is typed as a plain widget, so the cast is needed to reach the label's word
    // wrapping.
    static_cast<QLabel*>(remoteControlledNotice)->setWordWrap(true);

    loopButton = makeToggle(this, QStringLiteral("Loop"));
    loopLabel = new QLabel(QStringLiteral("Play the medium again when it ends."), this);
    muteButton = makeToggle(this, QStringLiteral("Mute"));
    muteLabel = new QLabel(QStringLiteral("Silence the sound of this screen."), this);

    horizontalMirrorButton = makeToggle(this, QStringLiteral("Mirror Horizontally"));
    verticalMirrorButton = makeToggle(this, QStringLiteral("Mirror Vertically"));
    rotateLeftButton = makeToggle(this, QStringLiteral("Rotate Left"));
    rotateRightButton = makeToggle(this, QStringLiteral("Rotate Right"));

    // Item index = fill mode raw value.
    scalePopupMenu = new QComboBox(this);
    scalePopupMenu->addItems(
        {QStringLiteral("Fit"), QStringLiteral("Fill"), QStringLiteral("Stretch")});

    // The proximity toggle sits in its own section, so that viewWillAppear can hide the whole row
    // at once.
    proximityBlackoutSection = new QWidget(this);
    proximityBlackoutButton =
        makeToggle(proximityBlackoutSection, QStringLiteral("Proximity Blackout"));
    auto* proximityLayout = new QHBoxLayout(proximityBlackoutSection);
    proximityLayout->setContentsMargins(0, 0, 0, 0);
    proximityLayout->addWidget(proximityBlackoutButton);

    // Every button routes through a toggle rather than using the button's own state, so a click
    // always inverts the value the player or the defaults hold.
    connect(loopButton, &QPushButton::clicked, this, [this] { toggleLoop(); });
    connect(muteButton, &QPushButton::clicked, this, [this] { toggleMute(); });
    connect(proximityBlackoutButton, &QPushButton::clicked, this,
            [this] { toggleProximityBlackout(); });
    connect(horizontalMirrorButton, &QPushButton::clicked, this,
            [this] { toggleOrientation(OrientationToggle::horizontalMirror); });
    connect(verticalMirrorButton, &QPushButton::clicked, this,
            [this] { toggleOrientation(OrientationToggle::verticalMirror); });
    connect(rotateLeftButton, &QPushButton::clicked, this,
            [this] { toggleOrientation(OrientationToggle::rotateLeft); });
    connect(rotateRightButton, &QPushButton::clicked, this,
            [this] { toggleOrientation(OrientationToggle::rotateRight); });
    // activated fires only on a user's choice, so the setCurrentIndex calls in updateControls do
    // not loop back into here.
    connect(scalePopupMenu, &QComboBox::activated, this,
            [this] { changeFillMode(scalePopupMenu); });

    auto* switches = new QGridLayout;
    switches->addWidget(loopButton, 0, 0);
    switches->addWidget(loopLabel, 0, 1);
    switches->addWidget(muteButton, 1, 0);
    switches->addWidget(muteLabel, 1, 1);
    auto* mirrors = new QHBoxLayout;
    mirrors->addWidget(horizontalMirrorButton);
    mirrors->addWidget(verticalMirrorButton);
    auto* rotations = new QHBoxLayout;
    rotations->addWidget(rotateLeftButton);
    rotations->addWidget(rotateRightButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(remoteControlledNotice);
    layout->addLayout(switches);
    layout->addLayout(mirrors);
    layout->addLayout(rotations);
    layout->addWidget(scalePopupMenu);
    layout->addWidget(proximityBlackoutSection);
    layout->addStretch(1);
}

// An empty callback and a callback answering nullptr both mean there is no player.
PlayerScreenOptions* PlaybackScreenOptionsViewController::player() const {
    return options_.player ? options_.player() : nullptr;
}

// Only a callback that is set and answers true counts as remote control.
bool PlaybackScreenOptionsViewController::remoteControlled() const {
    return options_.isRemoteControlled && options_.isRemoteControlled();
}

// Hiding happens after the refresh, so the proximity toggle still gets its state but its section
// never shows.
void PlaybackScreenOptionsViewController::viewWillAppear(bool animated) {
    DarkViewController::viewWillAppear(animated);
    updateControls();
    proximityBlackoutSection->setHidden(true);
}

// Controls are enabled only when there is a player and no controller drives it. Their states are
// still refreshed when they are disabled.
void PlaybackScreenOptionsViewController::updateControls() {
    const bool remote = remoteControlled();
    const bool enabled = player() != nullptr && !remote;
    for (QWidget* control : std::initializer_list<QWidget*>{
             loopButton, muteButton, horizontalMirrorButton, verticalMirrorButton,
             rotateRightButton, rotateLeftButton, scalePopupMenu, proximityBlackoutButton}) {
        control->setEnabled(enabled);
    }
    remoteControlledNotice->setHidden(!remote);

    loopButton->setOn(loop());
    muteButton->setOn(mute());
    const std::int64_t options = orientation();
    horizontalMirrorButton->setOn(options & OrientationOptions::horizontalMirrorBit);
    verticalMirrorButton->setOn(options & OrientationOptions::verticalMirrorBit);
    rotateLeftButton->setOn(options & OrientationOptions::rotateLeftBit);
    rotateRightButton->setOn(options & OrientationOptions::rotateRightBit);
    // Relies on the combo box items being added in fill mode raw value order.
    scalePopupMenu->setCurrentIndex(static_cast<int>(fillMode()));
    proximityBlackoutButton->setOn(proximityBlackout());
}

// Falls back to the stored default both when there is no player and when the player has no layer
// (an empty optional).
bool PlaybackScreenOptionsViewController::proximityBlackout() const {
    if (PlayerScreenOptions* live = player()) {
        if (const std::optional<bool> on = live->layerProximityBlackout()) {
            return *on;
        }
    }
    return defaults_.boolForKey(kLocalProximityBlackoutKey);
}

// This setter writes the default before the player; the others write the player first. Either way,
// both are written before the refresh.
void PlaybackScreenOptionsViewController::setProximityBlackout(bool on) {
    defaults_.set(std::string(kLocalProximityBlackoutKey), on);
    if (PlayerScreenOptions* live = player()) {
        live->setLayerProximityBlackout(on);
    }
    updateControls();
}

bool PlaybackScreenOptionsViewController::loop() const {
    if (PlayerScreenOptions* live = player()) {
        if (const std::optional<bool> loops = live->layerLoops()) {
            return *loops;
        }
    }
    return defaults_.boolForKey(kLocalLoopKey);
}

void PlaybackScreenOptionsViewController::setLoop(bool on) {
    if (PlayerScreenOptions* live = player()) {
        live->setLayerLoops(on);
    }
    defaults_.set(std::string(kLocalLoopKey), on);
    updateControls();
}

// The live mute is never empty, so the stored default is read only when there is no player.
bool PlaybackScreenOptionsViewController::mute() const {
    if (PlayerScreenOptions* live = player()) {
        return live->mute();
    }
    return defaults_.boolForKey(kLocalMuteKey);
}

void PlaybackScreenOptionsViewController::setMute(bool on) {
    if (PlayerScreenOptions* live = player()) {
        live->setMute(on);
    }
    defaults_.set(std::string(kLocalMuteKey), on);
    updateControls();
}

// The stored bits are always read. With a player, they are only shown if they still lead to the
// player's orientation; otherwise the canonical bits for that orientation are shown.
std::int64_t PlaybackScreenOptionsViewController::orientation() const {
    const std::int64_t stored = defaults_.integerForKey(kLocalOrientationKey);
    if (PlayerScreenOptions* live = player()) {
        return shownOrientationOptions(stored, live->orientation());
    }
    return stored;
}

// The player takes a single orientation, computed by applying the bits to an upright picture. The
// raw bits are stored so that the same combination can be shown again later.
void PlaybackScreenOptionsViewController::setOrientation(std::int64_t options) {
    if (PlayerScreenOptions* live = player()) {
        live->setOrientation(
            model::applying(model::ImageOrientation::up, OrientationOptions{options}));
    }
    defaults_.set(std::string(kLocalOrientationKey), options);
    updateControls();
}

// A sender other than the combo box, or an index matching neither fill nor stretch (such as -1
// when nothing is chosen), yields aspect fit.
void PlaybackScreenOptionsViewController::changeFillMode(QObject* sender) {
    model::FillMode mode = model::FillMode::aspectFit;
    if (sender == scalePopupMenu) {
        switch (scalePopupMenu->currentIndex()) {
            case static_cast<int>(model::FillMode::aspectFill):
                mode = model::FillMode::aspectFill;
                break;
            case static_cast<int>(model::FillMode::stretchFill):
                mode = model::FillMode::stretchFill;
                break;
            default:
                break;
        }
    }
    setFillMode(mode);
    updateControls();
}

model::FillMode PlaybackScreenOptionsViewController::fillMode() const {
    if (PlayerScreenOptions* live = player()) {
        return live->fillMode();
    }
    return storedLocalFillMode(defaults_);
}

void PlaybackScreenOptionsViewController::setFillMode(model::FillMode mode) {
    if (PlayerScreenOptions* live = player()) {
        live->setFillMode(mode);
    }
    // Stored as the raw enum value, which storedLocalFillMode maps back when there is no player.
    defaults_.set(std::string(kLocalResizingModeKey), static_cast<std::int64_t>(mode));
    updateControls();
}

// The current value comes from the same getter the controls show, so a click always inverts what
// is on screen.
void PlaybackScreenOptionsViewController::toggleLoop() {
    setLoop(!loop());
}

void PlaybackScreenOptionsViewController::toggleMute() {
    setMute(!mute());
}

void PlaybackScreenOptionsViewController::toggleProximityBlackout() {
    setProximityBlackout(!proximityBlackout());
}

// Example: with the shown bits holding only rotate right, pressing Rotate Left yields only rotate
// left. That set is applied to the player and then stored.
void PlaybackScreenOptionsViewController::toggleOrientation(OrientationToggle toggle) {
    setOrientation(toggled(orientation(), toggle));
}

}  // namespace tolvane::app
