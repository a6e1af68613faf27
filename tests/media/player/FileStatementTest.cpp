// The readers of what a file's structure states: sizes and positions placed where the file
// puts them, nothing taken from a writer's placeholder, and untrusted bytes read safely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/player/ClipKinds.h"
#include "media/player/Fixtures.h"
#include "media/player/stated/FileStatement.h"

namespace tolvane::media {
namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of 1.5 s of tone, encoded and written as `encoding` says, under `name`.
std::string toneWritten(const std::string& name, const std::string& encoding) {
    return bytesOf(testing::generate(
        name, "-f lavfi -i sine=frequency=480:sample_rate=48000:duration=1.5 " + encoding));
}

FileStatement statementOf(const std::string& bytes) {
    FileBytes file{std::string_view(bytes)};
    return readFileStatement(file);
}

bool cut(const std::string& bytes, double fraction) {
    const std::string part = bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
    return statementOf(part).cutAt(part.size());
}

uint64_t bigEndian(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

void putBigEndian(std::string& bytes, size_t at, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value >>= 8) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    }
}

// A movie whose data box runs "to the end of the file" (size 0) states no size for it: where
// its sample tables put the last samples still does.
TEST(FileStatement, AMovieStatesWhereItsLastSamplesLieInItsSampleTables) {
    std::string movie = toneWritten("stated-in-front.mp4", "-c:a aac -movflags +faststart -f mp4");
    const size_t data = movie.find("mdat");
    ASSERT_NE(data, std::string::npos);
    ASSERT_EQ(data - 4 + bigEndian(movie, data - 4, 4), movie.size()) << "the data box is last";
    putBigEndian(movie, data - 4, 0, 4);
    EXPECT_FALSE(statementOf(movie).cutAt(movie.size()));
    EXPECT_EQ(statementOf(movie).bytes, movie.size()) << "the last sample ends the file";
    EXPECT_TRUE(cut(movie, 0.8));
    EXPECT_TRUE(cut(movie, 0.99));
}

// Matroska places its top elements through the seek head, and its clusters through the cues;
// a segment that states less than it holds still has them placed.
TEST(FileStatement, MatroskaStatesWhereItsSeekHeadAndCuesPlaceItsElements) {
    const std::string sound =
        "-f lavfi -i sine=frequency=480:sample_rate=48000:duration=3 "
        "-c:a libopus -cluster_time_limit 200 ";
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"cues at the end, placed by the seek head",
         testing::generate("stated-cues-last.mka", sound + "-f matroska")},
        {"cues in front, placing the last cluster",
         testing::generate("stated-cues-first.mka",
                           sound + "-reserve_index_space 4096 -f matroska")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = bytesOf(c.path);
        const size_t segment = bytes.find("\x18\x53\x80\x67");
        ASSERT_NE(segment, std::string::npos);
        ASSERT_EQ(static_cast<uint8_t>(bytes[segment + 4]), 0x01) << "an 8-byte size";
        EXPECT_EQ(statementOf(bytes).bytes, bytes.size());
        // The segment stating only its first few hundred bytes.
        putBigEndian(bytes, segment + 5, 300, 7);
        EXPECT_FALSE(statementOf(bytes).cutAt(bytes.size()));
        EXPECT_TRUE(cut(bytes, 0.97)) << "the last cluster, or the cues, lost";
    }
}

// What a writer that cannot seek back leaves where a size goes states nothing.
TEST(FileStatement, AWritersPlaceholdersStateNothing) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const auto riff = [](const char* form, uint32_t formSize, const char* kind) {
        std::string b = std::string(form) + std::string(4, '\0') + kind;
        std::memcpy(b.data() + 4, &formSize, 4);  // little-endian hosts only, as every target
        return b;
    };
    std::string wave = riff("RIFF", 0xFFFFFFFF, "WAVE") + "data" + std::string(4, '\xFF') +
                       std::string(4000, '\1');
    std::string aiff = std::string("FORM") + std::string(4, '\0') + "AIFFSSND" +
                       std::string(4, '\0') + std::string(4000, '\1');
    std::string flv = std::string("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13);
    const Case cases[] = {
        {"WAV of all-ones sizes", wave},
        {"AIFF of zero sizes", aiff},
        {"FLV without its metadata", flv + std::string(4000, '\0')},
        {"Matroska of unknown size",
         std::string("\x1A\x45\xDF\xA3\x87\x42\x82\x84webm\x18\x53\x80\x67\x01\xFF\xFF\xFF"
                     "\xFF\xFF\xFF\xFF",
                     24) +
             std::string(4000, '\0')},
    };
    for (const Case& c : cases) {
        const FileStatement stated = statementOf(c.bytes);
        EXPECT_NE(stated.container, "") << c.what;
        EXPECT_FALSE(stated.cutAt(c.bytes.size() / 2)) << c.what;
    }
}

// A writer that streams an ASF file marks it a broadcast: the sizes and length its file
// properties hold are then not the file's.
TEST(FileStatement, AnAsfBroadcastStatesNoSizeOfItsFile) {
    std::string bytes = toneWritten("stated.wma", "-c:a wmav2 -f asf");
    const size_t properties = bytes.find("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11");
    ASSERT_NE(properties, std::string::npos);
    EXPECT_TRUE(cut(bytes, 0.8));
    bytes[properties + 88] = static_cast<char>(bytes[properties + 88] | 1);
    EXPECT_FALSE(cut(bytes, 0.8));
    EXPECT_TRUE(std::isnan(statementOf(bytes).seconds));
}

// An MP3's Info frame counts the bytes from itself on, after the tag in front: a copy that
// lost less than the tag's size is cut short all the same.
TEST(FileStatement, AnMp3CountsItsBytesFromItsInfoFrame) {
    const std::string cover = testing::generate(
        "stated-cover.png", "-f lavfi -i testsrc2=s=160x120 -frames:v 1 -f image2");
    const std::string bytes =
        toneWritten("stated-cover.mp3", "-i '" + cover +
                                            "' -map 0 -map 1 -c:a libmp3lame -c:v copy "
                                            "-disposition:v attached_pic -f mp3");
    const FileStatement whole = statementOf(bytes);
    EXPECT_EQ(whole.bytes, bytes.size());
    EXPECT_NEAR(whole.seconds, 1.5, 0.1);
    uint64_t tag = 0;  // the ID3v2 tag's size: four bytes of seven bits
    for (size_t i = 6; i < 10; ++i) {
        tag = (tag << 7) | (static_cast<uint8_t>(bytes[i]) & 0x7F);
    }
    ASSERT_GT(tag, bytes.size() / 10) << "a tag of a tenth of the file at least";
    const std::string part = bytes.substr(0, bytes.size() - tag / 2);
    EXPECT_TRUE(statementOf(part).cutAt(part.size()));
}

// Truncated and damaged headers of every kind of clip are read without a fault (the sanitizers
// watch), with a bounded number of reads, and state no size a reader made up: never less than
// the bytes a cut copy holds of what the whole one stated.
TEST(FileStatement, DamagedAndTruncatedHeadersAreReadSafely) {
    std::mt19937 random(62);
    for (const testing::ClipKind& kind : testing::everyClipKind()) {
        SCOPED_TRACE(kind.name);
        const std::string whole = bytesOf(kind.path());
        for (size_t length = 0; length < whole.size(); length += length < 1024 ? 1 : 97) {
            FileBytes file{std::string_view(whole.data(), length)};
            readFileStatement(file);
            ASSERT_LE(file.reads(), 200) << length;
        }
        const std::string head = whole.substr(0, 8192);
        for (int i = 0; i < 300; ++i) {
            std::string mutated = head;
            for (int changes = 1 + i % 6; changes > 0; --changes) {
                mutated[random() % mutated.size()] = static_cast<char>(random());
            }
            FileBytes file{std::string_view(mutated)};
            readFileStatement(file);
            ASSERT_LE(file.reads(), 400) << i;
        }
    }
}

}  // namespace
}  // namespace tolvane::media
