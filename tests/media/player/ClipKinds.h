#pragma once

#include <string>
#include <vector>

namespace tolvane::media::testing {

// The kinds of clip a user plays, as ffmpeg makes them: 3 s of pictures and sound (or sound
// alone), in every common container, with tracks beside those played that run on to 5 s,
// their clock starting at zero or later, their tracks stating their own length or not.
enum class Container { mkv, webm, mka, mp4, mov, m4a, mp3, ts };
enum class Beside { nothing, longerSound, longerSubtitles, coverArt, coverArtAndLongerSound };

struct ClipKind {
    Container container;
    Beside beside;
    double start;  // where the clock starts, seconds
    // Matroska: each track's length tag kept; MP3: an Info header. MP4, MOV and M4A always
    // state their tracks' lengths, a transport stream never does.
    bool tracksStateLength;

    std::string name() const;
    // Whether the file states how long the tracks played last, or, where none of them does, how
    // long the whole file lasts: a copy cut short can be told only then.
    bool statesPlayedLength() const;
    // The length a cut copy is told to have lost data of: the played tracks' own, or the
    // whole file's where they state none.
    double statedLength() const;
};

// Every kind ffmpeg makes of each container; an MP3's clock starts at zero, a movie's also at
// 5 s (an edit list).
std::vector<ClipKind> everyClipKind();

// The clip of a kind, made once into the fixture folder; its path.
std::string clipOf(const ClipKind& kind);

}  // namespace tolvane::media::testing
