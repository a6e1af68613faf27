/*
 * Builds the table of clip kinds that the cut-short tests read, each a file name, ffmpeg arguments
 * and flags saying how it is written and whether its structure states its size. Shared sources are
 * made first through generate and fed back as inputs: a Matroska clip of pictures and sound, a 3 s
 * Opus sound, a second sound and a red cover picture. Most kinds then remux them with -c copy.
 * ClipKind::path makes a kind's own file, through generatePiped when it is piped.
 */
#include "media/player/ClipKinds.h"

#include "media/player/Fixtures.h"

namespace tolvane::media::testing {
namespace {

// A test pattern 64x48 at 10 pictures a second for 1.5 s, 15 pictures in all; the trailing space
// lets more options be appended directly.
const std::string kPictures = "-f lavfi -i testsrc2=s=64x48:r=10:d=1.5 ";
// A sine tone at 48 kHz lasting `seconds`, again ending in a space so strings can be joined
// without separators.
std::string tone(const char* seconds, int frequency) {
    return "-f lavfi -i sine=frequency=" + std::to_string(frequency) +
           ":sample_rate=48000:duration=" + seconds + " ";
}

// Sources copied into most kinds: H.264 and AAC in Matroska, with each track's length in a
// tag, 1.5 s and 3 s long; Opus alone, 3 s; a second sound; a cover picture.
std::string input(const std::string& file) {
    // Single-quoted inside the argument string, so the path stays one word among the options
    // around it.
    return "-i '" + file + "' ";
}
// The length goes into the file name, so the 1.5 s and 3 s sources are separate files. -g 5 puts a
// keyframe at least every 5 pictures, every 0.5 s at 10 pictures a second.
std::string pictureAndSound(const char* seconds) {
    return input(generate(std::string("table-h264-aac-") + seconds + "s.mkv",
                          "-f lavfi -i testsrc2=s=64x48:r=10:d=" + std::string(seconds) + " " +
                              tone(seconds, 480) +
                              "-c:v libx264 -preset ultrafast -g 5 -pix_fmt yuv420p -c:a aac "
                              "-ac 2 -f matroska"));
}
// The source that the part-of-mka and Opus kinds cut down to 1.5 s.
std::string opusOf3s() {
    return input(generate("table-opus-3s.mka", tone("3", 480) + "-c:a libopus -f matroska"));
}
// At 600 Hz rather than the 480 Hz of the played sound, added as a track beside the played ones in
// the extras kinds.
std::string secondSound() {
    return input(generate("table-second-sound.mka", tone("1.5", 600) + "-c:a aac -f matroska"));
}
// Returned as a bare path, not through input, because it is used both after -i and after -attach.
std::string coverPicture() {
    return generate("table-cover.jpg", "-f lavfi -i color=red:s=64x64 -frames:v 1 -f image2");
}

}  // namespace

// The "table-" prefix keeps these files' names apart from other fixtures; the arguments are the
// same whichever way the clip is written.
std::string ClipKind::path() const {
    return piped ? generatePiped("table-" + name, arguments) : generate("table-" + name, arguments);
}

// Every row's clip is 1.5 s long: kinds built on avLong or opusOf3s keep 1.5 s of a 3 s source
// with -t 1.5.
std::vector<ClipKind> everyClipKind() {
    const std::string av = pictureAndSound("1.5");
    const std::string avLong = pictureAndSound("3");
    // A lavfi tone, not a file, so kinds built on it encode their sound rather than copy it.
    const std::string sound = tone("1.5", 480);
    const std::string cover = input(coverPicture());
    // A Matroska attachment; the mimetype tag is set on the first attachment stream, the only one
    // these kinds carry.
    const std::string attached =
        "-attach '" + coverPicture() + "' -metadata:s:t:0 mimetype=image/jpeg ";
    // Given ahead of avLong, it is an input option. With -t 1.5 and -copyts after it, the copy
    // keeps 0.5 s to 2.0 s of the source with its timestamps from 0.5 s.
    const std::string trimmedKeepingClock = "-ss 0.5 ";  // before the input, with -copyts after
    // Output timestamps start at 2 s. For avi-late this makes the told length 3.5 s: 2 s of empty
    // pictures before its start, then its 1.5 s.
    const std::string late = "-output_ts_offset 2 ";
    // Fragments after each keyframe behind an empty movie box, so an MP4, 3GP or M4A can be
    // written to a pipe without seeking back.
    const std::string fragmented = "-movflags frag_keyframe+empty_moov ";
    // Moves the movie box in front of the data once the file is written.
    const std::string inFront = "-movflags +faststart ";
    // These kinds encode pictures and sound anew with codecs their container carries instead of
    // copying H.264 and AAC.
    const std::string avi = kPictures + sound + "-c:v mpeg4 -c:a libmp3lame ";
    const std::string asfVideo = kPictures + sound + "-c:v wmv2 -c:a wmav2 ";
    const std::string flv = kPictures + sound + "-c:v flv1 -c:a aac -ar 44100 ";
    // VP8 at its fastest settings, so making the fixture stays quick.
    const std::string webm =
        kPictures + sound + "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus ";
    const std::string theora = kPictures + sound + "-c:v libtheora -c:a libvorbis ";
    const std::string programStream = kPictures + sound + "-c:v mpeg2video -c:a mp2 ";
    // Named so each row reads by its fields: piped, soundOnly, statesItsSize. file, withPictures
    // and silent are false, the default each field already has.
    const bool pipe = true, file = false, alone = true, withPictures = false, states = true,
               silent = false;
    // Rows fill ClipKind in order: name, arguments, piped, soundOnly, statesItsSize, then opens
    // and toldLength. Only avi-late gives toldLength (3.5) and only aiff-pipe sets opens to false.
    // M4A kinds take the sound of av alone with -map 0:a.
    return {
        // Matroska: its segment's size, its seek head's and cues' positions. Written where it
        // cannot seek back, its segment's size is unknown.
        {"mkv-file.mkv", av + "-c copy -f matroska", file, withPictures, states},
        {"mkv-pipe.mkv", av + "-c copy -f matroska", pipe, withPictures, silent},
        {"mkv-extras.mkv", av + secondSound() + "-map 0 -map 1 -c copy " + attached + "-f matroska",
         file, withPictures, states},
        {"mkv-trimmed-clock.mkv",
         trimmedKeepingClock + avLong + "-t 1.5 -c copy -copyts -f matroska", file, withPictures,
         states},
        {"mkv-late.mkv", av + "-c copy " + late + "-f matroska", file, withPictures, states},
        {"mkv-part-of-mkv.mkv", avLong + "-t 1.5 -c copy -f matroska", file, withPictures, states},
        {"webm-file.webm", webm + "-f webm", file, withPictures, states},
        {"webm-pipe.webm", webm + "-f webm", pipe, withPictures, silent},
        {"mka-file.mka", sound + "-c:a libopus -f matroska", file, alone, states},
        {"mka-pipe.mka", sound + "-c:a libopus -f matroska", pipe, alone, silent},
        {"mka-cover.mka", sound + "-c:a libopus " + attached + "-f matroska", file, alone, states},
        {"mka-part-of-mka.mka", opusOf3s() + "-t 1.5 -c copy -f matroska", file, alone, states},
        // Movies: every box's size, and where the sample tables put the last samples.
        {"mp4-index-at-end.mp4", av + "-c copy -f mp4", file, withPictures, states},
        {"mp4-index-in-front.mp4", av + "-c copy " + inFront + "-f mp4", file, withPictures,
         states},
        {"mp4-pipe.mp4", av + "-c copy " + fragmented + "-f mp4", pipe, withPictures, states},
        {"mp4-extras.mp4",
         av + secondSound() + cover +
             "-map 0 -map 1:a -map 2 -c copy -disposition:v:1 attached_pic " + inFront + "-f mp4",
         file, withPictures, states},
        {"mp4-trimmed-clock.mp4", trimmedKeepingClock + avLong + "-t 1.5 -c copy -copyts -f mp4",
         file, withPictures, states},
        {"mp4-late.mp4", av + "-c copy " + late + "-f mp4", file, withPictures, states},
        {"mp4-part-of-mkv.mp4", avLong + "-t 1.5 -c copy " + inFront + "-f mp4", file, withPictures,
         states},
        {"mov-index-at-end.mov", av + "-c copy -f mov", file, withPictures, states},
        {"mov-index-in-front.mov", av + "-c copy " + inFront + "-f mov", file, withPictures,
         states},
        {"mov-extras.mov", av + secondSound() + "-map 0 -map 1 -c copy " + inFront + "-f mov", file,
         withPictures, states},
        {"3gp-index-at-end.3gp", av + "-c copy -f 3gp", file, withPictures, states},
        {"3gp-index-in-front.3gp", av + "-c copy " + inFront + "-f 3gp", file, withPictures,
         states},
        {"3gp-pipe.3gp", av + "-c copy " + fragmented + "-f 3gp", pipe, withPictures, states},
        {"m4a-index-at-end.m4a", av + "-map 0:a -c copy -f ipod", file, alone, states},
        {"m4a-index-in-front.m4a", av + "-map 0:a -c copy " + inFront + "-f ipod", file, alone,
         states},
        {"m4a-cover.m4a",
         av + cover + "-map 0:a -map 1 -c copy -disposition:v attached_pic " + inFront + "-f ipod",
         file, alone, states},
        {"m4a-pipe.m4a", av + "-map 0:a -c copy " + fragmented + "-f ipod", pipe, alone, states},
        // RIFF: the form's and its chunks' sizes; AVI's index follows its data.
        {"avi-file.avi", avi + "-f avi", file, withPictures, states},
        {"avi-pipe.avi", avi + "-f avi", pipe, withPictures, silent},
        {"avi-extras.avi", avi + "-map 0 -map 1 -map 1 -f avi", file, withPictures, states},
        {"avi-late.avi", avi + late + "-f avi", file, withPictures, states, true, 3.5},
        {"wav-file.wav", sound + "-c:a pcm_s16le -f wav", file, alone, states},
        {"wav-pipe.wav", sound + "-c:a pcm_s16le -f wav", pipe, alone, silent},
        {"rf64-file.wav", sound + "-c:a pcm_s16le -rf64 always -f wav", file, alone, states},
        {"rf64-pipe.wav", sound + "-c:a pcm_s16le -rf64 always -f wav", pipe, alone, silent},
        {"aiff-file.aiff", sound + "-f aiff", file, alone, states},
        {"aiff-pipe.aiff", sound + "-f aiff", pipe, alone, silent, false},
        // FLAC states only a count of its samples.
        {"flac-file.flac", sound + "-f flac", file, alone, states},
        {"flac-pipe.flac", sound + "-f flac", pipe, alone, silent},
        {"flac-cover.flac",
         sound + cover + "-map 0 -map 1 -c:v copy -disposition:v attached_pic -f flac", file, alone,
         states},
        // MP3: its Info header's count of bytes; written to a pipe or told not to, it has none.
        {"mp3-file.mp3", sound + "-c:a libmp3lame -f mp3", file, alone, states},
        {"mp3-pipe.mp3", sound + "-c:a libmp3lame -f mp3", pipe, alone, silent},
        {"mp3-no-info.mp3", sound + "-c:a libmp3lame -write_xing 0 -f mp3", file, alone, silent},
        {"mp3-cover.mp3",
         sound + cover +
             "-map 0 -map 1 -c:a libmp3lame -c:v copy -disposition:v attached_pic "
             "-f mp3",
         file, alone, states},
        // ASF: the file size its file properties state, unless written as a broadcast.
        {"wma-file.wma", sound + "-c:a wmav2 -f asf", file, alone, states},
        {"wma-pipe.wma", sound + "-c:a wmav2 -f asf", pipe, alone, silent},
        {"wmv-file.wmv", asfVideo + "-f asf", file, withPictures, states},
        {"wmv-pipe.wmv", asfVideo + "-f asf", pipe, withPictures, silent},
        // FLV: its metadata's file size.
        {"flv-file.flv", flv + "-f flv", file, withPictures, states},
        {"flv-pipe.flv", flv + "-f flv", pipe, withPictures, silent},
        {"flv-late.flv", flv + late + "-f flv", file, withPictures, states},
        // Containers that state neither a size nor a count: nothing is told of them.
        {"ogg-vorbis.ogg", sound + "-c:a libvorbis -f ogg", file, alone, silent},
        {"ogg-vorbis-pipe.ogg", sound + "-c:a libvorbis -f ogg", pipe, alone, silent},
        {"opus-file.opus", sound + "-c:a libopus -f opus", file, alone, silent},
        {"opus-late.opus", sound + "-c:a libopus " + late + "-f opus", file, alone, silent},
        {"opus-part-of-mka.opus", opusOf3s() + "-t 1.5 -c copy -f opus", file, alone, silent},
        {"opus-trimmed-clock.opus",
         trimmedKeepingClock + opusOf3s() + "-t 1.5 -c copy -copyts -f opus", file, alone, silent},
        {"ogg-theora.ogv", theora + "-f ogg", file, withPictures, silent},
        {"ogg-theora-late.ogv", theora + late + "-f ogg", file, withPictures, silent},
        {"ts-file.ts", av + "-c copy -f mpegts", file, withPictures, silent},
        {"ts-pipe.ts", av + "-c copy -f mpegts", pipe, withPictures, silent},
        {"ts-late.ts", av + "-c copy " + late + "-f mpegts", file, withPictures, silent},
        {"ts-extras.ts", av + secondSound() + "-map 0 -map 1 -c copy -f mpegts", file, withPictures,
         silent},
        {"ps-file.mpg", programStream + "-f mpeg", file, withPictures, silent},
        {"ps-pipe.mpg", programStream + "-f mpeg", pipe, withPictures, silent},
        {"nut-file.nut", av + "-c copy -f nut", file, withPictures, silent},
        {"nut-part-of-mkv.nut", avLong + "-t 1.5 -c copy -f nut", file, withPictures, silent},
    };
}

}  // namespace tolvane::media::testing
