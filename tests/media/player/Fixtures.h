#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "media/player/DecodedFrame.h"

namespace tolvane::media::testing {

// Decode threads work at their own pace: waits until `predicate` holds, bounded by a count of
// turns, never by a clock. False when it never did.
template <class Predicate>
bool eventually(Predicate predicate) {
    for (int turn = 0; turn < 20000; ++turn) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// A medium made by ffmpeg with `arguments` (inputs and encoding, without the output) into the
// fixture folder under `name`, once; its path.
std::string generate(const std::string& name, const std::string& arguments);
// The same written to a pipe, as a live or streaming writer does: the muxer cannot seek back to
// fill in what it left open.
std::string generatePiped(const std::string& name, const std::string& arguments);
// `bytes` written into the fixture folder under `name`, once; its path.
std::string writeFixture(const std::string& name, const std::vector<char>& bytes);

// Generated clips (160x90, 30 fps, keyframe every 10 frames, B-frames): every frame shows its
// own index as eight black or white stripes (bit 0 at the left), with a 480 Hz stereo tone.
std::string counterClip1s();    // 30 frames, 1 s of tone
std::string counterClip3s();    // 90 frames
std::string counterClip6s();    // 180 frames
std::string counterClip12s();   // 360 frames
std::string rotatedClip();      // counterClip1s with a display matrix rotating by 90 degrees
std::string transportStream();  // counterClip1s as MPEG-TS (for the HTTP stream tests)
// counterClip1s with its index ahead of the media data, so it opens over HTTP without seeking
std::string progressiveClip();
std::string pqClip();  // a short clip tagged with the PQ transfer

// counter pictures as open-GOP H.264 (2.5 s, 75 frames): every tenth picture is an I picture
// that the B pictures shown just before it depend on.
std::string openGopClip();
// counterClip3s as MPEG-TS with a keyframe every 30 pictures exactly: a seek lands between
// keyframes.
std::string transportStreamLongGop();

// counterClip1s as WebM: VP9 pictures and the tone as Opus.
std::string opusWebmClip();

// 64x64 VP9 with alpha in WebM, 10 fps, 0.3 s: red, opaque on the left half, alpha 64 on the
// right.
std::string vp9AlphaClip();

// 160x96 H.264, interlaced top field first at 25 pictures a second (1 s): a white bar 8 pixels
// wide moves right by 3 pixels a field, starting at x = 3 x (field index).
std::string interlacedClip();

// 32x16, 10 fps, 0.3 s of 8-bit palette pictures: the left half 0x3366cc, the right 0xe0c020.
std::string paletteClip();

// 32x16, 10 fps, 0.3 s of 0x3366cc in layouts the renderers cannot read per pixel: raw RGB565
// in NUT, 32-bit float planar RGB (OpenEXR) in Matroska, and a raw RGGB Bayer mosaic in NUT.
std::string rgb565Clip();
// 32 x 16 at one bit per pixel ("monob" or "monow"): white over the left 8 columns, black after.
std::string oneBitClip(const std::string& layout);
std::string floatClip();
std::string bayerClip();

// Damaged and misleading files (made once, from the clips above).
// counterClip3s with AAC sound and its index first, so a cut keeps the index.
std::string faststartClip3s();
// faststartClip3s with 200 bytes of noise over one picture's packet and one sound packet.
std::string damagedClip3s();
// faststartClip3s cut off inside the packet of picture 60 (in file order).
std::string cutClip3s();
// counterClip6s as MP4 with AAC sound and its index first, as made for progressive download.
std::string faststartMp4Clip6s();
// Clips with tracks beside the pictures and the sound they play, which run on past them: made
// as ffmpeg makes them, every Matroska track with its own length stated (a tag), the index of
// every MP4 and MOV at its front.
// counterClip6s as Matroska with a second sound track, a 600 Hz tone, to 9 s.
std::string mkvWithSecondSoundTo9s();
// counterClip6s as Matroska with subtitles whose last line ends at 9 s.
std::string mkvWithSubtitlesTo9s();
// Both of the above in one Matroska file.
std::string mkvWithSoundAndSubtitlesTo9s();
// A copy of the Matroska `clip` whose tracks state no length of their own, as muxers that write
// none leave it: only the whole file's length is stated.
std::string withoutTrackLengths(const std::string& clip, const std::string& name);
// counterClip6s's pictures as Matroska with its sound, a 600 Hz tone, running on to 9 s.
std::string mkvWithLongerSound();
// faststartMp4Clip6s with a second AAC sound track to 9 s.
std::string mp4WithSecondSoundTo9s();
// counterClip6s's pictures as MOV with 4 s of sound and a second sound track to 9 s.
std::string movWithShortSoundAndSecondSoundTo9s();
// A copy of the MP4 or MOV `clip` (by the extension of `name`) with a timecode track: one
// sample that spans the whole clip.
std::string withTimecodeTrack(const std::string& clip, const std::string& name);
// The first `fraction` of `clip`'s bytes, as an interrupted copy leaves it.
std::string truncatedCopy(const std::string& clip, const std::string& name, double fraction);
// A copy of `clip` with `bytes` bytes of fixed noise written from `from` (a fraction of its
// size) on; bytes == 0 overwrites everything to the end.
std::string overwrittenCopy(const std::string& clip, const std::string& name, double from,
                            size_t bytes);
// counterClip6s with noise over the packets of the pictures shown from `from` to `to` seconds,
// all but the keyframes' (one in ten): that stretch plays on at three pictures a second, with
// the decoder refusing every other packet.
std::string keyframesOnlyBetween(double from, double to);
// A raw-video clip whose sample description claims a picture size of width x height.
std::string rawVideoClaiming(int width, int height);
// Five pictures 0.1 s apart, starting 9.3e9 s in, on a time base of 1,000,001 ns: their
// timestamps times the time base's numerator leave the range of 64-bit integers.
std::string hugeTimestampsClip();
std::string stillPictureNamedMp4();  // a PNG file with an .mp4 name

// The index a counter frame shows; -1 when the frame cannot be read.
int frameIndex(const DecodedFrame& frame);

// A one-connection-at-a-time HTTP server on 127.0.0.1 with an ephemeral port, serving one
// file. `live` leaves out Content-Length, so the stream has no known length.
class LoopbackHttpServer {
  public:
    // `silent` accepts connections and never answers.
    LoopbackHttpServer(std::string file, bool live, bool silent = false);
    ~LoopbackHttpServer();
    std::string url() const;

  private:
    void serve();
    std::string file_;
    bool live_;
    bool silent_;
    int listener_ = -1;
    uint16_t port_ = 0;
    struct Thread;
    Thread* thread_;
};

}  // namespace tolvane::media::testing
