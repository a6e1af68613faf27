#include <malloc.h>

#include <QApplication>
#include <cstdio>
#include <span>
#include <variant>

#include "app/PlayerApplication.h"
#include "remote/RemoteControlSettings.h"

int main(int argc, char* argv[]) {
    // Every clip, and every loop of one, opens a decoder with threads of its own. glibc gives
    // threads that allocate at the same time arenas of their own, up to eight per core, and
    // memory freed inside an arena stays with it: over a long show the arenas' free memory kept
    // growing while the memory in use stayed level. A few shared arenas let each decoder reuse
    // what the one before it freed.
    mallopt(M_ARENA_MAX, 4);
    auto parsed = tolvane::remote::parseRemoteControlSettings(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 2;
    }
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    tolvane::app::PlayerApplication player(std::get<tolvane::remote::RemoteControlSettings>(parsed));
    return player.run(application);
}
