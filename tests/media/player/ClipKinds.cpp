#include "media/player/ClipKinds.h"

#include <cstdio>

#include "media/player/Fixtures.h"

namespace tolvane::media::testing {
namespace {

constexpr double kPlayedLength = 3;  // seconds of pictures and sound
constexpr double kBesideLength = 5;  // where the tracks beside them end

std::string seconds(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool isMatroska(Container c) {
    return c == Container::mkv || c == Container::webm || c == Container::mka;
}
bool isMovie(Container c) {
    return c == Container::mp4 || c == Container::mov || c == Container::m4a;
}
bool hasPictures(Container c) {
    return c == Container::mkv || c == Container::webm || c == Container::mp4 ||
           c == Container::mov || c == Container::ts;
}
bool hasCoverArt(Beside b) {
    return b == Beside::coverArt || b == Beside::coverArtAndLongerSound;
}
bool hasLongerSound(Beside b) {
    return b == Beside::longerSound || b == Beside::coverArtAndLongerSound;
}

// What ffmpeg's muxers write: WebM takes no attachment, the MOV muxer drops cover art, a
// transport stream takes no text subtitles, and an MP3 only its sound and a picture.
bool carries(Container c, Beside b) {
    switch (b) {
        case Beside::nothing:
            return true;
        case Beside::longerSound:
            return c != Container::mp3;
        case Beside::longerSubtitles:
            return hasPictures(c) && c != Container::ts;
        case Beside::coverArt:
            return c != Container::webm && c != Container::mov && c != Container::ts;
        case Beside::coverArtAndLongerSound:
            return carries(c, Beside::coverArt) && carries(c, Beside::longerSound);
    }
    return false;
}

// By Container and by Beside, in their order.
struct Format {
    const char* extension;
    const char* muxer;
};
constexpr Format kFormats[] = {{"mkv", "matroska"}, {"webm", "webm"}, {"mka", "matroska"},
                               {"mp4", "mp4"},      {"mov", "mov"},   {"m4a", "ipod"},
                               {"mp3", "mp3"},      {"ts", "mpegts"}};
constexpr const char* kBesideNames[] = {"alone", "longer-sound", "longer-subtitles", "cover",
                                        "cover-longer-sound"};

const Format& formatOf(Container c) {
    return kFormats[static_cast<int>(c)];
}

std::string tone(double length, int frequency) {
    return "-f lavfi -i sine=frequency=" + std::to_string(frequency) +
           ":sample_rate=48000:duration=" + seconds(length);
}

// The tracks played, in the codecs each container usually holds.
std::string playedSource(Container c) {
    const std::string pictures =
        "-f lavfi -i testsrc2=s=64x48:r=25:d=" + seconds(kPlayedLength) + " ";
    if (c == Container::webm) {
        return generate("kind-source-vp9-opus.webm",
                        pictures + tone(kPlayedLength, 480) +
                            " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 10 "
                            "-pix_fmt yuv420p -c:a libopus -ac 2 -f webm");
    }
    if (c == Container::mp3) {
        return generate("kind-source.mp3",
                        tone(kPlayedLength, 480) + " -c:a libmp3lame -ac 2 -f mp3");
    }
    return generate("kind-source-h264-aac.mkv",
                    pictures + tone(kPlayedLength, 480) +
                        " -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -f matroska");
}

std::string longerSound(Container c) {
    if (c == Container::webm) {
        return generate("kind-longer-sound.webm",
                        tone(kBesideLength, 600) + " -c:a libopus -ac 2 -f webm");
    }
    return generate("kind-longer-sound.mka",
                    tone(kBesideLength, 600) + " -c:a aac -ac 2 -f matroska");
}

std::string longerSubtitles() {
    const std::string lines =
        "1\n00:00:00,500 --> 00:00:01,000\nFirst\n\n"
        "2\n00:00:04,000 --> 00:00:05,000\nLast\n";
    return writeFixture("kind-lines-to-5s.srt", std::vector<char>(lines.begin(), lines.end()));
}

std::string coverArt() {
    return generate("kind-cover.jpg", "-f lavfi -i color=red:s=64x64 -frames:v 1 -f image2");
}

const char* subtitleCodecOf(Container c) {
    switch (c) {
        case Container::webm:
            return "webvtt";
        case Container::mp4:
        case Container::mov:
            return "mov_text";
        default:
            return "srt";
    }
}

}  // namespace

std::string ClipKind::name() const {
    return std::string("kind-") + kBesideNames[static_cast<int>(beside)] + "-from-" +
           seconds(start) + (tracksStateLength ? "-stated." : "-unstated.") +
           formatOf(container).extension;
}

bool ClipKind::statesPlayedLength() const {
    return container != Container::ts && (container != Container::mp3 || tracksStateLength);
}

double ClipKind::statedLength() const {
    const bool besideRunsOn = beside != Beside::nothing && beside != Beside::coverArt;
    return isMatroska(container) && !tracksStateLength && besideRunsOn ? kBesideLength
                                                                       : kPlayedLength;
}

std::vector<ClipKind> everyClipKind() {
    using enum Container;
    using enum Beside;
    std::vector<ClipKind> kinds;
    for (const Container c : {mkv, webm, mka, mp4, mov, m4a, mp3, ts}) {
        for (const Beside b :
             {nothing, longerSound, longerSubtitles, coverArt, coverArtAndLongerSound}) {
            if (!carries(c, b)) {
                continue;
            }
            std::vector<double> starts{0};
            if (c != mp3) {
                starts.push_back(1.4);
            }
            if (isMovie(c)) {
                starts.push_back(5);
            }
            for (const double start : starts) {
                if (isMatroska(c) || c == mp3) {
                    kinds.push_back({c, b, start, true});
                    kinds.push_back({c, b, start, false});
                } else {
                    kinds.push_back({c, b, start, c != ts});
                }
            }
        }
    }
    return kinds;
}

std::string clipOf(const ClipKind& kind) {
    const Container c = kind.container;
    std::string inputs = "-i '" + playedSource(c) + "'";
    std::string maps = hasPictures(c) ? "-map 0:v -map 0:a" : "-map 0:a";
    std::string options = "-c copy";
    int input = 1;
    if (hasLongerSound(kind.beside)) {
        inputs += " -i '" + longerSound(c) + "'";
        maps += " -map " + std::to_string(input++) + ":a";
    }
    if (kind.beside == Beside::longerSubtitles) {
        inputs += " -i '" + longerSubtitles() + "'";
        maps += " -map " + std::to_string(input++) + ":s";
        options += std::string(" -c:s ") + subtitleCodecOf(c);
    }
    if (hasCoverArt(kind.beside)) {
        if (isMatroska(c)) {
            options += " -attach '" + coverArt() + "' -metadata:s:t:0 mimetype=image/jpeg";
        } else {
            inputs += " -i '" + coverArt() + "'";
            maps += " -map " + std::to_string(input++) + ":v";
            options += hasPictures(c) ? " -disposition:v:1 attached_pic"
                                      : " -disposition:v:0 attached_pic";
        }
    }
    if (c == Container::ts) {
        options += " -muxdelay 0 -muxpreload 0";
    }
    if (kind.start > 0) {
        options += " -output_ts_offset " + seconds(kind.start);
    }
    if (isMovie(c)) {
        options += " -movflags +faststart";  // as made for download: a cut copy still opens
    }
    if (c == Container::mp3 && !kind.tracksStateLength) {
        options += " -write_xing 0";
    }
    ClipKind stated = kind;
    stated.tracksStateLength = true;
    const std::string made =
        generate(isMatroska(c) ? stated.name() : kind.name(),
                 inputs + " " + maps + " " + options + " -f " + formatOf(c).muxer);
    return isMatroska(c) && !kind.tracksStateLength ? withoutTrackLengths(made, kind.name()) : made;
}

}  // namespace tolvane::media::testing
