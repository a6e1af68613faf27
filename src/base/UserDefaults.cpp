/*
 * Provides a per-user settings store. Written values live in a table that is saved whole and
 * atomically to one file in the user's config folder; registered defaults sit beneath it and are
 * never saved. Each set or remove that changes the table rewrites the file under the lock and then
 * posts a change notification. An optional folder watcher calls reloadFromDisk on outside edits,
 * which replaces the table and posts the notification through the main queue. Typed getters
 * convert between the value kinds, for example a string "yes" to true or 4.7 to 4.
 */
#include "base/UserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "base/AtomicFile.h"
#include "base/DefaultsIni.h"
#include "base/Describe.h"
#include "base/DirectoryWatcher.h"
#include "base/DisplayName.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/NotificationCenter.h"

namespace tolvane::base {

namespace {

// A settings file is small; anything far larger is not ours and is not read into memory.
constexpr std::size_t maxFileSize = 16 * 1024 * 1024;

// Kinds are compared first, so std::get<double>(b) cannot throw. NaN counts as equal to NaN, so
// setting NaN over NaN is not seen as a change.
bool sameValue(const DefaultsValue& a, const DefaultsValue& b) {
    if (a.index() != b.index()) {
        return false;
    }
    if (const auto* x = std::get_if<double>(&a)) {
        double y = std::get<double>(b);
        return *x == y || (std::isnan(*x) && std::isnan(y));
    }
    return a == b;
}

// Walks both tables side by side in iteration order, so the same entries listed in a different
// order count as different.
bool sameTable(const DefaultsTable& a, const DefaultsTable& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !sameValue(i->second, j->second)) {
            return false;
        }
    }
    return true;
}

// Text made only of whitespace gives an empty view. For example, "  5\n" gives "5".
std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole trimmed text must be consumed: "12abc", "" and an out-of-range number all give
// nullopt. std::from_chars does not accept a leading '+', so "+5" fails too.
template <class T>
std::optional<T> parseNumber(std::string_view text) {
    text = trimmed(text);
    T value{};
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Rounds toward zero (3.9 gives 3, -3.9 gives -3). NaN gives 0, and values beyond the int64 range
// clamp to its ends instead of casting, which would be undefined.
std::int64_t truncateToInteger(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double limit = 9223372036854775807.0;  // rounds to 2^63
    // The limit equals 2^63, which int64 cannot hold, so >= is needed: casting exactly 2^63 would
    // overflow.
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// Changes only ASCII letters, independent of the locale.
std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

// Held by shared_ptr so that the task posted by reloadFromDisk can find out, through a weak_ptr,
// whether the store still exists.
struct UserDefaults::Impl {
    Options options;
    std::filesystem::path file;
    // The owning UserDefaults, passed as the sender of each change notification.
    const void* sender = nullptr;

    mutable std::mutex mutex;
    DefaultsTable registered;
    // Values in `stored` override `registered`, and only `stored` is written to the file.
    DefaultsTable stored;
    bool unsaved = false;  // the last write failed, so the file lags behind `stored`
    std::unique_ptr<DirectoryWatcher> watcher;

    NotificationCenter& center() const {
        return options.center ? *options.center : NotificationCenter::defaultCenter();
    }
    MainQueue& mainQueue() const {
        return options.mainQueue ? *options.mainQueue : MainQueue::shared();
    }

    // Returns a copy, so callers can move parts out of it without touching the tables.
    std::optional<DefaultsValue> lookup(std::string_view key) const {
        std::lock_guard lock(mutex);
        if (auto it = stored.find(key); it != stored.end()) {
            return it->second;
        }
        if (auto it = registered.find(key); it != registered.end()) {
            return it->second;
        }
        return std::nullopt;
    }

    // Permissions are set only when this call created the folder; an existing folder keeps its
    // mode. A folder that already exists counts as success, and a non-folder at that path counts
    // as failure.
    bool makeFolder() const {
        std::error_code error;
        if (std::filesystem::create_directories(options.folder, error)) {
            std::filesystem::permissions(options.folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        }
        return std::filesystem::is_directory(options.folder, error);
    }

    // With the lock held, so the file always matches `stored` once a write returns.
    bool saveLocked() {
        // Set first, so that every early return leaves the failure recorded for the next set or
        // remove to retry.
        unsaved = true;
        if (!makeFolder()) {
            trace("Failed to save user defaults: cannot create " + options.folder.string());
            return false;
        }
        if (auto failure = writeFileAtomically(file, encodeDefaultsIni(stored), 0600)) {
            trace("Failed to save user defaults: " + *failure);
            return false;
        }
        unsaved = false;
        return true;
    }

    // nullopt: the file exists but could not be read, so what is held stays.
    std::optional<DefaultsTable> readFile() const {
        // Symbolic links are refused by default, so a linked settings file counts as unreadable.
        auto result = readWholeFile(file, maxFileSize);
        if (result.contents) {
            return decodeDefaultsIni(*result.contents);
        }
        if (result.missing) {
            // A missing file reads as an empty table, so deleting the file from outside clears
            // every stored value.
            return DefaultsTable();
        }
        trace("Unable to read user defaults: " + result.error);
        return std::nullopt;
    }

    // Called after the lock is released in set and remove, so observers can read values back
    // without waiting on it.
    void postChange() { center().post(didChangeNotification, sender); }
};

UserDefaults::UserDefaults(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    impl_->file = impl_->options.folder / fileName;
    impl_->sender = this;
    // The watcher starts before the first read so that no outside edit falls between the two.
    if (impl_->options.watchForOutsideChanges) {
        startWatching();
    }
    // Locked because the watcher may already be calling reloadFromDisk from its own thread.
    std::lock_guard lock(impl_->mutex);
    if (auto table = impl_->readFile()) {
        impl_->stored = std::move(*table);
    }
}

void UserDefaults::startWatching() {
    if (!impl_->makeFolder()) {
        trace("Unable to watch user defaults: cannot create " + impl_->options.folder.string());
        return;
    }
    std::string error;
    // The callback captures `this`. The destructor stops the watcher first, so the callback cannot
    // outlive the object.
    impl_->watcher = DirectoryWatcher::start(
        impl_->options.folder,
        [this](const std::string& name) {
            // An empty name reloads as well; changes to other files in the folder are ignored.
            if (name.empty() || name == fileName) {
                reloadFromDisk();
            }
        },
        &error);
    if (!impl_->watcher) {
        trace("Unable to watch user defaults: " + error);
    }
}

UserDefaults::~UserDefaults() {
    impl_->watcher.reset();  // joins the watcher thread, which calls into this object
}

UserDefaults& UserDefaults::standard() {
    // Never deleted, so it stays usable until the process exits.
    static auto* defaults = new UserDefaults(Options{defaultFolder()});
    return *defaults;
}

// Only absolute paths are accepted. For example, XDG_CONFIG_HOME "cfg" with HOME "/home/a" gives
// "/home/a/.config/<displayName>". If neither is usable, the result is an empty path.
std::filesystem::path UserDefaults::folderFor(const char* xdgConfigHome, const char* home) {
    const std::string name(displayName());
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        return std::filesystem::path(xdgConfigHome) / name;
    }
    if (home && home[0] == '/') {
        return std::filesystem::path(home) / ".config" / name;
    }
    return {};
}

std::filesystem::path UserDefaults::defaultFolder() {
    auto folder = folderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!folder.empty()) {
        return folder;
    }
    // No usable environment: the account's home from the password database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to report, so 16384 bytes are used instead.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with found left null means the account has no entry, so the folder stays
    // empty.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        folder = folderFor(nullptr, found->pw_dir);
    }
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error) / std::string(displayName());
    }
    return folder;
}

std::filesystem::path UserDefaults::filePath() const {
    return impl_->file;
}

// A later registration of the same key replaces the earlier one. Nothing is saved and no
// notification is posted.
void UserDefaults::registerDefaults(const DefaultsTable& defaults) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [key, value] : defaults) {
        impl_->registered.insert_or_assign(key, value);
    }
}

std::optional<DefaultsValue> UserDefaults::objectForKey(std::string_view key) const {
    return impl_->lookup(key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto value = impl_->lookup(key);
    if (!value) {
        return false;
    }
    if (const auto* b = std::get_if<bool>(&*value)) {
        return *b;
    }
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
        return *i != 0;
    }
    if (const auto* d = std::get_if<double>(&*value)) {
        return *d != 0 && !std::isnan(*d);
    }
    if (const auto* s = std::get_if<std::string>(&*value)) {
        // Strings are trimmed and lowercased: " Yes " is true, "0.0" is false, and "abc" is false.
        // Lists and data are always false.
        std::string text = lowercase(trimmed(*s));
        if (text == "true" || text == "yes") {
            return true;
        }
        if (auto number = parseNumber<double>(text)) {
            return *number != 0 && !std::isnan(*number);
        }
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    auto value = impl_->lookup(key);
    if (!value) {
        return 0;
    }
    if (const auto* b = std::get_if<bool>(&*value)) {
        return *b ? 1 : 0;
    }
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&*value)) {
        return truncateToInteger(*d);
    }
    if (const auto* s = std::get_if<std::string>(&*value)) {
        // The integer parse is tried first so that large integers stay exact. "4.7" fails it and
        // truncates to 4 through the double parse. "9999999999999999999" overflows int64 but
        // parses as a double and clamps to the int64 maximum.
        if (auto integer = parseNumber<std::int64_t>(*s)) {
            return *integer;
        }
        if (auto number = parseNumber<double>(*s)) {
            return truncateToInteger(*number);
        }
    }
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    auto value = impl_->lookup(key);
    if (!value) {
        return 0;
    }
    if (const auto* b = std::get_if<bool>(&*value)) {
        return *b ? 1 : 0;
    }
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&*value)) {
        return *d;
    }
    if (const auto* s = std::get_if<std::string>(&*value)) {
        if (auto number = parseNumber<double>(*s)) {
            return *number;
        }
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto value = impl_->lookup(key);
    if (!value) {
        return std::nullopt;
    }
    // Bools, lists and data give nullopt rather than text.
    if (auto* s = std::get_if<std::string>(&*value)) {
        return std::move(*s);
    }
    if (const auto* i = std::get_if<std::int64_t>(&*value)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&*value)) {
        return describe(*d);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringListForKey(std::string_view key) const {
    auto value = impl_->lookup(key);
    if (!value) {
        return std::nullopt;
    }
    // Only an actual list is returned; a single string is not wrapped into one.
    if (auto* list = std::get_if<std::vector<std::string>>(&*value)) {
        return std::move(*list);
    }
    return std::nullopt;
}

std::optional<DefaultsData> UserDefaults::dataForKey(std::string_view key) const {
    auto value = impl_->lookup(key);
    if (!value) {
        return std::nullopt;
    }
    if (auto* data = std::get_if<DefaultsData>(&*value)) {
        return std::move(*data);
    }
    return std::nullopt;
}

bool UserDefaults::set(std::string key, DefaultsValue value) {
    bool saved;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->stored.find(key);
        // An unchanged value neither rewrites the file nor notifies, but it does retry a save that
        // failed earlier.
        if (it != impl_->stored.end() && sameValue(it->second, value)) {
            return impl_->unsaved ? impl_->saveLocked() : true;
        }
        impl_->stored.insert_or_assign(std::move(key), std::move(value));
        // Notification follows even when the save fails, since the value in memory did change. The
        // return value reports whether the file matches it.
        saved = impl_->saveLocked();
    }
    impl_->postChange();
    return saved;
}

bool UserDefaults::remove(std::string_view key) {
    bool saved;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->stored.find(key);
        if (it == impl_->stored.end()) {
            return impl_->unsaved ? impl_->saveLocked() : true;
        }
        // Only the stored value goes, so a registered default for the key becomes visible again.
        impl_->stored.erase(it);
        saved = impl_->saveLocked();
    }
    impl_->postChange();
    return saved;
}

// Registered defaults are not included.
DefaultsTable UserDefaults::storedValues() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stored;
}

void UserDefaults::reloadFromDisk() {
    {
        std::lock_guard lock(impl_->mutex);
        auto table = impl_->readFile();
        // The comparison also absorbs the watcher's echo of this object's own saves: the file then
        // already equals `stored`, so nothing is posted.
        if (!table || sameTable(*table, impl_->stored)) {
            return;
        }
        impl_->stored = std::move(*table);
    }
    std::weak_ptr<Impl> weak = impl_;
    // The notification goes through the main queue. If the store is destroyed before the task
    // runs, the weak_ptr expires and nothing is posted.
    impl_->mainQueue().post([weak] {
        if (auto impl = weak.lock()) {
            impl->postChange();
        }
    });
}

}  // namespace tolvane::base
