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
    root.write("sys/class/dmi/id/product_name", "Stage PC\n");
    const auto identity = ApplicationIdentity::read(root.path(), "Linux", "6.1.0-13-amd64");
    EXPECT_EQ(identity.displayName, "Tolvane Player");
    EXPECT_EQ(identity.uppercasedRoleName, "PLAYER");
    EXPECT_EQ(identity.osName, "Debian GNU/Linux");
    EXPECT_EQ(identity.osVersionString, "12");
    EXPECT_EQ(identity.machineModel, "Stage PC");
    EXPECT_FALSE(identity.shortVersion.empty());
    EXPECT_FALSE(identity.buildVersion.empty());
}

TEST(ApplicationIdentityTest, WithoutOsReleaseTheKernelNamesTheSystem) {
    TempFolder root;
    const auto identity = ApplicationIdentity::read(root.path(), "Linux", "6.1.0-13-amd64");
    EXPECT_EQ(identity.osName, "Linux");
    EXPECT_EQ(identity.osVersionString, "6.1");
    EXPECT_FALSE(identity.machineModel);

    root.write("usr/lib/os-release", "NAME='Vendor OS'\nVERSION_ID=3.2\n");
    EXPECT_EQ(ApplicationIdentity::read(root.path(), "Linux", "6.1").osName, "Vendor OS");
}

TEST(ApplicationIdentityTest, VersionNumbersDropAZeroPatch) {
    EXPECT_EQ(formatOsVersion(14, 2, 1), "14.2.1");
    EXPECT_EQ(formatOsVersion(13, 5, 0), "13.5");
    EXPECT_EQ(kernelVersionString("6.18.44-fc-v1607"), "6.18.44");
    EXPECT_EQ(kernelVersionString("6"), "6.0");
    EXPECT_EQ(kernelVersionString("custom"), "custom");
}

TEST(ComputerNameTest, ThePrettyNameWinsOverTheHostName) {
    TempFolder root;
    root.write("etc/machine-info",
               "# set by hostnamectl\nPRETTY_HOSTNAME=\"Stage \\\"Left\\\"\"\n");
    EXPECT_EQ(readComputerName(root.path()), "Stage \"Left\"");
    root.write("etc/machine-info", "CHASSIS=desktop\n");
    EXPECT_FALSE(readComputerName(root.path()).empty());  // the host name
}

}  // namespace
}  // namespace tolvane::state
