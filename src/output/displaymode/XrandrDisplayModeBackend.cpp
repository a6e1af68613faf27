/*
 * Implements the mode backend over Xlib and RandR. Each query fetches the current screen
 * resources, then finds the output whose name, or whose RandR 1.5 monitor's name, equals the
 * screen name. RandR mode records become ScreenMode values, with a refresh rate computed from the
 * mode timings. setMode checks that the mode belongs to the output, grows the root window when the
 * mode would overflow it, and sets the CRTC inside an error trap; it then shrinks the root back
 * once every CRTC fits the size recorded before the first growth. changeCount drains the RandR
 * events selected in the constructor, and identity reads the connector name and the EDID property.
 */
#include "output/displaymode/XrandrDisplayModeBackend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

namespace tolvane::output {

namespace {

// The state layer's interlace bit, set on each ScreenMode converted from an RR_Interlace mode.
constexpr std::uint32_t interlacedIoFlag = state::DisplayMode::interlacedFlag;

// These deleters let unique_ptr free each RandR reply with its matching Xrandr free function on
// every return path.
struct ResourcesDeleter {
    void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct OutputDeleter {
    void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
struct CrtcDeleter {
    void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
using Resources = std::unique_ptr<XRRScreenResources, ResourcesDeleter>;
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputDeleter>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, CrtcDeleter>;

// X errors are reported asynchronously, and the default handler ends the process. While a
// request that may fail is in flight, a handler of our own only notes that it failed.
class TrappedErrors {
  public:
    // XSync runs first so that errors from earlier requests reach the previous handler before ours
    // is installed. failed_ is then reset, so only requests made while this trap is alive count.
    explicit TrappedErrors(Display* display) : display_(display) {
        XSync(display_, False);
        failed_ = false;
        previous_ = XSetErrorHandler(&TrappedErrors::note);
    }
    // Restores the handler that was active when this trap was built.
    ~TrappedErrors() { XSetErrorHandler(previous_); }

    // Waits for the server's answers; true when none of them was an error.
    bool succeeded() {
        XSync(display_, False);
        return !failed_;
    }

  private:
    // Xlib calls the handler with no pointer back to this object, so the flag is static and all
    // traps share it.
    static int note(Display*, XErrorEvent*) {
        failed_ = true;
        return 0;
    }

    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
    static inline bool failed_ = false;
};

// Only the default screen's root is used, so every query addresses that single X screen.
Window rootOf(Display* display) {
    return RootWindow(display, DefaultScreen(display));
}

// The Current variant returns the server's known configuration without probing the outputs. A null
// reply becomes an empty pointer, which callers treat as no answer.
Resources resources(Display* display) {
    return Resources(XRRGetScreenResourcesCurrent(display, rootOf(display)));
}

// The output a RandR monitor of that name shows first; None when there is no such monitor or
// it shows none. Qt names a screen after its monitor, and a monitor someone defined (one half of
// a wide output, say) is named otherwise than its output.
RROutput firstOutputOfMonitor(Display* display, const ScreenName& screen) {
    // Monitors came with RandR 1.5; an older server would answer the request with an error.
    int major = 0;
    int minor = 0;
    // For example, a 1.4 server reports major 1 and minor 4, so this returns None without sending
    // the monitor request.
    if (!XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
        return None;
    }
    int count = 0;
    // True asks for active monitors only. The array is released with XRRFreeMonitors after the
    // loop.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, rootOf(display), True, &count);
    if (!monitors) {
        return None;
    }
    RROutput found = None;
    // Stops at the first monitor whose name matches and that lists an output. A matching monitor
    // with no outputs is passed over, and the search goes on.
    for (int i = 0; i < count && found == None; ++i) {
        // Each atom name is a separate allocation, freed right after the comparison.
        char* name = XGetAtomName(display, monitors[i].name);
        if (name) {
            if (screen == name && monitors[i].noutput > 0) {
                found = monitors[i].outputs[0];
            }
            XFree(name);
        }
    }
    XRRFreeMonitors(monitors);
    return found;
}

OutputInfo findOutput(Display* display, XRRScreenResources* res, const ScreenName& screen,
                      RROutput* outputId = nullptr) {
    // The name is compared using nameLen bytes. Each OutputInfo that does not match is freed as
    // the loop moves on.
    for (int i = 0; i < res->noutput; ++i) {
        OutputInfo info(XRRGetOutputInfo(display, res, res->outputs[i]));
        if (info && screen == std::string(info->name, static_cast<std::size_t>(info->nameLen))) {
            if (outputId) {
                *outputId = res->outputs[i];
            }
            return info;
        }
    }
    // The monitor lookup runs only when no output has the screen's name, so an output name wins
    // over a monitor of the same name.
    if (const RROutput monitorOutput = firstOutputOfMonitor(display, screen)) {
        if (OutputInfo info{XRRGetOutputInfo(display, res, monitorOutput)}) {
            if (outputId) {
                *outputId = monitorOutput;
            }
            return info;
        }
    }
    return nullptr;
}

// Linear search of the resources' mode table by id. It returns null for an unlisted id, which
// callers treat as skip or no answer.
const XRRModeInfo* findModeInfo(const XRRScreenResources* res, RRMode id) {
    for (int i = 0; i < res->nmode; ++i) {
        if (res->modes[i].id == id) {
            return &res->modes[i];
        }
    }
    return nullptr;
}

// The rate is dotClock / (hTotal * vTotal), with vTotal doubled for double scan and halved for
// interlace. For example, 148500000 / (2200 * 1125) gives 60 Hz, and the same timing interlaced
// gives 148500000 / (2200 * 562.5) = 120.
ScreenMode screenModeOf(const XRRModeInfo& info) {
    double verticalTotal = info.vTotal;
    if (info.modeFlags & RR_DoubleScan) {
        verticalTotal *= 2;
    }
    if (info.modeFlags & RR_Interlace) {
        verticalTotal /= 2;
    }
    ScreenMode result;
    result.id = info.id;
    result.mode.pixelWidth = info.width;
    result.mode.pixelHeight = info.height;
    // X modes carry no separate point size: one pixel is one point.
    result.mode.width = info.width;
    result.mode.height = info.height;
    // Servers without timings (virtual screens) give none; their rate reads as 0.
    result.mode.refreshRate = info.hTotal != 0 && verticalTotal != 0
                                  ? static_cast<double>(info.dotClock) /
                                        (static_cast<double>(info.hTotal) * verticalTotal)
                                  : 0.0;
    // Only interlacing is carried into ioFlags; double scan affects just the rate.
    result.mode.ioFlags = (info.modeFlags & RR_Interlace) ? interlacedIoFlag : 0;
    return result;
}

// Asked of the server: the connection's own idea of the screen size is only as fresh as the
// events it has read.
bool rootSize(Display* display, int& width, int& height) {
    Window rootReturn = None;
    int ignoredX = 0, ignoredY = 0;
    unsigned int rootWidth = 0, rootHeight = 0, ignoredBorder = 0, ignoredDepth = 0;
    if (!XGetGeometry(display, rootOf(display), &rootReturn, &ignoredX, &ignoredY, &rootWidth,
                      &rootHeight, &ignoredBorder, &ignoredDepth)) {
        return false;
    }
    width = static_cast<int>(rootWidth);
    height = static_cast<int>(rootHeight);
    return true;
}

// A CRTC turned a quarter turn shows the mode's width along the screen's height, so the fit check
// swaps the two.
bool isRotatedSideways(Rotation rotation) {
    return (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
}

}  // namespace

XrandrDisplayModeBackend::XrandrDisplayModeBackend(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display_) {
        return;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // A server without RandR, or with a version older than 1.2, lacks the CRTC and output requests
    // used here. The connection is then closed and the object stays disconnected.
    if (!XRRQueryExtension(display_, &eventBase, &errorBase) ||
        !XRRQueryVersion(display_, &major, &minor) || major < 1 || (major == 1 && minor < 2)) {
        XCloseDisplay(display_);
        display_ = nullptr;
        return;
    }
    // Kept so that changeCount can recognise RandR events by their offset from this base.
    eventBase_ = eventBase;
    // Without this selection the server sends no change events to this connection, and changeCount
    // would never see changes made by other clients.
    XRRSelectInput(display_, rootOf(display_),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

XrandrDisplayModeBackend::~XrandrDisplayModeBackend() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

std::vector<ScreenMode> XrandrDisplayModeBackend::modes(const ScreenName& screen) {
    std::vector<ScreenMode> result;
    if (!display_) {
        return result;
    }
    Resources res = resources(display_);
    if (!res) {
        return result;
    }
    OutputInfo output = findOutput(display_, res.get(), screen);
    if (!output) {
        return result;
    }
    // Modes keep the output's own order. An id missing from the resource table is skipped rather
    // than failing the whole list.
    for (int i = 0; i < output->nmode; ++i) {
        if (const XRRModeInfo* info = findModeInfo(res.get(), output->modes[i])) {
            result.push_back(screenModeOf(*info));
        }
    }
    return result;
}

std::optional<ScreenMode> XrandrDisplayModeBackend::currentMode(const ScreenName& screen) {
    if (!display_) {
        return std::nullopt;
    }
    Resources res = resources(display_);
    if (!res) {
        return std::nullopt;
    }
    OutputInfo output = findOutput(display_, res.get(), screen);
    // An output with no CRTC shows nothing, so it has no current mode.
    if (!output || output->crtc == None) {
        return std::nullopt;
    }
    CrtcInfo crtc(XRRGetCrtcInfo(display_, res.get(), output->crtc));
    // A CRTC whose mode is None is disabled.
    if (!crtc || crtc->mode == None) {
        return std::nullopt;
    }
    const XRRModeInfo* info = findModeInfo(res.get(), crtc->mode);
    if (!info) {
        return std::nullopt;
    }
    return screenModeOf(*info);
}

bool XrandrDisplayModeBackend::setMode(const ScreenName& screen, std::uint64_t modeId) {
    if (!display_) {
        return false;
    }
    Resources res = resources(display_);
    if (!res) {
        return false;
    }
    OutputInfo output = findOutput(display_, res.get(), screen);
    if (!output || output->crtc == None) {
        return false;
    }
    // Only ids the output itself lists are accepted, so an id from another output or from an older
    // list is refused before any change is sent.
    const auto mode = static_cast<RRMode>(modeId);
    if (std::find(output->modes, output->modes + output->nmode, mode) ==
        output->modes + output->nmode) {
        return false;
    }
    const XRRModeInfo* info = findModeInfo(res.get(), mode);
    CrtcInfo crtc(XRRGetCrtcInfo(display_, res.get(), output->crtc));
    if (!info || !crtc) {
        return false;
    }
    // The screen must hold the whole mode where the output sits; grow it when it does not.
    const bool sideways = isRotatedSideways(crtc->rotation);
    const int modeWidth = static_cast<int>(sideways ? info->height : info->width);
    const int modeHeight = static_cast<int>(sideways ? info->width : info->height);
    int screenWidth = 0;
    int screenHeight = 0;
    if (!rootSize(display_, screenWidth, screenHeight)) {
        return false;
    }
    // The connection's physical size follows the events it has read.
    changeCount();
    const int root = DefaultScreen(display_);
    // The needed size is the larger of the screen and the CRTC's far edge. For example, a CRTC at
    // x 1920 switching to a 2560-wide mode on a 3840-wide screen needs 1920 + 2560 = 4480, so the
    // screen grows.
    const int neededWidth = std::max(screenWidth, crtc->x + modeWidth);
    const int neededHeight = std::max(screenHeight, crtc->y + modeHeight);

    bool changed = false;
    {
        // The trap covers both the resize and the CRTC change, so an X error in either makes
        // `changed` false instead of ending the process.
        TrappedErrors errors(display_);
        if (neededWidth != screenWidth || neededHeight != screenHeight) {
            int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
            XRRGetScreenSizeRange(display_, rootOf(display_), &minWidth, &minHeight, &maxWidth,
                                  &maxHeight);
            if (neededWidth > maxWidth || neededHeight > maxHeight) {
                // Returning here still runs the trap's destructor, which restores the previous
                // handler.
                return false;
            }
            // Keep the pixel density; the connection's size and physical size go together.
            const int knownWidth = DisplayWidth(display_, root);
            const int knownHeight = DisplayHeight(display_, root);
            const int mmWidth = DisplayWidthMM(display_, root);
            const int mmHeight = DisplayHeightMM(display_, root);
            // Only the first growth records the original size. Later growths with no shrink in
            // between therefore still remember the size from before any of them.
            if (!growth_) {
                growth_ = Growth{screenWidth, screenHeight,
                                 knownWidth ? mmWidth * screenWidth / knownWidth : mmWidth,
                                 knownHeight ? mmHeight * screenHeight / knownHeight : mmHeight};
            }
            growth_->grownWidth = neededWidth;
            growth_->grownHeight = neededHeight;
            // Millimetres scale with the pixel size to keep the density. With 508 mm over 1920
            // known pixels and 3840 needed, the new width is 508 * 3840 / 1920 = 1016 mm. A known
            // size of zero leaves the millimetres as they are.
            XRRSetScreenSize(display_, rootOf(display_), neededWidth, neededHeight,
                             knownWidth ? mmWidth * neededWidth / knownWidth : mmWidth,
                             knownHeight ? mmHeight * neededHeight / knownHeight : mmHeight);
        }
        const Status status =
            XRRSetCrtcConfig(display_, res.get(), output->crtc, CurrentTime, crtc->x, crtc->y, mode,
                             crtc->rotation, crtc->outputs, crtc->noutput);
        // The change counts only when no X error arrived and the request reported success.
        changed = errors.succeeded() && status == RRSetConfigSuccess;
    }
    if (changed) {
        // After a successful change, a mode that fits again, such as the original mode put back,
        // lets the screen return to its earlier size.
        shrinkBackWhenItFits();
    }
    return changed;
}

void XrandrDisplayModeBackend::shrinkBackWhenItFits() {
    if (!growth_) {
        return;
    }
    Resources res = resources(display_);
    if (!res) {
        return;
    }
    int right = 0;
    int bottom = 0;
    // The right and bottom edges of every active CRTC bound the space the screen must keep.
    for (int i = 0; i < res->ncrtc; ++i) {
        CrtcInfo crtc(XRRGetCrtcInfo(display_, res.get(), res->crtcs[i]));
        if (crtc && crtc->mode != None) {
            right = std::max(right, crtc->x + static_cast<int>(crtc->width));
            bottom = std::max(bottom, crtc->y + static_cast<int>(crtc->height));
        }
    }
    // While any CRTC still reaches past the original size, the growth record stays so a later
    // change can try again.
    if (right > growth_->width || bottom > growth_->height) {
        return;
    }
    const Growth growth = *growth_;
    // The record is dropped before the size check. A screen that someone else resized is therefore
    // not shrunk, now or later.
    growth_.reset();
    int screenWidth = 0;
    int screenHeight = 0;
    // A root size other than the one this object grew it to means another client resized it, so
    // that size is left alone.
    if (!rootSize(display_, screenWidth, screenHeight) || screenWidth != growth.grownWidth ||
        screenHeight != growth.grownHeight) {
        return;
    }
    TrappedErrors errors(display_);
    XRRSetScreenSize(display_, rootOf(display_), growth.width, growth.height,
                     growth.widthMillimetres, growth.heightMillimetres);
    // Syncs while the trap is still installed, so an error from the resize is absorbed. The result
    // is not used.
    errors.succeeded();
}

std::uint64_t XrandrDisplayModeBackend::changeCount() {
    if (!display_) {
        return changes_;
    }
    // Only RandR's events are selected on this connection; reading them needs no round trip.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Keeps Xlib's cached screen size current for each event before the event is counted.
        XRRUpdateConfiguration(&event);
        // Each screen-change and RRNotify event adds one, so a single mode switch may raise the
        // count by more than one.
        if (event.type == eventBase_ + RRScreenChangeNotify ||
            event.type == eventBase_ + RRNotify) {
            ++changes_;
        }
    }
    return changes_;
}

std::vector<std::uint8_t> XrandrDisplayModeBackend::edid(const ScreenName& screen) {
    // Goes through identity, so a screen named after a monitor finds its EDID the same way it
    // finds its connector.
    return identity(screen).edid;
}

ScreenIdentity XrandrDisplayModeBackend::identity(const ScreenName& screen) {
    ScreenIdentity result;
    if (!display_) {
        return result;
    }
    Resources res = resources(display_);
    if (!res) {
        return result;
    }
    RROutput outputId = None;
    OutputInfo output = findOutput(display_, res.get(), screen, &outputId);
    if (!output) {
        return result;
    }
    result.connector.assign(output->name, static_cast<std::size_t>(output->nameLen));
    // Passing True means the atom is looked up but not created; a server that has no such atom has
    // no EDID to offer.
    const Atom edidAtom = XInternAtom(display_, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) {
        return result;
    }
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    Atom type = None;
    // The length argument 256 is in 32-bit units, so at most 1024 bytes are read, from offset 0
    // and without deleting the property.
    if (XRRGetOutputProperty(display_, outputId, edidAtom, 0, 256, False, False, AnyPropertyType,
                             &type, &format, &count, &remaining, &data) == Success &&
        data) {
        // Only an 8-bit INTEGER property is taken as EDID bytes. Any other type leaves the EDID
        // empty, while the connector stays set.
        if (type == XA_INTEGER && format == 8) {
            result.edid.assign(data, data + count);
        }
        XFree(data);
    }
    return result;
}

}  // namespace tolvane::output
