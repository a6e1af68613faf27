/*
 * Tests that ApplicationIdentity::read names the program and the system from files under a given
 * root, with the kernel name and release passed in as arguments. Also tests that readComputerName
 * prefers the pretty host name. Each test writes the files it needs into a fresh TempFolder and
 * passes its path as the root.
 */
#include <gmock/gmock.h>

#include "StateTestSupport.h"
#include "state/ApplicationIdentity.h"
#include "state/ComputerName.h"
#include "state/KeyValueFile.h"

namespace tolvane::state {
namespace {

using testing::TempFolder;

TEST(ApplicationIdentityTest, NamesTheProgramAndTheRealSystem) {
    TempFolder root;
    root.write("etc/os-release",
               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
               "VERSION_ID=\"12\"\nID=debian\n");
    root.write("etc/debian_version", "12.11\n");
    root.write("sys/class/dmi/id/product_name", "Stage PC\n");
    // osName comes from NAME, not PRETTY_NAME. The version comes from debian_version (12.11)
    // rather than VERSION_ID (12), and the product name loses its trailing newline.
    const auto identity = ApplicationIdentity::read(root.path(), "Linux", "6.1.0-13-amd64");
    EXPECT_EQ(identity.displayName, "Tolvane Player");
    EXPECT_EQ(identity.appIdentifier, "org.tolvane.Player");
    EXPECT_EQ(identity.uppercasedRoleName, "PLAYER");
    EXPECT_EQ(identity.osName, "Debian GNU/Linux");
    EXPECT_EQ(identity.osVersionString, "12.11");
    EXPECT_EQ(identity.machineModel, "Stage PC");
    EXPECT_FALSE(identity.shortVersion.empty());
    EXPECT_FALSE(identity.buildVersion.empty());
}

TEST(ApplicationIdentityTest, WithoutOsReleaseTheKernelNamesTheSystem) {
    TempFolder root;
    // An empty root has no os-release, so the kernel name becomes osName. The release
    // 6.1.0-13-amd64 gives 6.1: the suffix is cut and the zero patch dropped.
    const auto identity = ApplicationIdentity::read(root.path(), "Linux", "6.1.0-13-amd64");
    EXPECT_EQ(identity.osName, "Linux");
    EXPECT_EQ(identity.osVersionString, "6.1");
    EXPECT_FALSE(identity.machineModel);

    // usr/lib/os-release is read when etc/os-release is missing, and the single quotes around its
    // value are stripped.
    root.write("usr/lib/os-release", "NAME='Vendor OS'\nVERSION_ID=3.2\n");
    EXPECT_EQ(ApplicationIdentity::read(root.path(), "Linux", "6.1").osName, "Vendor OS");
}

// The system's version is major.minor[.patch] whichever file names it.
TEST(ApplicationIdentityTest, TheSystemVersionIsMajorMinorAndAPatchOtherThanZero) {
    struct Case {
        const char* what;
        const char* debianVersion;  // nullptr: no such file
        const char* versionID;      // nullptr: no VERSION_ID
        const char* expected;
    };
    // Traced through the table: 9.13.2 keeps its nonzero patch and 11.7.0 loses its zero one.
    // 22.04 is read as numbers, so its minor becomes 4. A value with no number, such as trixie/sid
    // or rolling, passes on to the next source.
    const Case cases[] = {
        {"Debian's point release", "12.11\n", "12", "12.11"},
        {"a first release keeps its minor 0", "13.0\n", "13", "13.0"},
        {"a three-part point release", "9.13.2\n", "9", "9.13.2"},
        {"a zero patch is dropped", "11.7.0\n", "11", "11.7"},
        {"a testing system names no number: VERSION_ID", "trixie/sid\n", "13", "13.0"},
        {"no debian_version: VERSION_ID", nullptr, "22.04", "22.4"},
        {"neither: the kernel's", "trixie/sid\n", nullptr, "6.1"},
        {"a VERSION_ID without a number: the kernel's", nullptr, "rolling", "6.1"},
    };
    for (const Case& c : cases) {
        // A fresh root per case keeps one case's debian_version from leaking into the next.
        TempFolder root;
        // NAME is always written, so only the version sources vary between cases.
        std::string release = "NAME=\"Some Linux\"\n";
        if (c.versionID != nullptr) {
            release += std::string("VERSION_ID=\"") + c.versionID + "\"\n";
        }
        root.write("etc/os-release", release);
        if (c.debianVersion != nullptr) {
            root.write("etc/debian_version", c.debianVersion);
        }
        EXPECT_EQ(ApplicationIdentity::read(root.path(), "Linux", "6.1.0-13-amd64").osVersionString,
                  c.expected)
            << c.what;
    }
}

TEST(ApplicationIdentityTest, VersionNumbersDropAZeroPatch) {
    EXPECT_EQ(formatOsVersion(14, 2, 1), "14.2.1");
    EXPECT_EQ(formatOsVersion(13, 5, 0), "13.5");
    // The kernel release is cut at its first non-numeric part. A lone major gains .0, and a
    // release with no number comes back unchanged.
    EXPECT_EQ(kernelVersionString("6.18.44-fc-v1607"), "6.18.44");
    EXPECT_EQ(kernelVersionString("6"), "6.0");
    EXPECT_EQ(kernelVersionString("custom"), "custom");
}

TEST(ComputerNameTest, ThePrettyNameWinsOverTheHostName) {
    TempFolder root;
    // The comment line is skipped and the escaped quotes come back unescaped.
    root.write("etc/machine-info",
               "# set by hostnamectl\nPRETTY_HOSTNAME=\"Stage \\\"Left\\\"\"\n");
    EXPECT_EQ(readComputerName(root.path()), "Stage \"Left\"");
    root.write("etc/machine-info", "CHASSIS=desktop\n");
    // Without PRETTY_HOSTNAME the name falls back to the host name, which depends on the machine,
    // so only non-emptiness is checked.
    EXPECT_FALSE(readComputerName(root.path()).empty());  // the host name
}

}  // namespace
}  // namespace tolvane::state
