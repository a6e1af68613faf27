/*
 * Tests of HostPreferences, which keeps its values in two copies: a host file and a mirror file
 * that is stored scrambled. Most tests set values, call synchronize to write both copies, destroy
 * the object and then build a new one over the same paths, so what the new one reads can only come
 * from disk. Between those steps the tests delete, damage, replace or block one copy to see which
 * copy a read trusts. The captured log checks which traces each read and write emits.
 */
#include "state/HostPreferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../base/FileTestSupport.h"
#include "StateTestSupport.h"
#include "base/Log.h"
#include "base/coding/Plist.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, so the two paths are fixed within one test and never
// shared between tests. The host file goes under config/ and the mirror under data/, and both
// names carry the same twelve-character suffix.
class HostPreferencesTest : public ::testing::Test {
  protected:
    HostPreferences::Options options() const {
        return {tmp / "config/host-0095377d1981.plist", tmp / "data/ResilientData-0095377d1981"};
    }
    // Every call builds a new object over the same two paths, so the old one is reset first and a
    // second open sees only what synchronize wrote.
    std::unique_ptr<HostPreferences> open() { return std::make_unique<HostPreferences>(options()); }

    testing::TempFolder tmp;
    // Collects the traces and errors of the code under test for the whole test, across every
    // object opened in it.
    base::ScopedLogCapture log;
};

TEST_F(HostPreferencesTest, NodeIdentifierSurvivesARestart) {
    auto prefs = open();
    EXPECT_FALSE(prefs->string("GQuorlinGUID"));
    // The missing mirror file, once, as what it is at a first start.
    EXPECT_EQ(log.traces(),
              std::vector<std::string>{"no saved prefs yet: " + options().mirrorFile.string()});
    // A second read of the absent key adds no trace, so the missing mirror is reported only once
    // by this object.
    EXPECT_FALSE(prefs->string("GQuorlinGUID"));
    EXPECT_EQ(log.traces().size(), 1u);

    prefs->setString("GQuorlinGUID", "Ab3dE5g");
    prefs->synchronize();
    EXPECT_EQ(log.traces().back(), "saved prefs");
    // The object is destroyed before the reopen, so the next read cannot be served from memory.
    prefs.reset();

    auto again = open();
    EXPECT_EQ(again->string("GQuorlinGUID"), "Ab3dE5g");
}

TEST_F(HostPreferencesTest, EitherFileAloneKeepsTheValue) {
    auto prefs = open();
    prefs->setString("GQuorlinGUID", "id1");
    prefs->synchronize();
    prefs.reset();

    // The settings folder reset: the mirror still knows.
    fs::remove_all(tmp / "config");
    // With the whole config folder gone, the value comes from the mirror alone.
    EXPECT_EQ(open()->string("GQuorlinGUID"), "id1");

    prefs = open();
    prefs->setString("GQuorlinGUID", "id2");
    prefs->synchronize();
    prefs.reset();
    // Here only the mirror is removed and the host file alone gives "id2", so the earlier reopen
    // wrote both copies again.
    fs::remove(options().mirrorFile);
    EXPECT_EQ(open()->string("GQuorlinGUID"), "id2");
}

TEST_F(HostPreferencesTest, MirrorWinsOverTheHostFile) {
    auto prefs = open();
    prefs->setString("GQuorlinGUID", "mirror");
    prefs->synchronize();
    prefs.reset();

    // Another mirror beside the same host file writes a different value into the host file.
    HostPreferences other({options().hostFile, tmp / "data/ResilientData-?"});
    // This object shares the host file but has a different mirror path, so its write changes the
    // host file and leaves this test's mirror holding "mirror".
    other.setString("GQuorlinGUID", "host");
    other.synchronize();

    EXPECT_EQ(open()->string("GQuorlinGUID"), "mirror");
}

TEST_F(HostPreferencesTest, AbsentValueRemovesTheKeyEverywhere) {
    auto prefs = open();
    prefs->setString("GQuorlinGUID", "id");
    prefs->setData("blob", base::coding::Data{1, 2, 3});
    // Setting nullopt removes the key rather than storing an empty text, and the "blob" key stays
    // as it was.
    prefs->setString("GQuorlinGUID", std::nullopt);
    EXPECT_FALSE(prefs->string("GQuorlinGUID"));
    EXPECT_EQ(prefs->data("blob"), (base::coding::Data{1, 2, 3}));
    EXPECT_FALSE(prefs->string("blob"));  // a value of another kind is no text
    prefs->synchronize();
    prefs.reset();
    auto again = open();
    // The removal survives a restart, and so does the data value beside it.
    EXPECT_FALSE(again->string("GQuorlinGUID"));
    EXPECT_EQ(again->data("blob"), (base::coding::Data{1, 2, 3}));
}

TEST_F(HostPreferencesTest, MirrorFileIsAScrambledPrivatePropertyList) {
    auto prefs = open();
    prefs->setString("GQuorlinGUID", "Ab3dE5g");
    prefs->synchronize();

    std::string bytes = testing::readFile(options().mirrorFile);
    // The key text does not appear in the raw bytes, so the mirror is not written as a plain
    // property list.
    EXPECT_EQ(bytes.find("GQuorlinGUID"), std::string::npos);
    // Running the scrambler over the file bytes with the same parameters gives back a binary
    // property list, so one call both scrambles and unscrambles, in place.
    storageScrambler({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()},
                     hostPreferencesScramblerParameters());
    auto value = base::coding::parseBinaryPlist(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
    ASSERT_TRUE(value.ok());
    ASSERT_TRUE(value->asObject());
    EXPECT_EQ(*value->asObject()->find("GQuorlinGUID"), base::coding::Value::string("Ab3dE5g"));

    // Both copies are created with mode 0600, read and write for the owner only.
    for (const auto& file : {options().mirrorFile, options().hostFile}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

TEST_F(HostPreferencesTest, DamagedMirrorFallsBackToTheHostFile) {
    auto prefs = open();
    prefs->setString("GQuorlinGUID", "id");
    prefs->synchronize();
    prefs.reset();

    // Text that is not a property list makes the read fall back to the host file, and it logs
    // exactly one trace.
    tmp.write("data/ResilientData-0095377d1981", "not a property list at all");
    const auto before = log.traces().size();
    EXPECT_EQ(open()->string("GQuorlinGUID"), "id");
    EXPECT_EQ(log.traces().size(), before + 1);

    // A property list that is not a table is an empty mirror, without a message.
    auto list = base::coding::writeBinaryPlist(
        base::coding::Value::array({base::coding::Value::string("x")}));
    ASSERT_TRUE(list.ok());
    std::string bytes(list->begin(), list->end());
    // Scrambled like a real mirror, this decodes as a property list, but its root is an array, so
    // the host file's "id" is used.
    storageScrambler({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()},
                     hostPreferencesScramblerParameters());
    tmp.write("data/ResilientData-0095377d1981", bytes);
    const auto quiet = log.traces().size();
    EXPECT_EQ(open()->string("GQuorlinGUID"), "id");
    EXPECT_EQ(log.traces().size(), quiet);
}

TEST_F(HostPreferencesTest, SpecialFilesAndLinksInPlaceOfEitherFileAreNotRead) {
    // What the files would say if they were read: a node identifier planted from outside.
    auto prefs = open();
    prefs->setString("GQuorlinGUID", "planted");
    prefs->synchronize();
    prefs.reset();
    // The real files are moved aside and replaced by symlinks to them, so a read through the links
    // would find "planted".
    fs::rename(options().hostFile, tmp / "planted-host");
    fs::rename(options().mirrorFile, tmp / "planted-mirror");

    fs::create_symlink(tmp / "planted-host", options().hostFile);
    fs::create_symlink(tmp / "planted-mirror", options().mirrorFile);
    EXPECT_FALSE(open()->string("GQuorlinGUID"));

    for (const auto& file : {options().hostFile, options().mirrorFile}) {
        fs::remove(file);
        // A FIFO with no writer would block an open for reading. The helper checks that opening
        // and reading return anyway, and the value ends up empty.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    std::optional<std::string> value = "unread";
    EXPECT_TRUE(
        base::testing::returnsWithoutBlockingOn({options().hostFile, options().mirrorFile},
                                                [&] { value = open()->string("GQuorlinGUID"); }));
    EXPECT_FALSE(value);
}

TEST_F(HostPreferencesTest, EachCopyIsWrittenWhenTheOtherCannotBe) {
    // A file where the folder of one copy should be makes that copy unwritable.
    for (const bool hostBlocked : {true, false}) {
        SCOPED_TRACE(hostBlocked ? "host folder blocked" : "mirror folder blocked");
        testing::TempFolder scratch;
        HostPreferences::Options o{scratch / "config/host.plist", scratch / "data/ResilientData-x"};
        // A regular file named "config" or "data" stands where the folder of one copy must be
        // created, so only that copy's write fails.
        scratch.write(hostBlocked ? "config" : "data", "not a folder");
        auto prefs = std::make_unique<HostPreferences>(o);
        prefs->setString("GQuorlinGUID", "kept");
        prefs->synchronize();
        prefs.reset();
        // A fresh object still reads "kept" from the copy that could be written.
        EXPECT_EQ(HostPreferences(o).string("GQuorlinGUID"), "kept");
        const auto traces = log.traces();
        // The failed copy is expected to leave a trace that starts with "saving prefs ".
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const std::string& line) {
            return line.rfind("saving prefs ", 0) == 0;
        }));
    }
}

TEST_F(HostPreferencesTest, LeftoversOfKilledWritesAreRemovedAtLaunchInBothFolders) {
    // Leftovers are a dot, the full file name, a dot and six characters, which is the shape of an
    // interrupted atomic write.
    const std::vector<std::string> leftovers{"config/.host-0095377d1981.plist.a1B2c3",
                                             "data/.ResilientData-0095377d1981.Zz09Aa"};
    // The folders are shared: the user's settings and other programs' files stay.
    const std::vector<std::string> kept{"config/host-0095377d1981.plist",
                                        "config/.defaults.ini.a1B2c3", "data/.other.Zz09Aa",
                                        "data/ResilientData-0095377d1981"};
    for (const auto& name : leftovers) {
        tmp.write(name, "partial");
    }
    for (const auto& name : kept) {
        tmp.write(name, "keep");
    }
    // Constructing the object is enough to remove the leftovers. Names with the same suffix that
    // belong to other files, and the real files themselves, stay.
    auto prefs = open();
    for (const auto& name : leftovers) {
        EXPECT_FALSE(fs::exists(tmp / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(fs::exists(tmp / name)) << name;
    }
}

TEST(HostPreferencesLocation, MirrorNamedAfterTheMachine) {
    // These are the options for the machine that runs the test. After the "ResilientData-" prefix
    // comes either "?" or twelve characters.
    const auto options = HostPreferences::defaultOptions();
    const std::string name = options.mirrorFile.filename().string();
    EXPECT_EQ(name.rfind("ResilientData-", 0), 0u);
    const std::string id = name.substr(std::string("ResilientData-").size());
    EXPECT_TRUE(id == "?" || id.size() == 12) << id;
}

}  // namespace
}  // namespace tolvane::state
