/*
 * Keeps a small key table twice, once as a plain binary property list and once as a scrambled
 * copy, and hands out strings and data from it. The first get or set loads both files under the
 * mutex. Reads look in the mirror before the host table, while each set changes both tables and
 * queues a snapshot of them for writing. Writes run in call order on a serial queue, so
 * synchronize can wait for them by queuing an empty task behind them.
 */
#include "state/HostPreferences.h"

#include <span>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/UserDefaults.h"
#include "base/coding/Plist.h"
#include "state/MachineIdentity.h"
#include "state/PrivateFolder.h"
#include "state/StateFolders.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {

namespace fs = std::filesystem;
using base::coding::Value;

namespace {

// Read bound passed to readWholeFile for both the host file and the mirror.
constexpr std::size_t kMaxPreferenceFileSize = 1024 * 1024;

// Applied in place both to bytes just read and to bytes about to be written, with the same
// parameters, so one application must undo the other.
void scramble(std::string& bytes) {
    storageScrambler(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()),
        hostPreferencesScramblerParameters());
}

// Reads a table written by writeTable; a missing file and failures are reported on standard
// output and leave the table empty.
std::map<std::string, Value, std::less<>> readTable(const fs::path& file, bool scrambled) {
    std::map<std::string, Value, std::less<>> table;
    auto read = base::readWholeFile(file, kMaxPreferenceFileSize);
    if (!read.contents) {
        // None yet is how every computer starts: said as such, not as a failure.
        base::trace(read.missing ? "no saved prefs yet: " + file.string() : read.error);
        return table;
    }
    std::string bytes = std::move(*read.contents);
    if (scrambled) {
        scramble(bytes);
    }
    auto value = base::coding::parseBinaryPlist(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
    if (!value) {
        base::trace(value.error().description());
        return table;
    }
    // A top level that is not a dictionary gives an empty table rather than an error.
    if (const auto* object = value->asObject()) {
        for (const auto& [key, v] : *object) {
            table.emplace(key, v);
        }
    }
    return table;
}

std::optional<std::string> writeTable(const fs::path& file,
                                      const std::map<std::string, Value, std::less<>>& table,
                                      bool scrambled) {
    base::coding::Object object;
    for (const auto& [key, value] : table) {
        object.set(key, value);
    }
    auto bytes = base::coding::writeBinaryPlist(Value::object(std::move(object)));
    if (!bytes) {
        return bytes.error().description();
    }
    std::string contents(bytes->begin(), bytes->end());
    if (scrambled) {
        scramble(contents);
    }
    // A folder that cannot be made shows as the write's own error.
    ensurePrivateFolder(file.parent_path(), ExistingFolder::keep);
    // Mode 0600 leaves both copies readable and writable by the owner only; the result is the
    // write's error text, or none on success.
    return base::writeFileAtomically(file, contents, 0600);
}

}  // namespace

HostPreferences::HostPreferences(Options options) : options_(std::move(options)) {
    // Writes killed part-way (power loss, kill -9) leave their hidden temporary files behind.
    // Both folders are shared with other files, so only those of this store's two files go.
    base::removeLeftoverTemporaryFilesOf(options_.hostFile);
    base::removeLeftoverTemporaryFilesOf(options_.mirrorFile);
}

HostPreferences::~HostPreferences() = default;

HostPreferences& HostPreferences::shared() {
    // Allocated once and never deleted, so it is not destroyed at exit and stays usable by code
    // that runs during shutdown; the static's initialisation happens once even with concurrent
    // first calls.
    static HostPreferences* preferences = new HostPreferences(defaultOptions());
    return *preferences;
}

HostPreferences::Options HostPreferences::defaultOptions() {
    // Without a short identifier both names use "?", for example host-?.plist, so every such
    // machine gets the same file names.
    const std::string id = MachineIdentity::current().machineShortID.value_or("?");
    Options options;
    options.hostFile = base::UserDefaults::defaultFolder() / ("host-" + id + ".plist");
    options.mirrorFile = applicationSupportFolder() / ("ResilientData-" + id);
    return options;
}

void HostPreferences::load() {
    // Only the first call reads the disk; afterwards the tables are the truth, so a file changed
    // by another process later is not seen.
    if (loaded_) {
        return;
    }
    // Set before reading, so a failed read is not retried and the tables simply stay empty.
    loaded_ = true;
    mirror_ = readTable(options_.mirrorFile, true);
    std::error_code ec;
    // The host file is read only when it exists, so its absence is not traced the way a missing
    // mirror is.
    if (fs::exists(options_.hostFile, ec)) {
        host_ = readTable(options_.hostFile, false);
    }
}

std::optional<std::string> HostPreferences::string(std::string_view key) {
    std::lock_guard lock(mutex_);
    load();
    // The mirror wins when it holds a text; otherwise the host file may.
    for (const Table* table : {&mirror_, &host_}) {
        if (auto it = table->find(key); it != table->end()) {
            if (const auto* s = it->second.asString()) {
                return *s;
            }
        }
    }
    return std::nullopt;
}

std::optional<base::coding::Data> HostPreferences::data(std::string_view key) {
    std::lock_guard lock(mutex_);
    load();
    for (const Table* table : {&mirror_, &host_}) {
        if (auto it = table->find(key); it != table->end()) {
            if (const auto* d = it->second.asData()) {
                return *d;
            }
        }
    }
    return std::nullopt;
}

void HostPreferences::setString(std::string_view key, std::optional<std::string> value) {
    set(key, value ? std::optional<Value>(Value::string(std::move(*value))) : std::nullopt);
}

void HostPreferences::setData(std::string_view key, std::optional<base::coding::Data> value) {
    set(key, value ? std::optional<Value>(Value::data(std::move(*value))) : std::nullopt);
}

void HostPreferences::set(std::string_view key, std::optional<Value> value) {
    std::lock_guard lock(mutex_);
    load();
    // Both tables get the same change, so after a set the two copies agree for this key even if
    // they disagreed when loaded.
    for (Table* table : {&host_, &mirror_}) {
        if (value) {
            table->insert_or_assign(std::string(key), *value);
        } else if (auto it = table->find(key); it != table->end()) {
            table->erase(it);
        }
    }
    // Each copy is written whatever became of the other: either alone keeps the value.
    writeQueue_.async([options = options_, host = host_, mirror = mirror_] {
        // The task holds copies of both tables taken under the lock, so later sets cannot change
        // what this write saves; since tasks run in call order, the last one leaves the newest
        // state on disk.
        const auto hostError = writeTable(options.hostFile, host, false);
        const auto mirrorError = writeTable(options.mirrorFile, mirror, true);
        for (const auto& error : {hostError, mirrorError}) {
            if (error) {
                base::trace("saving prefs " + *error);
            }
        }
        // Success is traced only when both files were written.
        if (!hostError && !mirrorError) {
            base::trace("saved prefs");
        }
    });
}

void HostPreferences::synchronize() {
    // The empty task queues behind every write made so far, and sync returns once it has run.
    writeQueue_.sync([] {});
}

}  // namespace tolvane::state
