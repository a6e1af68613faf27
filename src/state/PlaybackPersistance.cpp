#include "state/PlaybackPersistance.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/RegularFile.h"
#include "base/UserDefaults.h"
#include "base/coding/Json.h"
#include "state/Digest.h"
#include "state/FileNameSegment.h"
#include "state/MachineIdentity.h"
#include "state/PrivateFolder.h"
#include "state/StateFolders.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {

namespace fs = std::filesystem;

namespace {

constexpr double kSaveDelay = 0.010;
constexpr double kPauseAfterPass = 0.990;
// A stored state holds one show; anything far larger is not a file this store wrote.
constexpr std::size_t kMaxStateFileSize = 64 * 1024 * 1024;
// A replacing write names its temporary file ".<name>.XXXXXX", 8 bytes more than the file's
// own name, and both must fit the 255 bytes a file name may have.
constexpr std::size_t kMaxStoredFileNameBytes = 255 - 8;
constexpr std::size_t kDigestBytes = 40;

void scramble(std::string& bytes, std::uint32_t seed) {
    storageScrambler(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()),
        playerStateScramblerParameters(seed));
}

// Commands run once when applied; a stored copy would run them again at every resume.
void dropOneShotCommands(GScreenState& state) {
    state.run.reset();
}

// The output drops whatever show it had, one made on the player from a chosen file included,
// for a show sent as a payload alone; the stored record does the same, or a restart would
// resume the show that was replaced. A payload beside a record of the same show still merges
// by the record.
void mergeIntoStored(GScreenState& record, const GScreenState& change) {
    if (change.composition && !change.compstate) {
        record.compstate.reset();
    }
    record.coalesce(change);
}

}  // namespace

PlaybackPersistance::PlaybackPersistance(Options options)
    : directory_(std::move(options.directory)),
      givenQueue_(options.mainQueue),
      defaults_(options.defaults ? *options.defaults : base::UserDefaults::standard()),
      scramblerSeed_(options.scramblerSeed),
      writeFile_(std::move(options.writeFile)) {
    if (!writeFile_) {
        writeFile_ = [](const fs::path& path, std::string_view bytes) {
            return base::writeFileAtomically(path, bytes, 0600);
        };
    }
    // A save killed part-way (power loss, kill -9) leaves its hidden temporary file behind.
    base::removeLeftoverTemporaryFiles(directory_);
    auto& center = options.center ? *options.center : base::NotificationCenter::defaultCenter();
    std::weak_ptr<int> alive = alive_;
    userDefaultsObserver_ = center.observe(std::string(base::UserDefaults::didChangeNotification),
                                           nullptr, [this, alive](const base::Notification&) {
                                               mainQueue().post([this, alive] {
                                                   if (alive.lock()) {
                                                       scheduleSave();
                                                   }
                                               });
                                           });
}

base::MainQueue& PlaybackPersistance::mainQueue() const {
    return givenQueue_ ? *givenQueue_ : base::MainQueue::shared();
}

PlaybackPersistance::~PlaybackPersistance() {
    userDefaultsObserver_.cancel();
    alive_.reset();
}

PlaybackPersistance& PlaybackPersistance::shared() {
    static PlaybackPersistance* store = [] {
        Options options;
        options.directory = defaultDirectory();
        options.scramblerSeed = MachineIdentity::current().storageScramblerSeed;
        return new PlaybackPersistance(std::move(options));
    }();
    return *store;
}

fs::path PlaybackPersistance::defaultDirectory() {
    return applicationCachesFolder() / "PlaybackState";
}

std::optional<fs::path> PlaybackPersistance::fileFor(std::string_view key) const {
    if (!isSafeFileName(key)) {
        return std::nullopt;
    }
    std::string name = std::string(key) + std::string(fileExtension);
    if (name.size() > kMaxStoredFileNameBytes) {
        // Too long to be the file's name as it stands: the start of the key, cut at a character
        // boundary, and the digest of the whole key, which keeps long keys apart.
        std::size_t cut = kMaxStoredFileNameBytes - fileExtension.size() - kDigestBytes - 1;
        while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name = std::string(key.substr(0, cut)) + "~" + sha1Hex(key) + std::string(fileExtension);
    }
    return directory_ / name;
}

bool PlaybackPersistance::autoResumeEnabled() const {
    return defaults_.boolForKey(autoResumeKey);
}

std::optional<GScreenState> PlaybackPersistance::state(const std::string& key) {
    if (!autoResumeEnabled()) {
        return std::nullopt;
    }
    mergeHeldChanges(key);
    {
        std::lock_guard lock(stateAccess_);
        if (auto it = states_.find(key); it != states_.end()) {
            return *it->second;
        }
        // Cleared and not yet deleted: the file on disk is what was cleared.
        if (unsavedStates_.contains(key)) {
            return std::nullopt;
        }
    }
    auto file = fileFor(key);
    if (!file) {
        return std::nullopt;
    }
    auto read = base::readWholeFile(*file, kMaxStateFileSize);
    // An output that never kept a state (every output at a first start) has no file: normal,
    // and said so.
    base::trace("persistence reading from: " + file->string() +
                (read.missing ? " (nothing saved yet)" : ""));
    if (!read.contents) {
        return std::nullopt;
    }
    std::string text = std::move(*read.contents);
    scramble(text, scramblerSeed_);
    auto value = base::coding::parseJson(text);
    if (!value) {
        base::logError(base::Topic::playerPersistance, value.error().description());
        return std::nullopt;
    }
    auto decoded = base::coding::decode<GScreenState>(*value);
    if (!decoded) {
        base::logError(base::Topic::playerPersistance, decoded.error().description());
        return std::nullopt;
    }
    GScreenState record = std::move(decoded).value();
    dropOneShotCommands(record);
    auto held = std::make_shared<const GScreenState>(record);
    std::lock_guard lock(stateAccess_);
    states_[key] = std::move(held);
    return record;
}

void PlaybackPersistance::clearState(const std::string& key) {
    {
        std::lock_guard lock(stateAccess_);
        states_.erase(key);
        heldChanges_.erase(key);
        unsavedStates_.insert(key);
    }
    scheduleSave();
}

void PlaybackPersistance::setState(const GScreenState& state, const std::string& key) {
    setSharedState(std::make_shared<const GScreenState>(state), key);
}

void PlaybackPersistance::setSharedState(std::shared_ptr<const GScreenState> state,
                                         const std::string& key) {
    bool held = false;
    {
        std::lock_guard lock(stateAccess_);
        held = states_.contains(key);
        if (!held && !state->run) {
            states_[key] = std::move(state);
            unsavedStates_.insert(key);
        }
    }
    if (held) {
        holdChange(std::move(state), key);
    } else if (state) {
        GScreenState record = *state;
        dropOneShotCommands(record);
        std::lock_guard lock(stateAccess_);
        states_[key] = std::make_shared<const GScreenState>(std::move(record));
        unsavedStates_.insert(key);
    }
    scheduleSave();
}

void PlaybackPersistance::holdChange(std::shared_ptr<const GScreenState> change,
                                     const std::string& key) {
    bool first = false;
    {
        std::lock_guard lock(stateAccess_);
        auto& changes = heldChanges_[key];
        first = changes.empty();
        changes.push_back(std::move(change));
        unsavedStates_.insert(key);
    }
    // One merge job while changes are held: those that come before it ends are merged by it.
    if (first) {
        saveQueue_.async([this] { mergeAllHeldChanges(); });
    }
}

void PlaybackPersistance::mergeAllHeldChanges() {
    std::vector<std::string> keys;
    {
        std::lock_guard lock(stateAccess_);
        for (const auto& [key, changes] : heldChanges_) {
            keys.push_back(key);
        }
    }
    for (const auto& key : keys) {
        mergeHeldChanges(key);
    }
}

void PlaybackPersistance::mergeHeldChanges(const std::string& key) {
    for (;;) {
        std::shared_ptr<const GScreenState> record;
        std::vector<std::shared_ptr<const GScreenState>> changes;
        {
            std::lock_guard lock(stateAccess_);
            const auto held = heldChanges_.find(key);
            const auto it = states_.find(key);
            if (held == heldChanges_.end() || it == states_.end()) {
                return;
            }
            record = it->second;
            changes = held->second;
        }
        GScreenState merged = *record;
        for (const auto& change : changes) {
            mergeIntoStored(merged, *change);
        }
        dropOneShotCommands(merged);
        auto mergedRecord = std::make_shared<const GScreenState>(std::move(merged));
        std::lock_guard lock(stateAccess_);
        const auto it = states_.find(key);
        const auto held = heldChanges_.find(key);
        // Merged by the other thread meanwhile, or cleared and set again: merge what is held
        // now.
        if (it == states_.end() || it->second != record || held == heldChanges_.end() ||
            held->second.size() < changes.size() ||
            !std::equal(changes.begin(), changes.end(), held->second.begin())) {
            continue;
        }
        it->second = std::move(mergedRecord);
        held->second.erase(held->second.begin(),
                           held->second.begin() + static_cast<std::ptrdiff_t>(changes.size()));
        if (held->second.empty()) {
            heldChanges_.erase(held);
            return;
        }
    }
}

void PlaybackPersistance::scheduleSave() {
    if (!autoResumeEnabled() || savingEnqueued_) {
        return;
    }
    {
        std::lock_guard lock(stateAccess_);
        if (unsavedStates_.empty()) {
            return;
        }
    }
    savingEnqueued_ = true;
    std::weak_ptr<int> alive = alive_;
    mainQueue().postAfter(kSaveDelay, [this, alive] {
        if (alive.lock()) {
            saveQueue_.async([this] { save(); });
        }
    });
}

void PlaybackPersistance::save() {
    std::set<std::string> keys;
    {
        std::lock_guard lock(stateAccess_);
        keys.swap(unsavedStates_);
    }
    saveKeys(keys);
    std::weak_ptr<int> alive = alive_;
    mainQueue().postAfter(kPauseAfterPass, [this, alive] {
        if (alive.lock()) {
            savingEnqueued_ = false;
            scheduleSave();
        }
    });
}

void PlaybackPersistance::saveKeys(const std::set<std::string>& keys) {
    for (const auto& key : keys) {
        mergeHeldChanges(key);
        std::shared_ptr<const GScreenState> record;
        {
            std::lock_guard lock(stateAccess_);
            if (auto it = states_.find(key); it != states_.end()) {
                record = it->second;
            }
        }
        auto file = fileFor(key);
        if (!file) {
            // The record stays in memory for this run; such a key cannot name a file.
            base::logError(base::Topic::playerPersistance, "not a usable output name:", key);
            continue;
        }
        if (!record) {
            std::error_code ignored;
            fs::remove(*file, ignored);
            base::trace("persistence deleting: " + file->string());
            continue;
        }
        // A failed key waits for its next change: retrying every pass would only repeat the
        // same failure (a full or read-only disk) and its log lines each second.
        writeRecord(*file, *record);
    }
}

void PlaybackPersistance::writeRecord(const fs::path& file, const GScreenState& record) {
    auto logTwice = [](const std::string& error) {
        base::logError(base::Topic::playerPersistance, error);
        base::logError(base::Topic::playerPersistance, error);
    };
    auto text = base::coding::writeJson(base::coding::encode(record));
    if (!text) {
        logTwice(text.error().description());
        return;
    }
    std::string bytes = std::move(text).value();
    scramble(bytes, scramblerSeed_);
    if (auto error = ensurePrivateFolder(directory_, ExistingFolder::restrict)) {
        logTwice(*error);
        return;
    }
    if (auto error = writeFile_(file, bytes)) {
        logTwice(*error);
        return;
    }
    base::trace("persistence writing to: " + file.string());
    return;
}

void PlaybackPersistance::removeAll() {
    saveQueue_.sync([this] {
        {
            std::lock_guard lock(stateAccess_);
            states_.clear();
            heldChanges_.clear();
            unsavedStates_.clear();
        }
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    });
}

void PlaybackPersistance::saveBeforeQuit() {
    if (!autoResumeEnabled()) {
        return;
    }
    saveQueue_.sync([this] {
        std::set<std::string> keys;
        {
            std::lock_guard lock(stateAccess_);
            keys.swap(unsavedStates_);
        }
        saveKeys(keys);
    });
}

void PlaybackPersistance::waitForSaveQueue() {
    saveQueue_.sync([] {});
}

}  // namespace tolvane::state
