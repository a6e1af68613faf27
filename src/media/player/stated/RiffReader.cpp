// RIFF forms: WAV (RIFF, RF64, BW64) and AVI.
//
// | where                  | field                              | read as                        |
// |------------------------|------------------------------------|--------------------------------|
// | 0                      | "RIFF", "RF64" or "BW64"           | the form                       |
// | 4                      | form size, LE32                    | ends at 8 + size               |
// | 8                      | "WAVE" or "AVI "                   | the kind                       |
// | each chunk from 12     | id, size LE32, data padded to even | ends at its start + 8 + size   |
// | "ds64" (RF64, BW64)    | form size LE64, data size LE64     | stand for the sizes of FFFFFFFF|
// | WAV "fmt " + 8         | bytes a second, LE32               | the data's length, printed     |
// | AVI "LIST" "hdrl"      | "avih": µs a picture (+0),         | the length, printed            |
// |                        |   pictures (+16), LE32             |                                |
// | AVI after its form     | "RIFF" "AVIX" forms of > 1 GB      | as the first form              |
//
// Placeholders: a size of 0 or FFFFFFFF (RF64 and BW64 always put FFFFFFFF and a ds64 size,
// which a writer that cannot seek back leaves 0). A chunk of unknown size ends the walk.
#include <cstdint>

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {
// Internal to this reader; named, as builds may join readers into one unit.
namespace riff_reader {

constexpr int kMostChunks = 4096;
constexpr int kMostForms = 256;  // an AVI's RIFF forms, a gigabyte each

struct Sizes64 {
    uint64_t form = 0;
    uint64_t data = 0;
};

Sizes64 readDs64(FileBytes& file, uint64_t at) {
    const std::vector<uint8_t> bytes = file.read(at, 16);
    ByteCursor c(bytes);
    Sizes64 sizes{c.le(8), c.le(8)};
    return c.ok() ? sizes : Sizes64{};
}

// A chunk's size, with RF64's stand-ins: none when it is a placeholder.
std::optional<uint64_t> statedSize(uint64_t size32, uint64_t size64) {
    if (size32 == 0xFFFFFFFFu) {
        return size64 != 0 && size64 < kNoFileThatLarge ? std::optional(size64) : std::nullopt;
    }
    return size32 != 0 ? std::optional(size32) : std::nullopt;
}

struct FormWalk {
    FileStatement& statement;
    FileBytes& file;
    bool wave;
    Sizes64 sizes64;
    uint64_t bytesASecond = 0;
    uint64_t microsecondsAPicture = 0;
    uint64_t pictures = 0;

    void readAviHeader(uint64_t listData, uint64_t listEnd) {
        const std::vector<uint8_t> bytes = file.read(listData, 64);
        ByteCursor c(bytes);
        if (!c.tagIs("avih") || listData + 8 + 20 > listEnd) {
            return;
        }
        c.skip(4);
        microsecondsAPicture = c.le(4);
        c.skip(12);
        pictures = c.le(4);
    }

    // Walks the chunks from `at` to `end` (the form's, or the file's when the form's size is a
    // placeholder); false when a chunk's size is one, and nothing further can be placed.
    bool walk(uint64_t at, uint64_t end) {
        for (int chunk = 0; chunk < kMostChunks && at + 8 <= end && at + 8 <= file.size();
             ++chunk) {
            const std::vector<uint8_t> header = file.read(at, 12);
            ByteCursor c(header);
            const std::string_view id = c.text(4);
            const uint64_t size32 = c.le(4);
            const std::string_view listKind = c.text(4);
            if (id.size() != 4) {
                return false;
            }
            if (id == "ds64") {
                sizes64 = readDs64(file, at + 8);
            }
            if (wave && id == "fmt ") {
                const std::vector<uint8_t> format = file.read(at + 8, 12);
                ByteCursor f(format);
                f.skip(8);
                bytesASecond = f.le(4);
            }
            const auto size = statedSize(size32, id == "data" ? sizes64.data : 0);
            if (!size) {
                return false;
            }
            if (!wave && id == "LIST" && listKind == "hdrl") {
                readAviHeader(at + 12, at + 8 + *size);
            }
            if (wave && id == "data" && bytesASecond > 0) {
                statement.seconds = static_cast<double>(*size) / static_cast<double>(bytesASecond);
            }
            at += 8 + *size + (*size & 1);
            statement.reaches(at - (*size & 1));
        }
        return true;
    }
};

}  // namespace riff_reader

std::optional<FileStatement> readRiff(FileBytes& file) {
    using namespace riff_reader;
    const std::vector<uint8_t> head = file.read(0, 12);
    ByteCursor c(head);
    const std::string_view form = c.text(4);
    const uint64_t formSize32 = c.le(4);
    const std::string_view kind = c.text(4);
    if ((form != "RIFF" && form != "RF64" && form != "BW64") ||
        (kind != "WAVE" && kind != "AVI ")) {
        return std::nullopt;
    }
    FileStatement statement;
    const bool wave = kind == "WAVE";
    statement.container = wave ? "WAV" : "AVI";
    // An AVI's pictures count from its clock's zero, a late start's first ones empty.
    statement.lengthIsAnEnd = !wave;
    FormWalk walk{statement, file, wave, {}};
    if (form != "RIFF") {
        // The ds64 chunk comes first, where the form's size stands.
        const std::vector<uint8_t> ds64Head = file.read(12, 8);
        ByteCursor d(ds64Head);
        if (d.tagIs("ds64")) {
            walk.sizes64 = readDs64(file, 20);
        }
    }
    const auto formSize = statedSize(formSize32, walk.sizes64.form);
    if (formSize) {
        statement.reaches(8 + *formSize);
    }
    const uint64_t formEnd = formSize ? 8 + *formSize : file.size();
    if (walk.walk(12, formEnd) && formSize && !wave) {
        // An AVI past a gigabyte goes on in further forms, each with its own size.
        uint64_t at = 8 + *formSize + (*formSize & 1);
        for (int forms = 0; forms < kMostForms && at + 12 <= file.size(); ++forms) {
            const std::vector<uint8_t> next = file.read(at, 12);
            ByteCursor n(next);
            const bool riff = n.tagIs("RIFF");
            const auto size = statedSize(n.le(4), 0);
            if (!riff || !n.tagIs("AVIX") || !size) {
                break;
            }
            statement.reaches(at + 8 + *size);
            walk.walk(at + 12, at + 8 + *size);
            at += 8 + *size + (*size & 1);
        }
    }
    // A writer that could not seek back leaves the pictures counted at a placeholder too: the
    // count is printed only where the form's size was written.
    if (!wave && formSize && walk.microsecondsAPicture > 0 && !isPlaceholder32(walk.pictures)) {
        statement.seconds = static_cast<double>(walk.pictures) *
                            static_cast<double>(walk.microsecondsAPicture) / 1e6;
    }
    return statement;
}

}  // namespace tolvane::media
