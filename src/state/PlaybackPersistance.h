#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/NotificationCenter.h"
#include "base/SerialQueue.h"
#include "state/GScreenState.h"

namespace tolvane::base {
class MainQueue;
class UserDefaults;
}  // namespace tolvane::base

namespace tolvane::state {

// The player-state store: one merged screen state per output, kept in memory and written to a
// scrambled file per output so that an output can resume after a restart.
//
// Writes are debounced: the first change after a quiet spell is written 10 ms later on the
// save queue, and passes start at least a second apart; a burst of changes costs one write
// per output. Files are replaced atomically, so a crash leaves the old or the new record. A
// write that fails is tried again by the next pass. One-shot commands are never stored: a
// resumed state must not repeat a cache clear or a reload.
//
// A change is merged into the held record on the save queue, not by the caller: merging a
// change into an output that holds a show of many slides copies the whole show, which on the
// main thread would hold the controllers' answers for as long. The held record with the
// changes after it is what every read and save sees.
//
// state(), setState(), clearState() and scheduleSave() belong to the main thread.
class PlaybackPersistance {
  public:
    static constexpr std::string_view autoResumeKey = "autoResumeEnabled";
    static constexpr std::string_view fileExtension = ".playerstate";

    using FileWriter =
        std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view)>;

    struct Options {
        std::filesystem::path directory;             // the "PlaybackState" folder
        base::MainQueue* mainQueue = nullptr;        // nullptr: MainQueue::shared()
        base::UserDefaults* defaults = nullptr;      // nullptr: UserDefaults::standard()
        base::NotificationCenter* center = nullptr;  // where `defaults` posts; nullptr: default
        std::uint32_t scramblerSeed = 0;             // the machine's seed pair
        FileWriter writeFile;  // empty: atomic replace with mode 0600 (tests inject faults)
    };

    explicit PlaybackPersistance(Options options);
    virtual ~PlaybackPersistance();
    PlaybackPersistance(const PlaybackPersistance&) = delete;
    PlaybackPersistance& operator=(const PlaybackPersistance&) = delete;

    // The process-wide store over defaultDirectory(), made on first use.
    static PlaybackPersistance& shared();
    // "PlaybackState" in the application's cache folder.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }
    // The file of `key`, or none when the key cannot name a file.
    std::optional<std::filesystem::path> fileFor(std::string_view key) const;

    // The held record of `key`, read from its file when not yet held. None when auto-resume is
    // off, when there is no record, or when the record was cleared and its file awaits
    // deletion.
    virtual std::optional<GScreenState> state(const std::string& key);
    // Forgets the record; the next pass deletes its file.
    virtual void clearState(const std::string& key);
    // Merges `state` into the key's record (or makes it the record) and schedules a save. A
    // show sent as a payload alone replaces the record's show in either form, as it does on
    // the output.
    virtual void setState(const GScreenState& state, const std::string& key);
    // The same for a record the caller shares and never changes: kept as it is, so that a
    // show of many slides is not copied once more: as the record when the key holds none yet,
    // else until the save queue merges it.
    virtual void setSharedState(std::shared_ptr<const GScreenState> state, const std::string& key);
    // Arranges a save pass when one is due.
    virtual void scheduleSave();

    // Forgets every record and deletes the folder; never overlaps a save pass.
    void removeAll();

    // Writes every pending change now, on the save queue, and waits for it. For the end of
    // the program (no pass may be left waiting for its timer).
    void saveBeforeQuit();

    // Waits until the save queue has finished what it was given so far.
    void waitForSaveQueue();

  private:
    bool autoResumeEnabled() const;
    void save();
    void saveKeys(const std::set<std::string>& keys);
    // Appends a change to the key's held record and has the save queue merge it.
    void holdChange(std::shared_ptr<const GScreenState> change, const std::string& key);
    // Merges the changes held for `key` into its record; any thread, nothing when there are
    // none.
    void mergeHeldChanges(const std::string& key);
    void mergeAllHeldChanges();
    // Logs a failure twice, as the store's readers of the log expect.
    void writeRecord(const std::filesystem::path& file, const GScreenState& record);

    // The queue given, else whichever the application has installed at the time: the store may
    // be made before the application's queue and outlive it.
    base::MainQueue& mainQueue() const;

    const std::filesystem::path directory_;
    base::MainQueue* const givenQueue_;
    base::UserDefaults& defaults_;
    const std::uint32_t scramblerSeed_;
    FileWriter writeFile_;

    // The state-access section: guards states_, heldChanges_ and unsavedStates_. A record is
    // never changed in place: the merged one is made beside it and swapped in, so a record is
    // taken by its pointer and copied, merged or encoded without holding the section.
    std::mutex stateAccess_;
    std::map<std::string, std::shared_ptr<const GScreenState>> states_;
    // Changes not yet merged into the key's record in states_, oldest first.
    std::map<std::string, std::vector<std::shared_ptr<const GScreenState>>> heldChanges_;
    std::set<std::string> unsavedStates_;

    bool savingEnqueued_ = false;  // main thread only
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    base::ScopedObserver userDefaultsObserver_;

    // Last, so that it is destroyed first: queued passes finish while the rest still exists.
    base::SerialQueue saveQueue_{"PlaybackPersistance.saveQueue"};
};

}  // namespace tolvane::state
