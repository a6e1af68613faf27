/*
 * Builds the multi-line diagnostic text from plain inputs. Each switched-on item adds its lines in
 * a fixed order: state, time codes with the clock line, track, current slide, next slide, v-sync.
 * firstCharacters keeps layer identifiers and names to fifteen code points without splitting a
 * UTF-8 sequence.
 */
#include "output/overlay/DiagnosticText.h"

#include <bit>
#include <cstdio>

#include "output/overlay/TimeCode.h"

namespace tolvane::output {
namespace {

bool switchedOn(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

std::string stateLine(const DiagnosticInputs& in) {
    std::string line = "• State: ";
    // Paused wins over frozen, which wins over the reported playback state.
    line += in.paused ? "paused" : in.frozen ? "frozen" : in.playbackState;
    if (in.muted) {
        line += " [MUTE]";
    }
    // Only one suffix follows: a waiting reason hides both preroll flags, and a failed preroll
    // hides the prerolled one.
    if (in.waitingReason) {
        line += ' ';
        line += *in.waitingReason;
    } else if (in.basePrerollFailed) {
        line += " [preroll failed]";
    } else if (in.baseIsPrerolled) {
        line += " [prerolled]";
    }
    return line;
}

const char* directionGlyph(float rate) {
    if (rate > 0) {
        return "▶";
    }
    if (rate < 0) {
        return "◀";
    }
    return "■";
}

std::string sourceLine(const DiagnosticSourceLine& s) {
    std::string line = directionGlyph(s.rate);
    line += ' ';
    line += s.currentTime ? timeCode(*s.currentTime) : "·· ·· ·· ···";
    line += ' ';
    line += firstCharacters(s.layerIdentifier, 15);
    line += " \"";
    line += firstCharacters(s.layerName.value_or(""), 15);
    line += "\" ";
    line += s.baseDescription;
    return line;
}

std::string clockLine(const DiagnosticInputs& in) {
    std::string line = "┉ ";
    if (in.mediaClock) {
        const double diff = in.mediaClock->targetDiff;
        char drift[40];
        // The drift is how far the target offset has moved from its initial value, signed, to
        // three decimals: 0.25 against an initial 0.2 prints +0.050.
        std::snprintf(drift, sizeof drift, "%+.3f", diff - in.mediaClock->initialTargetDiff);
        line += timeCode(in.hostTime + diff) + " [" + timeCode(in.hostTime) +
                (diff < 0 ? " - " : " + ") + timeCode(diff) + "] Δ" + drift;
    } else {
        // Without a media clock both times are the host time.
        line += timeCode(in.hostTime) + " [" + timeCode(in.hostTime) + "]";
    }
    return line;
}

std::string slideText(const DiagnosticSlide& slide) {
    return slide.identifier + " \"" + slide.name + "\"";
}

std::string vsyncLine(const DiagnosticInputs& in) {
    std::string line = "• V-Sync Refresh: ";
    // Bit 0, the newest refresh, is the leftmost character, and a set bit draws a dash.
    for (int bit = 0; bit < 64; ++bit) {
        line += (in.vsyncHistory >> bit) & 1 ? '-' : ' ';
    }
    // The bracketed count is the refreshes without a new frame: a history with 60 bits set prints
    // (4).
    line += " (" + std::to_string(64 - std::popcount(in.vsyncHistory)) + ")";
    if (in.delayedOutputFrames > 0) {
        line += " D:" + std::to_string(in.delayedOutputFrames);
    }
    return line;
}

}  // namespace

std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    // Each round takes one lead byte and then the continuation bytes after it. For "éx" and a
    // count of 1, end moves past the lead byte to 1, then past the continuation byte to 2, giving
    // "é". A count beyond the text returns all of it.
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        // Continuation bytes belong to the character before them.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return text.substr(0, end);
}

std::string diagnosticText(const std::optional<state::PlaybackDiagnosticOverlay>& switches,
                           const DiagnosticInputs& inputs) {
    if (!switches) {
        return {};
    }
    std::vector<std::string> lines;
    if (switchedOn(switches->playbackState)) {
        lines.push_back(stateLine(inputs));
    }
    if (switchedOn(switches->timeCode)) {
        for (const DiagnosticSourceLine& source : inputs.sources) {
            lines.push_back(sourceLine(source));
        }
        lines.push_back(clockLine(inputs));
    }
    if (switchedOn(switches->currentTrack)) {
        lines.push_back("• Current Track: " + inputs.currentTrack);
    }
    if (switchedOn(switches->currentSlide)) {
        lines.push_back("• Current Slide: " + slideText(inputs.currentSlide));
    }
    if (switchedOn(switches->nextSlideInQueue)) {
        lines.push_back("• Next in Queue: " + slideText(inputs.nextSlideInQueue));
    }
    if (switchedOn(switches->vsyncRefresh)) {
        lines.push_back(vsyncLine(inputs));
    }
    std::string text;
    // A newline goes only between lines, so there is no trailing newline and no lines give an
    // empty text.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

}  // namespace tolvane::output
