#pragma once

#include <string>
#include <vector>

namespace tolvane::media::testing {

// The kinds of clip a user plays, as ffmpeg makes them: 1.5 s of pictures and sound, or sound
// alone, in every common container, written in each of the ways a clip comes about (to a file,
// to a pipe where the writer cannot seek back, remuxed from part of a Matroska recording with
// its tags, trimmed on copy keeping its clock, starting late, its index at the end or in
// front), with and without tracks and cover art beside those played.
struct ClipKind {
    std::string name;       // the file's name, which says its container and how it was made
    std::string arguments;  // ffmpeg's inputs and options, up to the output
    bool piped = false;     // written to a pipe
    bool soundOnly = false;
    // Whether its structure states its size, or a count of its own, so that a copy cut short
    // can be told: every cut copy of such a kind is to be reported, none of another kind.
    bool statesItsSize = false;
    // FFmpeg refuses a few kinds even whole (AIFF written to a pipe, its sound chunk's size
    // left 0): they are never to be told cut short all the same.
    bool opens = true;
    // The length a report may tell of a cut copy: the clip's, or for an AVI that starts late,
    // its pictures from its clock's zero, the empty ones before its start among them.
    double toldLength = 1.5;

    // The clip, made once into the fixture folder; its path.
    std::string path() const;
};

std::vector<ClipKind> everyClipKind();

}  // namespace tolvane::media::testing
