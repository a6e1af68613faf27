#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/DefaultsValue.h"

namespace tolvane::base {

class MainQueue;
class NotificationCenter;

// Settings of the program: registered defaults (kept in memory only) beneath the values the
// user or program stored, which persist in "defaults.ini" in the configuration folder. Stored
// values win over registered ones. Every change of a stored value — through set/remove or by
// an edit of the file from outside the program — posts didChangeNotification with this object
// as the sender: synchronously for set/remove, on the main queue for outside edits.
// Thread-safe.
class UserDefaults {
  public:
    static constexpr std::string_view didChangeNotification = "userDefaultsDidChange";
    static constexpr std::string_view fileName = "defaults.ini";

    struct Options {
        std::filesystem::path folder;          // where defaults.ini lives; made on demand
        NotificationCenter* center = nullptr;  // nullptr: the default centre
        MainQueue* mainQueue = nullptr;        // nullptr: MainQueue::shared() at posting time
        bool watchForOutsideChanges = true;
    };

    explicit UserDefaults(Options options);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process-wide instance over defaultFolder().
    static UserDefaults& standard();

    // $XDG_CONFIG_HOME/Tolvane Player, or ~/.config/Tolvane Player.
    static std::filesystem::path defaultFolder();
    // The same rule over given variables (nullptr: unset); relative paths are ignored, as the
    // base-directory convention asks.
    static std::filesystem::path folderFor(const char* xdgConfigHome, const char* home);

    std::filesystem::path filePath() const;

    // Adds to the registered defaults; never written to disk.
    void registerDefaults(const DefaultsTable& defaults);

    std::optional<DefaultsValue> objectForKey(std::string_view key) const;
    // Missing or unconvertible: false, 0, 0.0. Numbers and strings convert as their text
    // suggests ("12" reads as 12, "true"/"yes" as true, 2.7 as integer 2).
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // Absent when missing or not text (numbers read as their decimal text).
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<std::vector<std::string>> stringListForKey(std::string_view key) const;
    std::optional<DefaultsData> dataForKey(std::string_view key) const;

    // Stores the value. Returns false when it could not be saved to disk; the value still
    // holds for this run.
    bool set(std::string key, DefaultsValue value);
    bool set(std::string key, const char* text) { return set(std::move(key), std::string(text)); }
    template <class Integer>
    requires(std::is_integral_v<Integer> &&
             !std::is_same_v<Integer, bool>) bool set(std::string key, Integer value) {
        return set(std::move(key), DefaultsValue(static_cast<std::int64_t>(value)));
    }
    bool remove(std::string_view key);

    // The stored values, without the registered ones.
    DefaultsTable storedValues() const;

    // Re-reads the file and announces a difference on the main queue; the watcher calls it
    // after outside edits.
    void reloadFromDisk();

  private:
    void startWatching();

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tolvane::base
