#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/SerialQueue.h"
#include "base/coding/Value.h"

namespace tolvane::state {

// Small per-host settings that must outlive a reset of the user's ordinary settings (the
// control node's identifier). Each value is kept twice: in the host file next to the user's
// settings, and in a scrambled mirror file under the application's data folder, named after
// the machine. Reads prefer the mirror. Every change is written through to both files at once
// (on the write queue, in call order), so a value made once survives restarts even on a
// machine without an identity.
class HostPreferences {
  public:
    struct Options {
        std::filesystem::path hostFile;    // plain binary property list
        std::filesystem::path mirrorFile;  // scrambled binary property list
    };

    explicit HostPreferences(Options options);
    ~HostPreferences();
    HostPreferences(const HostPreferences&) = delete;
    HostPreferences& operator=(const HostPreferences&) = delete;

    // The process-wide store over defaultOptions(), made on first use.
    static HostPreferences& shared();
    // Host file "host-<id>.plist" in the user-settings folder; mirror file "ResilientData-<id>"
    // in the application's data folder, where <id> is the machine's short identifier, or "?"
    // when it has none.
    static Options defaultOptions();

    std::optional<std::string> string(std::string_view key);
    std::optional<base::coding::Data> data(std::string_view key);

    // An absent value removes the key.
    void setString(std::string_view key, std::optional<std::string> value);
    void setData(std::string_view key, std::optional<base::coding::Data> value);

    // Waits until every change made so far is on disk.
    void synchronize();

  private:
    using Table = std::map<std::string, base::coding::Value, std::less<>>;

    void load();
    void set(std::string_view key, std::optional<base::coding::Value> value);

    const Options options_;
    std::mutex mutex_;
    bool loaded_ = false;
    Table mirror_;
    Table host_;
    base::SerialQueue writeQueue_{"HostPreferences.writeQueue"};
};

}  // namespace tolvane::state
