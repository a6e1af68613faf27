#pragma once

#include <string>
#include <vector>

namespace tolvane::base::testing {

// The command line that runs `command` so that it is killed when the thread that starts it
// ends. A server a test starts (an X server, a sound server, a bus) then does not outlive a
// test program that a sanitizer or a crash ends without running destructors. setpriv sets
// the parent-death signal and then runs the command in its own process, so the process id
// the spawn returns is the server's. The command's program is looked up in PATH.
inline std::vector<std::string> endingWithItsStarter(std::vector<std::string> command) {
    command.insert(command.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"});
    return command;
}

}  // namespace tolvane::base::testing
