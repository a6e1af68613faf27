#include "media/player/stated/FileStatement.h"

#include "media/player/stated/ContainerReaders.h"

namespace tolvane::media {

FileStatement readFileStatement(FileBytes& file) {
    // MP3 last: a frame's sync is the loosest of these marks.
    for (const auto read :
         {readRiff, readAiff, readMatroska, readMovie, readAsf, readFlv, readFlac, readMp3}) {
        if (auto statement = read(file)) {
            return *statement;
        }
    }
    return {};
}

FileStatement readFileStatement(const std::string& path) {
    auto file = FileBytes::open(path);
    return file ? readFileStatement(*file) : FileStatement{};
}

}  // namespace tolvane::media
