/*
 * Checks the free functions that turn a media browser choice into a slide and keep the list of
 * recent choices. slideForURL, slideForNDISource and slideForCaptureDevice each build a
 * SlideData_v1, and expectCommonFields holds the fields all three set alike. captureParams encodes
 * a capture device into the string that FrameSourceVideoCapture::Params::parse reads back.
 * addRecent, storedRecentStrings and recentsFromStored keep the recents and their stored form, in
 * which only URLs survive.
 */
#include <gtest/gtest.h>

#include "app/browser/CaptureRows.h"
#include "app/browser/ChosenSlide.h"
#include "app/browser/MediaRecents.h"
#include "playback/FrameSourceVideoCapture.h"

namespace tolvane::app {
namespace {

using model::LayerKind;

// Fields a slide gets the same way whichever builder made it; only kind, name and media identifier
// differ between them.
void expectCommonFields(const model::SlideData_v1& slide) {
    EXPECT_EQ(slide.identifier.size(), 7u);
    EXPECT_EQ(slide.trackID, std::nullopt);
    EXPECT_EQ(slide.scalingMode, "fit");
    EXPECT_TRUE(slide.loop);
    EXPECT_EQ(slide.proximityBlackout, std::nullopt);
    EXPECT_EQ(slide.inTimeTrim, std::nullopt);
    EXPECT_EQ(slide.outTimeTrim, std::nullopt);
    EXPECT_EQ(slide.keepStreamAlive, std::nullopt);
    // Always a kind the player knows, never a raw text it would read as blank.
    EXPECT_TRUE(slide.kind.projectedValue.isActual());
}

TEST(ChosenSlide, AURLIsClassifiedByItsLastExtensionAndNamedByItsLastComponent) {
    struct Case {
        const char* url;
        LayerKind kind;
        const char* name;
        const char* media;
    };
    // Only the text after the last dot counts as the extension, matched without regard to case:
    // "a.b.png" is an image named "a.b", and "list.M3U" is a stream. The query is ignored
    // ("PHOTO.JPG?x=1"). A missing or unknown extension falls back to videoFile. A trailing slash
    // names the slide after the folder, and a leading dot is not an extension, so ".hidden" keeps
    // its whole name. The name is percent-decoded, while the media identifier keeps the URL as
    // given.
    const Case cases[] = {
        {"http://host/live", LayerKind::videoFile, "live", "http://host/live"},
        {"http://host/show.m3u8", LayerKind::videoStream, "show", "http://host/show.m3u8"},
        {"http://host/list.M3U", LayerKind::videoStream, "list", "http://host/list.M3U"},
        {"https://host/a.b.png", LayerKind::imageFile, "a.b", "https://host/a.b.png"},
        {"https://host/PHOTO.JPG?x=1", LayerKind::imageFile, "PHOTO", "https://host/PHOTO.JPG?x=1"},
        {"http://host/clip.MOV", LayerKind::videoFile, "clip", "http://host/clip.MOV"},
        {"http://host/clip.mp4", LayerKind::videoFile, "clip", "http://host/clip.mp4"},
        {"http://host/data.unknownext", LayerKind::videoFile, "data",
         "http://host/data.unknownext"},
        {"http://host/folder/", LayerKind::videoFile, "folder", "http://host/folder/"},
        {"http://host/.hidden", LayerKind::videoFile, ".hidden", "http://host/.hidden"},
        {"rtsp://camera.local:554/stream", LayerKind::videoFile, "stream",
         "rtsp://camera.local:554/stream"},
        {"file:///tmp/my%20clip%20%231%20%C3%BC%25.gif", LayerKind::imageFile, "my clip #1 \u00FC%",
         "file:///tmp/my%20clip%20%231%20%C3%BC%25.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const model::SlideData_v1 slide = slideForURL(QUrl(QString::fromUtf8(c.url)));
        EXPECT_EQ(slide.kind.wrappedValue(), c.kind);
        EXPECT_EQ(slide.name, c.name);
        EXPECT_EQ(slide.mediaIdentifier, c.media);
        expectCommonFields(slide);
    }
}

TEST(ChosenSlide, LiveSourcesAreNamedAfterTheSourceOrDevice) {
    // An NDI source's name is both the slide name and the media identifier; a capture device keeps
    // its display name apart from its params string, which is stored as passed.
    const model::SlideData_v1 ndi = slideForNDISource("STUDIO (Camera 1)");
    EXPECT_EQ(ndi.kind.wrappedValue(), LayerKind::videoNDI);
    EXPECT_EQ(ndi.name, "STUDIO (Camera 1)");
    EXPECT_EQ(ndi.mediaIdentifier, "STUDIO (Camera 1)");
    expectCommonFields(ndi);

    const model::SlideData_v1 capture = slideForCaptureDevice("USB Camera", "X/usb-1");
    EXPECT_EQ(capture.kind.wrappedValue(), LayerKind::videoCapture);
    EXPECT_EQ(capture.name, "USB Camera");
    EXPECT_EQ(capture.mediaIdentifier, "X/usb-1");
    expectCommonFields(capture);

    // Every choice is a slide of its own.
    EXPECT_NE(slideForNDISource("A").identifier, slideForNDISource("A").identifier);
}

TEST(ChosenSlide, CaptureParamsNameTheDeviceSoTheCaptureSourceFindsItAgain) {
    using media::capture::CaptureDevice;
    using media::capture::DevicePosition;
    using Params = playback::FrameSourceVideoCapture::Params;
    // Built-in cameras are encoded by position alone, "F" or "B"; a device without an ID falls
    // back to a bare "X".
    EXPECT_EQ(captureParams(CaptureDevice{"id-f", "Front", "/dev/video0", DevicePosition::front}),
              "F");
    EXPECT_EQ(captureParams(CaptureDevice{"id-b", "Back", "/dev/video1", DevicePosition::back}),
              "B");
    EXPECT_EQ(captureParams(CaptureDevice{"", "Nameless", "/dev/video3", {}}), "X");

    // External devices get "X/" and then their ID in escaped form. Parsing that back must give the
    // same ID and the external type, even when the ID has slashes, spaces, '%', '?' or '#'.
    for (const std::string id : {"usb-0000:00:14.0-1", "pci/0000:03:00.0/video0", "a b%c/d?e#f"}) {
        const std::string params = captureParams(CaptureDevice{id, "External", "/dev/video2", {}});
        SCOPED_TRACE(params);
        EXPECT_EQ(params.rfind("X/", 0), 0u);
        const Params parsed = Params::parse(params);
        EXPECT_EQ(parsed.deviceType, playback::FrameSourceVideoCapture::DeviceType::external);
        EXPECT_EQ(parsed.deviceID, id);
    }
}

TEST(MediaRecents, KeepsTheFiveNewestDistinctChoicesNewestFirst) {
    using namespace explorer;
    std::vector<Row> recents;
    // After six adds the size is asserted at five while never exceeding kMaxRecents, so the cap is
    // five: "source 1" falls off and "source 6" leads.
    for (int i = 1; i <= 6; ++i) {
        addRecent(recents, RecentRow{NdiResource{"source " + std::to_string(i)}});
        EXPECT_LE(recents.size(), kMaxRecents);
    }
    ASSERT_EQ(recents.size(), 5u);
    EXPECT_EQ(recents.front(), Row(RecentRow{NdiResource{"source 6"}}));
    EXPECT_EQ(recents.back(), Row(RecentRow{NdiResource{"source 2"}}));

    // Choosing the third again moves it to the top.
    addRecent(recents, RecentRow{NdiResource{"source 4"}});
    // The order is now 4, 6, 5, 3, 2. The duplicate is moved from its old place rather than added
    // again, so the size stays at five.
    ASSERT_EQ(recents.size(), 5u);
    EXPECT_EQ(recents[0], Row(RecentRow{NdiResource{"source 4"}}));
    EXPECT_EQ(recents[1], Row(RecentRow{NdiResource{"source 6"}}));
    EXPECT_EQ(recents[2], Row(RecentRow{NdiResource{"source 5"}}));

    // A source and a device of the same name are different recents; equal URLs are one.
    addRecent(recents, RecentRow{CaptureResource{"source 4", "F"}});
    addRecent(recents, RecentRow{UrlResource{QUrl("http://host/a")}});
    // The second identical URL only brings the existing entry to the top, as recents[0] through
    // [2] show.
    addRecent(recents, RecentRow{UrlResource{QUrl("http://host/a")}});
    EXPECT_EQ(recents[0], Row(RecentRow{UrlResource{QUrl("http://host/a")}}));
    EXPECT_EQ(recents[1], Row(RecentRow{CaptureResource{"source 4", "F"}}));
    EXPECT_EQ(recents[2], Row(RecentRow{NdiResource{"source 4"}}));

    // Only the URLs are stored.
    EXPECT_EQ(storedRecentStrings(recents), std::vector<std::string>{"http://host/a"});
}

TEST(MediaRecents, StoredListsKeepOnlyTheURLs) {
    using namespace explorer;
    EXPECT_TRUE(recentsFromStored(std::nullopt).empty());
    // Stored strings are parsed one by one. Text that is not a URL, the empty string and a string
    // ending in an embedded NUL are all dropped, and a missing list loads as an empty one.
    const std::vector<Row> loaded = recentsFromStored(std::vector<std::string>{
        "http://host/one", "not a url", "", std::string("http://host/\0x", 13), "rtsp://cam/two"});
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], Row(RecentRow{UrlResource{QUrl("http://host/one")}}));
    EXPECT_EQ(loaded[1], Row(RecentRow{UrlResource{QUrl("rtsp://cam/two")}}));
}

}  // namespace
}  // namespace tolvane::app
