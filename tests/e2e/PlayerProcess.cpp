/*
 * Runs the player as a forked child with a given argument list and environment, its standard input
 * from /dev/null and its output and errors going into a log file. The child's state lives in pid_
 * and ending_: isRunning reaps the child without blocking and records how it ended through
 * noteStatus, waitForExit polls isRunning, and stop sends a signal and then moves to SIGKILL. Once
 * ending_ is set the process counts as ended, and start clears it so the same object can run the
 * program again.
 */
#include "PlayerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvane::e2e {
namespace {

using namespace std::chrono_literals;

// Pointers into each string's own buffer, ended by a null entry as execve expects; they stay valid
// only while `texts` is neither changed nor destroyed.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PlayerProcess::~PlayerProcess() {
    // Only a child that was started and whose ending has not been noted is killed, with a short
    // wait.
    if (pid_ > 0 && !ending_) {
        stop(SIGKILL, 5s);
    }
}

std::string PlayerProcess::start(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment,
                                 const std::filesystem::path& logFile) {
    if (::access(program.c_str(), X_OK) != 0) {
        return program.string() + " cannot be run: " + std::strerror(errno);
    }
    // A process object may run the program again once it ended (a restart).
    ending_.reset();
    logFile_ = logFile;
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || input < 0) {
        return "cannot open the player's log or /dev/null: " + std::string(std::strerror(errno));
    }
    // Everything the child touches is made before the fork: between fork and exec a
    // multithreaded parent's child may only make async-signal-safe calls.
    std::vector<std::string> argumentTexts = {program.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = environment;
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
        // A test process that crashes or is killed takes the player with it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(126);
        }
        if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(log, STDOUT_FILENO) < 0 ||
            ::dup2(log, STDERR_FILENO) < 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // errno is read right after the fork, before the closes below can overwrite it.
    const int forkError = errno;
    ::close(log);
    ::close(input);
    if (pid_ < 0) {
        // A failed fork leaves -1, so isRunning and the destructor treat the object as never
        // started.
        pid_ = -1;
        return "fork failed: " + std::string(std::strerror(forkError));
    }
    return {};
}

void PlayerProcess::noteStatus(int status) {
    Ending ending;
    // A status that is neither a normal exit nor a termination by signal leaves both fields of the
    // ending empty.
    if (WIFEXITED(status)) {
        ending.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
    }
    ending_ = ending;
}

bool PlayerProcess::isRunning() {
    if (pid_ <= 0 || ending_) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs; only a return of its own pid
    // reaps it and ends the running state.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        noteStatus(status);
        return false;
    }
    return true;
}

std::optional<PlayerProcess::Ending> PlayerProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return ending_;
}

PlayerProcess::Ending PlayerProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (isRunning()) {
        ::kill(pid_, signal);
        // When the timed wait runs out, the child is killed and reaped with a blocking waitpid
        // that is retried on EINTR, and noteStatus then records the ending.
        if (!waitForExit(timeout)) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            noteStatus(status);
        }
    }
    // A process that was never started yields an Ending with neither field set.
    return ending_.value_or(Ending{});
}

std::string PlayerProcess::log() const {
    std::ifstream in(logFile_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tolvane::e2e
