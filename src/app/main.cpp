#include <QApplication>
#include <cstdio>
#include <span>
#include <variant>

#include "app/PlayerApplication.h"
#include "base/MallocArenas.h"
#include "remote/RemoteControlSettings.h"

int main(int argc, char* argv[]) {
    tolvane::base::limitMallocArenas();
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
