#include <QApplication>
#include <cstdio>
#include <span>
#include <variant>

#include "app/PlayerApplication.h"
#include "app/startup/CommandLine.h"
#include "base/MallocArenas.h"
#include "output/brightness/DdcutilLibrary.h"

int main(int argc, char* argv[]) {
    tolvane::base::limitMallocArenas();
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    const auto request = tolvane::app::readCommandLine(arguments);
    if (std::holds_alternative<tolvane::app::ShowUsage>(request)) {
        std::fputs(tolvane::app::usageText(argc > 0 ? argv[0] : "tolvane-player").c_str(), stdout);
        return 0;
    }
    if (const auto* refused = std::get_if<tolvane::app::RefuseArguments>(&request)) {
        std::fprintf(stderr, "%s: %s (see --help)\n", argc > 0 ? argv[0] : "tolvane-player",
                     refused->reason.c_str());
        return tolvane::app::kRefusedArgumentsExitStatus;
    }
    // Qt ends the process with a message about reinstalling when it finds no display.
    if (const std::string reason =
            tolvane::app::missingX11SessionReason(tolvane::app::x11Target(arguments));
        !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return tolvane::app::kNoDisplayExitStatus;
    }
    // Loaded while this is the only thread: the library's notices are kept off standard output
    // for the time of the load, and nothing else can be printing meanwhile.
    tolvane::output::DdcutilLibrary::shared();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    tolvane::app::PlayerApplication player(std::get<tolvane::app::RunPlayer>(request).settings);
    return player.run(application);
}
