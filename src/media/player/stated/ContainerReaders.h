#pragma once

#include <cstdint>
#include <optional>

#include "media/player/stated/FileBytes.h"
#include "media/player/stated/FileStatement.h"

namespace tolvane::media {

// One reader per container: none when the file is not of its container. Each file lists what
// it reads. A writer that cannot seek back leaves a placeholder where a size goes (zero, all
// ones, an unknown-size mark): that states nothing.
std::optional<FileStatement> readRiff(FileBytes& file);      // WAV, RF64, BW64, AVI
std::optional<FileStatement> readAiff(FileBytes& file);      // AIFF, AIFF-C
std::optional<FileStatement> readMatroska(FileBytes& file);  // Matroska, WebM
std::optional<FileStatement> readMovie(FileBytes& file);     // MP4, MOV, M4A, 3GP
std::optional<FileStatement> readAsf(FileBytes& file);       // WMA, WMV
std::optional<FileStatement> readFlv(FileBytes& file);
std::optional<FileStatement> readFlac(FileBytes& file);
std::optional<FileStatement> readMp3(FileBytes& file);

// Where an ID3v2 tag at `offset` ends; `offset` itself when there is none there.
uint64_t afterId3v2(FileBytes& file, uint64_t offset);

// Whether a 32-bit size is a writer's placeholder: zero or all ones.
inline bool isPlaceholder32(uint64_t size) {
    return size == 0 || size == 0xFFFFFFFFu;
}
// No whole file is this large: a 64-bit size from here up is a mark, not a size.
inline constexpr uint64_t kNoFileThatLarge = uint64_t{1} << 60;

}  // namespace tolvane::media
