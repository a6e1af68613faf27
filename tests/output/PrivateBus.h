#pragma once

#include <sys/types.h>

#include <string>

namespace tolvane::output::testing {

// A private D-Bus daemon for one test, on a socket in a folder of its own, stopped (by its
// process id) when this object goes away.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon could not be started; `error` then says why.
    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }

  private:
    pid_t pid_ = -1;
    std::string folder_;
    std::string address_;
    std::string error_;
};

}  // namespace tolvane::output::testing
