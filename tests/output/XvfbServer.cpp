/*
 * Runs a private Xvfb for one test. The constructor finds Xvfb in PATH, spawns it with descriptor
 * 3 as the end of a pipe, and reads from that pipe the display number the server picked. run
 * spawns a program with DISPLAY pointed at that display. The monitor helpers call xrandr through
 * run, and outputTaken_ remembers whether a monitor already holds the server's output. screenSize
 * and setOutputEdid open a connection of their own for each call. Every method that needs the
 * server depends on displayName_ having been set.
 */
#include "XvfbServer.h"

#include "ChildLine.h"
#include "base/EndsWithItsStarter.h"
#include "base/LoadedMachineWait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace tolvane::output::testing {

namespace {

constexpr int startTimeoutMilliseconds = tolvane::testing::kLoadedMachineWaitMilliseconds;

// Tries each entry of PATH in order. With "/usr/local/bin:/usr/bin", it checks
// /usr/local/bin/Xvfb, then /usr/bin/Xvfb. A trailing colon yields an empty last entry, which
// makes the bare program name relative to the working folder. Returns an empty string when nothing
// is executable.
std::string findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= entries.size()) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        const std::filesystem::path candidate =
            std::filesystem::path(entries.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

// The pointers point into the strings' buffers, so `arguments` must outlive the result and must
// not change while it is used.
std::vector<char*> argv(std::vector<std::string>& arguments) {
    std::vector<char*> result;
    for (std::string& a : arguments) {
        result.push_back(a.data());
    }
    result.push_back(nullptr);
    return result;
}

// Retries a wait cut short by a signal. Returns the exit code only for a normal exit, and -1 for
// death by signal or a failed wait.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArguments) {
    const std::string xvfb = findInPath("Xvfb");
    if (xvfb.empty()) {
        error_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The server writes the display number it chose to the descriptor it is given.
    constexpr int displayFd = 3;
    // -noreset keeps the server from resetting when its last client disconnects between test
    // steps.
    std::vector<std::string> arguments = {xvfb,        "-displayfd", std::to_string(displayFd),
                                          "-screen",   "0",          screen,
                                          "-nolisten", "tcp",        "-noreset"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fds[1] == displayFd) {
        // dup2 onto itself would keep close-on-exec; go through a spare descriptor.
        const int spare = ::fcntl(fds[1], F_DUPFD_CLOEXEC, displayFd + 1);
        ::close(fds[1]);
        fds[1] = spare;
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], displayFd);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The list is replaced here, so argv is built only afterwards; pointers into the old strings
    // would dangle.
    arguments = base::testing::endingWithItsStarter(std::move(arguments));
    auto args = argv(arguments);
    const int spawned =
        ::posix_spawn(&pid_, arguments[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }
    if (const auto line = readFirstLine(fds[0], startTimeoutMilliseconds)) {
        // A reported "99" becomes ":99".
        displayName_ = ":" + *line;
    }
    ::close(fds[0]);
    if (displayName_.empty()) {
        error_ = "Xvfb did not report a display";
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

// Copies the environment without any DISPLAY entry, then adds DISPLAY for this server, so the
// program cannot reach another display. posix_spawnp looks the program up in PATH. Only stdout is
// silenced, and the program's stderr stays visible.
int XvfbServer::run(const std::vector<std::string>& arguments) const {
    if (displayName_.empty() || arguments.empty()) {
        return -1;
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) {
            environment.emplace_back(*e);
        }
    }
    environment.push_back("DISPLAY=" + displayName_);
    std::vector<std::string> copy = arguments;
    auto args = argv(copy);
    auto env = argv(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? waitFor(pid) : -1;
}

bool XvfbServer::addMonitor(const Monitor& monitor) {
    // Physical sizes as a 96 dpi monitor would report them (RandR wants some).
    auto millimetres = [](int pixels) { return std::to_string(pixels * 254 / 960); };
    const std::string geometry = std::to_string(monitor.width) + "/" + millimetres(monitor.width) +
                                 "x" + std::to_string(monitor.height) + "/" +
                                 millimetres(monitor.height) + "+" + std::to_string(monitor.x) +
                                 "+" + std::to_string(monitor.y);
    const bool ok = run({"xrandr", "--setmonitor", monitor.name, geometry,
                         outputTaken_ ? "none" : "screen"}) == 0;
    // The flag is set only after a success, so if the first add fails, the next add still takes
    // the output.
    outputTaken_ = outputTaken_ || ok;
    return ok;
}

bool XvfbServer::removeMonitor(const std::string& name) {
    return run({"xrandr", "--delmonitor", name}) == 0;
}

bool XvfbServer::setUpTwoMonitors() {
    // Short-circuits: RIGHT is not added when LEFT fails.
    return addMonitor(leftMonitor()) && addMonitor(rightMonitor());
}

std::pair<int, int> XvfbServer::screenSize() const {
    Display* display = XOpenDisplay(displayName_.c_str());
    if (!display) {
        return {0, 0};
    }
    Window root = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    // Reads the root window's size, which follows screen changes made through RandR.
    XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border,
                 &depth);
    XCloseDisplay(display);
    return {static_cast<int>(width), static_cast<int>(height)};
}

bool XvfbServer::setOutputEdid(const std::string& output,
                               const std::vector<std::uint8_t>& edid) const {
    Display* display = XOpenDisplay(displayName_.c_str());
    if (!display) {
        return false;
    }
    bool set = false;
    if (XRRScreenResources* resources =
            XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
        // Stops after the first output whose name matches. The name is not NUL-terminated, hence
        // the explicit length.
        for (int i = 0; i < resources->noutput && !set; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (info &&
                output == std::string(info->name, static_cast<std::size_t>(info->nameLen))) {
                // Replaces the property wholesale with 8-bit items, one per EDID byte. XSync makes
                // the server process the change before the connection closes.
                XRRChangeOutputProperty(display, resources->outputs[i],
                                        XInternAtom(display, RR_PROPERTY_RANDR_EDID, False),
                                        XA_INTEGER, 8, PropModeReplace, edid.data(),
                                        static_cast<int>(edid.size()));
                XSync(display, False);
                set = true;
            }
            if (info) {
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(resources);
    }
    XCloseDisplay(display);
    return set;
}

}  // namespace tolvane::output::testing
