/*
 * Builds the media fixtures for the player tests on demand and caches them by name in
 * TOLVANE_MEDIA_FIXTURE_DIR. Most clips come from an ffmpeg command through generate. Damaged, cut
 * and patched copies are made by reading a generated clip's bytes, finding packets with ffprobe or
 * byte patterns, changing bytes, and saving through writeFixture. Both paths write a per-process
 * temporary file and rename it into place. frameIndex reads back the picture number that
 * counterArguments draws into each picture. LoopbackHttpServer serves one file over HTTP on the
 * loopback interface from its own thread.
 */
#include "media/player/Fixtures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane::media::testing {
namespace fs = std::filesystem;

namespace {

// Tests run as parallel processes: each makes its own temporary file and renames it into
// place, so a reader never sees half a clip. `output` is how ffmpeg is told where to write,
// given the temporary file's quoted path.
std::string generateTo(const std::string& name, const std::string& arguments,
                       const std::string& output) {
    // An existing target is returned as is, whatever arguments are passed now, so changing a
    // fixture's command needs a new name or a cleared directory.
    const fs::path dir = TOLVANE_MEDIA_FIXTURE_DIR;
    const fs::path target = dir / name;
    if (fs::exists(target)) {
        return target.string();
    }
    fs::create_directories(dir);
    // The temporary file is in the target's directory, so the rename stays on one filesystem and
    // swaps the whole file in at once.
    const fs::path temporary = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments +
                                " " + output + "'" + temporary.string() + "'";
    // A non-zero exit throws with the full command; the target is then never created.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("fixture generation failed: " + command);
    }
    fs::rename(temporary, target);
    return target.string();
}

}  // namespace

std::string generate(const std::string& name, const std::string& arguments) {
    return generateTo(name, arguments, "");
}

std::string generatePiped(const std::string& name, const std::string& arguments) {
    // ffmpeg writes to stdout and the shell redirects it into the quoted temporary path, for
    // formats that must be written as a stream.
    return generateTo(name, arguments, "pipe:1 > ");
}

namespace {

// Each picture shows its number N in binary: the width is split into 8 vertical bands, and band b
// is bright (235) when bit b of N is set, else dark (16). The video is 30 fps H.264 with a key
// picture every 10 and up to 2 B-pictures, so decoding order differs from display order. The sound
// is a 480 Hz stereo 16-bit PCM tone at 48 kHz.
std::string counterArguments(int seconds) {
    const std::string d = std::to_string(seconds);
    return "-f lavfi -i \"color=black:s=160x90:r=30:d=" + d +
           ",format=gray,geq=lum='if(bitand(N\\,pow(2\\,floor(X*8/"
           "W)))\\,235\\,16)',format=yuv420p\""
           " -f lavfi -i \"sine=frequency=480:sample_rate=48000:duration=" +
           d + "\" -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a pcm_s16le -ac 2";
}

}  // namespace

std::string counterClip1s() {
    return generate("counter1s.mov", counterArguments(1));
}
std::string counterClip3s() {
    return generate("counter3s.mov", counterArguments(3));
}
std::string counterClip6s() {
    return generate("counter6s.mov", counterArguments(6));
}
std::string counterClip12s() {
    return generate("counter12s.mov", counterArguments(12));
}

std::string rotatedClip() {
    // The rotate=270 tag on the copied stream is what makes the decoder test expect orientation 6.
    return generate("rotated.mov",
                    "-i '" + counterClip1s() + "' -c copy -metadata:s:v rotate=270 -f mov");
}

std::string transportStream() {
    return generate("counter.ts",
                    "-i '" + counterClip1s() + "' -c:v libx264 -g 10 -c:a aac -f mpegts");
}

std::string progressiveClip() {
    return generate("counter1s-progressive.mov",
                    "-i '" + counterClip1s() + "' -c copy -movflags +faststart -f mov");
}

std::string pqClip() {
    // Tags 10-bit video with the SMPTE 2084 transfer and BT.2020 primaries and matrix.
    return generate("pq.mov",
                    "-f lavfi -i color=gray:s=64x64:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p10le "
                    "-color_trc smpte2084 -color_primaries bt2020 -colorspace bt2020nc");
}

namespace {

std::vector<char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// Lets the byte-patched fixtures return early, before running ffprobe or reading their source
// clip.
std::optional<std::string> existingFixture(const std::string& name) {
    const fs::path target = fs::path(TOLVANE_MEDIA_FIXTURE_DIR) / name;
    return fs::exists(target) ? std::optional<std::string>(target.string()) : std::nullopt;
}

}  // namespace

std::string writeFixture(const std::string& name, const std::vector<char>& bytes) {
    const fs::path dir = TOLVANE_MEDIA_FIXTURE_DIR;
    const fs::path target = dir / name;
    if (fs::exists(target)) {
        return target.string();
    }
    fs::create_directories(dir);
    const fs::path temporary = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write fixture " + name);
        }
    }
    fs::rename(temporary, target);
    return target.string();
}

std::string faststartClip3s() {
    return generate("counter3s-aac.mov",
                    "-i '" + counterClip3s() + "' -c:v copy -c:a aac -movflags +faststart -f mov");
}

namespace {

// What ffprobe prints of the packets of one stream of a file (`entries`, in the output
// format `format`), a line each, in file order.
std::vector<std::string> packetLines(const std::string& path, int stream,
                                     const std::string& entries, const std::string& format) {
    // The path is put in single quotes for the shell.
    const std::string command = "ffprobe -v error -select_streams " + std::to_string(stream) +
                                " -show_entries packet=" + entries + " -of " + format + " '" +
                                path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::vector<std::string> lines;
    char line[256];
    // Each fgets result becomes one entry, newline included.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        lines.emplace_back(line);
    }
    ::pclose(pipe);
    return lines;
}

// Byte offsets of a stream's packets in the file, in file order.
std::vector<size_t> packetOffsets(const std::string& path, int stream) {
    // One line per packet, some with a trailing comma; side data adds empty lines.
    std::vector<size_t> offsets;
    for (const auto& line : packetLines(path, stream, "pos", "csv=p=0")) {
        // Only lines starting with a digit are offsets; empty lines and lines without a position
        // are skipped.
        if (line[0] >= '0' && line[0] <= '9') {
            offsets.push_back(static_cast<size_t>(std::strtoull(line.c_str(), nullptr, 10)));
        }
    }
    return offsets;
}

void addNoise(std::vector<char>& data, size_t first, size_t last) {
    // A fixed seed gives the same bytes in every run, so a cached fixture and a fresh one match.
    uint32_t noise = 2463534242u;  // xorshift: the same noise in every run
    // The range is clipped to the data, and first at or beyond last changes nothing.
    for (size_t i = first; i < std::min(last, data.size()); ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        data[i] = static_cast<char>(noise & 0xff);
    }
}

}  // namespace

std::string damagedClip3s() {
    if (const auto made = existingFixture("damaged-packets.mov")) {
        return *made;
    }
    const std::string clip = faststartClip3s();
    const auto video = packetOffsets(clip, 0);
    const auto audio = packetOffsets(clip, 1);
    // Three seconds at 30 fps give 90 video packets, and video[89] is the last one.
    if (video.size() < 90 || audio.size() < 100) {
        throw std::runtime_error("unexpected packets in " + clip);
    }
    std::vector<char> data = readAll(clip);
    // One picture in the middle, one among the last that threaded decoders still have in
    // flight when the file ends, and one sound packet.
    addNoise(data, video[45], video[45] + 200);
    addNoise(data, video[89], video[89] + 8);
    addNoise(data, audio[100], audio[100] + 200);
    return writeFixture("damaged-packets.mov", data);
}

namespace {

// One video packet as ffprobe reports it: its display time in seconds, its size and byte offset in
// the file, and whether it is a key picture.
struct Packet {
    double time = 0;
    size_t position = 0;
    size_t size = 0;
    bool key = false;
};

// The video packets of a file, from "pts_time=..|size=..|pos=..|flags=.." lines.
std::vector<Packet> videoPackets(const std::string& path) {
    std::vector<Packet> packets;
    // line is a copy, so strtok may write its separators into it.
    for (std::string line : packetLines(path, 0, "pts_time,size,pos,flags", "compact=p=0")) {
        Packet packet;
        bool positioned = false;
        for (char* field = std::strtok(line.data(), "|\n"); field != nullptr;
             field = std::strtok(nullptr, "|\n")) {
            const std::string text = field;
            const auto equals = text.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            const std::string key = text.substr(0, equals);
            const std::string value = text.substr(equals + 1);
            if (key == "pts_time") {
                packet.time = std::strtod(value.c_str(), nullptr);
            } else if (key == "size") {
                packet.size = std::strtoull(value.c_str(), nullptr, 10);
            } else if (key == "pos" && !value.empty() && value[0] >= '0' && value[0] <= '9') {
                packet.position = std::strtoull(value.c_str(), nullptr, 10);
                positioned = true;
            } else if (key == "flags") {
                packet.key = value.find('K') != std::string::npos;
            }
        }
        // A packet without a numeric position cannot be overwritten, so it is dropped.
        if (positioned) {
            packets.push_back(packet);
        }
    }
    return packets;
}

}  // namespace

std::string keyframesOnlyBetween(double from, double to) {
    char name[64];
    // The bounds go into the name with two decimals: keyframesOnlyBetween(1, 2.5) is cached as
    // keyframes-only-1.00-2.50.mov.
    std::snprintf(name, sizeof name, "keyframes-only-%.2f-%.2f.mov", from, to);
    if (const auto made = existingFixture(name)) {
        return *made;
    }
    const std::string clip = counterClip6s();
    const auto packets = videoPackets(clip);
    if (packets.size() < 180) {
        throw std::runtime_error("unexpected packets in " + clip);
    }
    std::vector<char> data = readAll(clip);
    for (const auto& packet : packets) {
        // Every non-key picture shown in [from, to) is overwritten completely, while key pictures
        // stay intact. The 1e-6 tolerance keeps a picture at exactly `to` out and one at exactly
        // `from` in.
        if (!packet.key && packet.time >= from - 1e-6 && packet.time < to - 1e-6) {
            addNoise(data, packet.position, packet.position + packet.size);
        }
    }
    return writeFixture(name, data);
}

std::string cutClip3s() {
    if (const auto made = existingFixture("cut-in-picture.mov")) {
        return *made;
    }
    const std::string clip = faststartClip3s();
    const auto video = packetOffsets(clip, 0);
    if (video.size() < 90) {
        throw std::runtime_error("unexpected packets in " + clip);
    }
    std::vector<char> data = readAll(clip);
    // Eight bytes into packet 60, so the file ends in the middle of that picture's data.
    data.resize(video[60] + 8);  // inside the picture
    return writeFixture("cut-in-picture.mov", data);
}

std::string faststartMp4Clip6s() {
    return generate("counter6s-aac.mp4",
                    "-i '" + counterClip6s() + "' -c:v copy -c:a aac -movflags +faststart -f mp4");
}

namespace {

// counterClip6s with more tracks beside its pictures and sound: `inputs` adds their sources,
// `maps` picks them (input 0 is the clip), `codecs` encodes them.
std::string counterClip6sBeside(const std::string& name, const std::string& inputs,
                                const std::string& maps, const std::string& codecs) {
    // Only the clip's video and audio are mapped from input 0; the video is copied and every other
    // track is encoded by `codecs`.
    return generate(name, "-i '" + counterClip6s() + "' " + inputs + " -map 0:v -map 0:a " + maps +
                              " -c:v copy " + codecs);
}

// A 600 Hz tone of `seconds`, as an input.
std::string toneInput(int seconds) {
    return "-f lavfi -i sine=frequency=600:sample_rate=48000:duration=" + std::to_string(seconds);
}

// Two lines of subtitles, the last one ending at 9 s, as an input.
std::string subtitlesTo9sInput() {
    const std::string lines =
        "1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n"
        "2\n00:00:07,000 --> 00:00:09,000\nLast\n";
    // The subtitle text is written as its own fixture and used as an ffmpeg input.
    return "-i '" + writeFixture("lines-to-9s.srt", std::vector<char>(lines.begin(), lines.end())) +
           "'";
}

}  // namespace

std::string mkvWithSecondSoundTo9s() {
    return counterClip6sBeside("second-sound-to-9s.mkv", toneInput(9), "-map 1:a",
                               "-c:a pcm_s16le -f matroska");
}

std::string mkvWithSubtitlesTo9s() {
    return counterClip6sBeside("subtitles-to-9s.mkv", subtitlesTo9sInput(), "-map 1:s",
                               "-c:a copy -c:s srt -f matroska");
}

std::string mkvWithSoundAndSubtitlesTo9s() {
    return counterClip6sBeside("sound-and-subtitles-to-9s.mkv",
                               toneInput(9) + " " + subtitlesTo9sInput(), "-map 1:a -map 2:s",
                               "-c:a pcm_s16le -c:s srt -f matroska");
}

std::string withoutTrackLengths(const std::string& clip, const std::string& name) {
    if (const auto made = existingFixture(name)) {
        return *made;
    }
    // Matroska has no field for a track's length: muxers that state one write it as a tag of
    // this name. Renamed, the tag says nothing.
    std::vector<char> data = readAll(clip);
    const std::string tag = "DURATION";
    int renamed = 0;
    // Each match is replaced by a name of the same length, so no offset or size in the file
    // changes. The next search starts at the replaced bytes, which no longer match, so the loop
    // moves on.
    for (auto at = std::search(data.begin(), data.end(), tag.begin(), tag.end()); at != data.end();
         at = std::search(at, data.end(), tag.begin(), tag.end())) {
        std::copy_n("NOLENGTH", tag.size(), at);
        ++renamed;
    }
    // Throws if the clip holds no such tag, since the copy would then not differ from it.
    if (renamed == 0) {
        throw std::runtime_error("no track length in " + clip);
    }
    return writeFixture(name, data);
}

std::string mkvWithLongerSound() {
    return generate("sound-to-9s.mkv", "-i '" + counterClip6s() + "' " + toneInput(9) +
                                           " -map 0:v -map 1:a -c:v copy -c:a pcm_s16le "
                                           "-f matroska");
}

std::string mp4WithSecondSoundTo9s() {
    return generate("second-sound-to-9s.mp4",
                    "-i '" + faststartMp4Clip6s() + "' " + toneInput(9) +
                        " -map 0 -map 1:a -c:v copy -c:a aac -movflags +faststart -f mp4");
}

std::string movWithShortSoundAndSecondSoundTo9s() {
    return generate("sound-4s-second-sound-9s.mov",
                    "-i '" + counterClip6s() + "' " + toneInput(4) + " " + toneInput(9) +
                        " -map 0:v -map 1:a -map 2:a -c:v copy -c:a pcm_s16le "
                        "-movflags +faststart -f mov");
}

std::string withTimecodeTrack(const std::string& clip, const std::string& name) {
    // The container follows the name's suffix: mp4 for .mp4, mov for anything else.
    const std::string container = name.ends_with(".mp4") ? "mp4" : "mov";
    return generate(name, "-i '" + clip + "' -map 0 -c copy -timecode 01:00:00:00 " +
                              "-movflags +faststart -f " + container);
}

std::string truncatedCopy(const std::string& clip, const std::string& name, double fraction) {
    std::vector<char> data = readAll(clip);
    // The size is rounded down: 0.8 of a 1001-byte clip keeps 800 bytes. Like every writeFixture
    // result, an existing file of that name is returned unchanged, whatever clip or fraction is
    // passed.
    data.resize(static_cast<size_t>(static_cast<double>(data.size()) * fraction));
    return writeFixture(name, data);
}

std::string overwrittenCopy(const std::string& clip, const std::string& name, double from,
                            size_t bytes) {
    std::vector<char> data = readAll(clip);
    const auto first = static_cast<size_t>(static_cast<double>(data.size()) * from);
    // bytes == 0 means noise to the end of the file. From 0.2 of a 1,000,000-byte clip, bytes
    // 200,000 to the end are overwritten.
    addNoise(data, first, bytes == 0 ? data.size() : first + bytes);
    return writeFixture(name, data);
}

std::string hugeTimestampsClip() {
    const std::string clip = generate(
        "huge-timestamps.mkv",
        "-f lavfi -i testsrc2=s=64x32:r=10:d=0.5 -c:v libx264 -output_ts_offset 9300000000");
    std::vector<char> data = readAll(clip);
    // The segment's timestamp scale (element 2A D7 B1, three bytes: 1,000,000 ns) one
    // nanosecond longer, so the time base keeps a numerator of 1,000,001.
    const std::string scale = "\x2A\xD7\xB1\x83\x0F\x42\x40";
    const auto at = std::search(data.begin(), data.end(), scale.begin(), scale.end());
    if (at == data.end()) {
        throw std::runtime_error("no timestamp scale in " + clip);
    }
    *(at + 6) = '\x41';
    return writeFixture("huge-timestamps-odd-scale.mkv", data);
}

std::string rawVideoClaiming(int width, int height) {
    const std::string raw = generate(
        "raw16.mov", "-f lavfi -i color=red:s=16x16:r=30:d=0.2 -c:v rawvideo -pix_fmt uyvy422");
    std::vector<char> data = readAll(raw);
    // The sample entry after the codec's four-character code: 6 reserved bytes, data
    // reference index, version, revision, vendor, temporal and spatial quality, then the
    // 16-bit width and height.
    const std::string code = "2vuy";
    const auto at = std::search(data.begin(), data.end(), code.begin(), code.end());
    if (at == data.end()) {
        throw std::runtime_error("no raw-video sample entry in " + raw);
    }
    // The code's 4 bytes plus 6 + 2 + 2 + 2 + 4 + 4 + 4 give 28: the offset of the width counted
    // from the start of the code.
    const auto size = static_cast<size_t>(at - data.begin()) + 4 + 6 + 2 + 2 + 2 + 4 + 4 + 4;
    // Width and height are written big-endian, high byte first; 16000 is 0x3E80, stored as 0x3E
    // then 0x80.
    data[size] = static_cast<char>(width >> 8);
    data[size + 1] = static_cast<char>(width & 0xff);
    data[size + 2] = static_cast<char>(height >> 8);
    data[size + 3] = static_cast<char>(height & 0xff);
    return writeFixture("raw-" + std::to_string(width) + "x" + std::to_string(height) + ".mov",
                        data);
}

std::string stillPictureNamedMp4() {
    const std::string png =
        generate("still.png", "-f lavfi -i color=red:s=64x64 -frames:v 1 -c:v png -f image2");
    // The PNG's bytes are saved unchanged under an .mp4 name.
    return writeFixture("still-picture.mp4", readAll(png));
}

std::string openGopClip() {
    // Uses the same counter picture as counterArguments, with key pictures every 10, open GOPs and
    // 3 B-pictures. Scene cuts and adaptive B-pictures are turned off, so the layout follows the
    // set numbers.
    return generate("open-gop.mov",
                    "-f lavfi -i \"color=black:s=160x90:r=30:d=2.5,format=gray,geq=lum='if("
                    "bitand(N\\,pow(2\\,floor(X*8/W)))\\,235\\,16)',format=yuv420p\" "
                    "-c:v libx264 -x264-params keyint=10:min-keyint=10:open-gop=1:bframes=3:"
                    "b-adapt=0:scenecut=0 -pix_fmt yuv420p -f mov");
}

std::string transportStreamLongGop() {
    // A key picture only every 30 pictures, one per second at 30 fps.
    return generate(
        "counter3s-gop30.ts",
        "-i '" + counterClip3s() +
            "' -c:v libx264 -bf 2 -x264-params keyint=30:min-keyint=30:scenecut=0 -c:a aac "
            "-f mpegts");
}

std::string opusWebmClip() {
    return generate("counter1s-opus.webm",
                    "-i '" + counterClip1s() +
                        "' -c:v libvpx-vp9 -g 10 -deadline realtime -cpu-used 8 -c:a libopus "
                        "-f webm");
}

std::string vp9AlphaClip() {
    // The alpha is opaque (255) on the left 32 columns and 64 on the right half.
    return generate("vp9-alpha.webm",
                    "-f lavfi -i \"color=red:s=64x64:r=10:d=0.3,format=yuva420p,"
                    "geq=lum=81:cb=90:cr=240:a='if(lt(X,32),255,64)'\" -c:v libvpx-vp9 "
                    "-pix_fmt yuva420p -auto-alt-ref 0 -deadline realtime -f webm");
}

std::string interlacedClip() {
    return generate("interlaced.mov",
                    "-f lavfi -i \"color=black:s=160x96:r=50:d=1,format=gray,geq=lum='if("
                    "between(X\\,3*N\\,3*N+7)\\,235\\,16)',format=yuv420p,"
                    "tinterlace=mode=interleave_top,setfield=tff\" -c:v libx264 -flags "
                    "+ilme+ildct -x264-params tff=1 -g 10 -bf 0 -f mov");
}

std::string paletteClip() {
    return generate("palette.mov",
                    "-f lavfi -i \"color=0x3366CC:s=32x16:r=10:d=0.3,"
                    "drawbox=x=16:y=0:w=16:h=16:color=0xE0C020:t=fill\" -filter_complex "
                    "\"split[a][b];[a]palettegen=reserve_transparent=0[p];"
                    "[b][p]paletteuse=dither=none\" -c:v png -pix_fmt pal8 -f mov");
}

std::string rgb565Clip() {
    return generate("rgb565.nut",
                    "-f lavfi -i color=0x3366CC:s=32x16:r=10:d=0.3 -c:v rawvideo -pix_fmt "
                    "rgb565le -f nut");
}

std::string oneBitClip(const std::string& layout) {
    // The left 8 of 32 columns are white. `layout` names the raw pixel format and is part of the
    // cached name.
    return generate("one-bit-" + layout + ".nut",
                    "-f lavfi -i \"color=black:s=32x16:r=10:d=0.3,"
                    "drawbox=x=0:y=0:w=8:h=16:color=white:t=fill\" -c:v rawvideo -pix_fmt " +
                        layout + " -f nut");
}

std::string floatClip() {
    return generate("float-exr.mkv",
                    "-f lavfi -i color=0x3366CC:s=32x16:r=10:d=0.3 -c:v exr -pix_fmt gbrpf32le "
                    "-f matroska");
}

std::string bayerClip() {
    // No encoder writes a Bayer mosaic: its samples are written here, three pictures of RGGB
    // cells, and wrapped as raw video.
    const fs::path dir = TOLVANE_MEDIA_FIXTURE_DIR;
    fs::create_directories(dir);
    // The samples file is named by process id so that parallel runs do not share it. It is removed
    // once bayer.nut exists, and it is rewritten even when bayer.nut was already cached.
    const fs::path samples = dir / ("bayer-" + std::to_string(::getpid()) + ".raw");
    {
        std::ofstream out(samples, std::ios::binary);
        for (int picture = 0; picture < 3; ++picture) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const bool evenRow = y % 2 == 0, evenColumn = x % 2 == 0;
                    // In each 2x2 RGGB cell, even row and even column take 0x33, the two mixed
                    // positions 0x66, and odd row and odd column 0xCC.
                    const char value = evenRow ? (evenColumn ? 0x33 : 0x66)
                                               : (evenColumn ? 0x66 : static_cast<char>(0xCC));
                    out.put(value);
                }
            }
        }
    }
    const std::string path =
        generate("bayer.nut", "-f rawvideo -pix_fmt bayer_rggb8 -s 32x16 -r 10 -i '" +
                                  samples.string() + "' -c:v rawvideo -f nut");
    fs::remove(samples);
    return path;
}

int frameIndex(const DecodedFrame& frame) {
    // -1 marks a picture too small or without planes to carry a number.
    if (frame.planeCount < 1 || frame.width < 8) {
        return -1;
    }
    const auto& luma = frame.planes[0];
    const int row = frame.height / 2;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Samples the middle of each of the 8 bands on the middle row: for a width of 160, bit 0
        // is read at x = 10 and bit 7 at x = 150. The threshold of 128 falls between the dark 16
        // and the bright 235 of the counter picture; bands 0 and 2 bright give index 5.
        const int x = (2 * bit + 1) * frame.width / 16;
        if (luma.data[row * luma.stride + x] > 128) {
            index |= 1 << bit;
        }
    }
    return index;
}

// State shared by serve and the destructor. stop ends the accept loop. mutex guards client, the
// socket being served or -1, so the destructor can shut it down while serve may be closing it.
struct LoopbackHttpServer::Thread {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int client = -1;
};

LoopbackHttpServer::LoopbackHttpServer(std::string file, bool live, bool silent)
    : file_(std::move(file)), live_(live), silent_(silent), thread_(new Thread) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads which port it chose.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts only after the port is known and the socket is listening, so url() is
    // usable as soon as the constructor returns.
    thread_->thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // stop is set before the listener is shut down, so the accept that then fails or returns ends
    // serve instead of serving again.
    thread_->stop = true;
    ::shutdown(listener_, SHUT_RDWR);
    {
        // Wake a silent connection's recv.
        std::lock_guard lock(thread_->mutex);
        if (thread_->client >= 0) {
            ::shutdown(thread_->client, SHUT_RDWR);
        }
    }
    ::close(listener_);
    // The join must come before deleting thread_, which serve is still reading until it returns.
    thread_->thread.join();
    delete thread_;
}

std::string LoopbackHttpServer::url() const {
    // The path is never read by serve: any request gets the same file.
    return "http://127.0.0.1:" + std::to_string(port_) + "/clip";
}

void LoopbackHttpServer::serve() {
    // The whole file is read once and sent whole to every connection.
    std::ifstream in(file_, std::ios::binary);
    const std::vector<char> body((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    while (!thread_->stop) {
        const int client = ::accept(listener_, nullptr, nullptr);
        // The listener shut down by the destructor makes accept fail, which ends the thread.
        if (client < 0) {
            return;
        }
        {
            std::lock_guard lock(thread_->mutex);
            thread_->client = client;
        }
        if (silent_) {
            // Hold the connection open without a word until the test ends.
            char byte;
            // Reads and discards until the peer closes, an error, or the destructor's shutdown
            // makes recv return 0.
            while (!thread_->stop && ::recv(client, &byte, 1, 0) > 0) {
            }
            {
                std::lock_guard lock(thread_->mutex);
                thread_->client = -1;
            }
            ::close(client);
            continue;
        }
        std::string request;
        char buffer[1024];
        // Reads until the blank line that ends the request headers, or until the peer closes. The
        // request itself is never parsed.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        // The type is always MPEG-TS, whatever file is served. Connection: close lets the client
        // find the body's end when no length is sent.
        std::string header = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n";
        // A live server sends no Content-Length, so the client cannot know the stream's size in
        // advance.
        if (!live_) {
            header += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        header += "\r\n";
        ::send(client, header.data(), header.size(), MSG_NOSIGNAL);
        ::send(client, body.data(), body.size(), MSG_NOSIGNAL);
        {
            // The client is cleared under the lock before it is closed, so the destructor never
            // shuts down a closed or reused descriptor.
            std::lock_guard lock(thread_->mutex);
            thread_->client = -1;
        }
        ::close(client);
    }
}

}  // namespace tolvane::media::testing
