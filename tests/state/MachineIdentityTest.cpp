/*
 * Tests that read machine facts from a fake system tree inside a temporary folder and derive a
 * MachineIdentity from them. MachineTree writes the DMI, device-tree, machine-id and network
 * interface files, and sources() points the readers at that folder with a fixed machine name.
 * readMachineFacts gathers the serial number, model, machine name and built-in MAC address.
 * MachineIdentity::from turns these into hashed and joined identity strings and the storage
 * scrambler seed.
 */
#include "state/MachineIdentity.h"

#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "base/Log.h"
#include "state/StorageScrambler.h"

namespace tolvane::state {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A fixture tree shaped like sysfs: interfaces live under devices/ and sys/class/net links to
// them; physical ones have a "device" entry.
class MachineTree {
  public:
    // Only a reference is kept, so the TempFolder must outlive this tree.
    explicit MachineTree(const TempFolder& tmp) : tmp_(tmp) {}

    void file(std::string_view path, std::string_view contents) { tmp_.write(path, contents); }

    // Writes the address, addr_assign_type and type files with a trailing newline, adds a "device"
    // folder unless the path starts with "virtual", and links sys/class/net/<name> to it. For
    // example, eno1 ends up under sys/devices/pci0000:00/0000:00:1f.6/net/eno1, with a relative
    // link of ../../devices/... from sys/class/net.
    void interface(const std::string& name, const std::string& devicePath,
                   const std::string& address, const std::string& assignType = "0",
                   const std::string& type = "1") {
        const std::string dir = "sys/devices/" + devicePath + "/net/" + name;
        file(dir + "/address", address + "\n");
        file(dir + "/addr_assign_type", assignType + "\n");
        file(dir + "/type", type + "\n");
        if (devicePath.rfind("virtual", 0) != 0) {
            fs::create_directories(tmp_ / (dir + "/device"));
        }
        fs::create_directories(tmp_ / "sys/class/net");
        fs::create_symlink(fs::path("../../devices") / devicePath / "net" / name,
                           tmp_ / ("sys/class/net/" + name));
    }

    // The machine name is fixed to x86_64, so the expectations do not depend on the host that runs
    // the test.
    MachineFactsSources sources() const {
        MachineFactsSources s;
        s.root = tmp_.path();
        s.machineName = "x86_64";
        return s;
    }

  private:
    const TempFolder& tmp_;
};

// The virtual br0 and the USB-attached eno0 are passed over, eno1 is taken before wlp2s0, and the
// trailing newlines are trimmed from the values read.
TEST(MachineFacts, DmiSerialModelAndFirstPhysicalNonUsbInterface) {
    TempFolder tmp;
    MachineTree tree(tmp);
    tree.file("sys/class/dmi/id/product_name", "Board X\n");
    tree.file("sys/class/dmi/id/product_serial", "abc\n");
    tree.interface("br0", "virtual", "02:00:00:00:00:01");
    tree.interface("eno0", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", "aa:bb:cc:dd:ee:00");
    tree.interface("eno1", "pci0000:00/0000:00:1f.6", "aa:bb:cc:dd:ee:01");
    tree.interface("wlp2s0", "pci0000:00/0000:02:00.0", "aa:bb:cc:dd:ee:02");

    const MachineFacts facts = readMachineFacts(tree.sources());
    EXPECT_EQ(facts.serialNumber, "abc");
    EXPECT_EQ(facts.modelName, "Board X");
    EXPECT_EQ(facts.machineName, "x86_64");
    EXPECT_EQ(facts.builtinMACAddress, "aa:bb:cc:dd:ee:01");

    const MachineIdentity id = MachineIdentity::from(facts);
    // machineIdentityString joins hash, machine name and model with "/". hardwareIdentityString
    // joins "#" and the hash, then the short ID, then the model. defaultNodeGUID is "#" followed
    // by the first eleven characters of the hash.
    EXPECT_EQ(id.serialNumberHash, "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(id.machineShortID, "0095377d1981");
    EXPECT_EQ(id.machineIdentityString, "a9993e364706816aba3e25717850c26c9cd0d89d/x86_64/Board X");
    EXPECT_EQ(id.hardwareIdentityString,
              "#a9993e364706816aba3e25717850c26c9cd0d89d/0095377d1981/Board X");
    EXPECT_EQ(id.defaultNodeGUID, "#a9993e36470");
    EXPECT_EQ(id.storageScramblerSeed, storageScramblerSeed(*id.machineIdentityString));
}

TEST(MachineFacts, SoftwareSetAddressNeedsThePermanentOne) {
    TempFolder tmp;
    MachineTree tree(tmp);
    // eth0 has assign type "3", so its address is skipped and eth1 is used, until permanentAddress
    // supplies an address for eth0. That address is then formatted as lowercase hex pairs
    // separated by colons.
    tree.interface("eth0", "pci0000:00/0000:00:03.0", "de:ad:be:ef:00:00", "3");
    tree.interface("eth1", "pci0000:00/0000:00:04.0", "aa:bb:cc:dd:ee:01");
    auto sources = tree.sources();
    EXPECT_EQ(readBuiltinMACAddress(sources), "aa:bb:cc:dd:ee:01");

    sources.permanentAddress = [](const std::string& name) -> std::optional<HardwareAddress> {
        if (name == "eth0") {
            return HardwareAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        }
        return std::nullopt;
    };
    EXPECT_EQ(readBuiltinMACAddress(sources), "00:11:22:33:44:55");
}

TEST(MachineFacts, NoUsableInterface) {
    TempFolder tmp;
    MachineTree tree(tmp);
    // With no net folder at all, the result is simply empty.
    EXPECT_FALSE(readBuiltinMACAddress(tree.sources()));  // no net folder at all
    // Excluded here: lo and ib0 because their type is not 1, enx1 because it sits under a USB
    // path, and eth9 because its address is all zeros.
    tree.interface("lo", "virtual", "00:00:00:00:00:00", "0", "772");
    tree.interface("ib0", "pci0000:00/0000:05:00.0", "80:00:02:08:fe:80:00:00", "0", "32");
    tree.interface("enx1", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "aa:bb:cc:dd:ee:09");
    tree.interface("eth9", "pci0000:00/0000:00:09.0", "00:00:00:00:00:00");
    EXPECT_FALSE(readBuiltinMACAddress(tree.sources()));

    // Without a MAC address there is no short ID, and the hardware string keeps an empty part
    // ("//"). The GUID is unchanged because it comes from the serial hash alone.
    const MachineIdentity id = MachineIdentity::from(MachineFacts{"abc", "aarch64", "Pi", {}});
    EXPECT_FALSE(id.machineShortID);
    EXPECT_EQ(id.hardwareIdentityString, "#a9993e364706816aba3e25717850c26c9cd0d89d//Pi");
    EXPECT_EQ(id.defaultNodeGUID, "#a9993e36470");
}

TEST(MachineFacts, MalformedAddressIsReportedAndAbsent) {
    TempFolder tmp;
    MachineTree tree(tmp);
    tree.interface("eth0", "pci0000:00/0000:00:03.0", "aa:bb:cc:dd:ee");
    base::ScopedLogCapture log;
    EXPECT_FALSE(readBuiltinMACAddress(tree.sources()));
    // A five-octet address is logged once, as the single trace "Error 757", and treated as absent.
    EXPECT_EQ(log.traces(), std::vector<std::string>{"Error 757"});
}

TEST(MachineFacts, DeviceTreeModelAndSerial) {
    TempFolder tmp;
    MachineTree tree(tmp);
    // Device-tree values end in a NUL byte, which the readers strip. These two readers take the
    // root path directly.
    tree.file("proc/device-tree/model", std::string("Pi 4 Model B\0", 13));
    tree.file("proc/device-tree/serial-number", std::string("10000000abcdef01\0", 17));
    EXPECT_EQ(readModelName(tmp.path()), "Pi 4 Model B");
    EXPECT_EQ(readSerialNumber(tmp.path()), "10000000abcdef01");
}

TEST(MachineFacts, PlaceholderOrUnreadableSerialFallsBackToAKeyedMachineIdHash) {
    const std::string machineID = "0123456789abcdef0123456789abcdef";
    std::optional<std::string> derived;
    // Placeholder serials, the empty one included, are replaced by a value derived from
    // etc/machine-id. The machine ID does not appear in it, not even its first sixteen characters,
    // and every placeholder gives the same value.
    for (const char* placeholder : {"To Be Filled By O.E.M.", "Default string", "0000000", ""}) {
        TempFolder tmp;
        MachineTree tree(tmp);
        tree.file("sys/class/dmi/id/product_serial", std::string(placeholder) + "\n");
        tree.file("etc/machine-id", machineID + "\n");
        const auto serial = readSerialNumber(tmp.path());
        ASSERT_TRUE(serial) << placeholder;
        EXPECT_EQ(serial->find(machineID), std::string::npos);  // the raw id never appears
        EXPECT_EQ(serial->find("0123456789abcdef"), std::string::npos);
        if (derived) {
            EXPECT_EQ(serial, derived);  // stable for one machine id
        }
        derived = serial;
    }

    TempFolder other;
    MachineTree(other).file("etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    // A different machine ID gives a different serial.
    EXPECT_NE(readSerialNumber(other.path()), derived);

    TempFolder none;
    MachineTree(none).file("etc/machine-id", "uninitialized\n");
    // A machine ID of "uninitialized" gives no serial at all.
    EXPECT_FALSE(readSerialNumber(none.path()));
}

TEST(MachineIdentity, WithoutSerialOnlyTheSeedRemains) {
    // Without a serial, every field derived from it is absent, and the seed is computed from
    // fallbackIdentityText instead.
    const MachineIdentity id = MachineIdentity::from(MachineFacts{{}, "x86_64", "", {}});
    EXPECT_FALSE(id.serialNumberHash);
    EXPECT_FALSE(id.machineIdentityString);
    EXPECT_FALSE(id.hardwareIdentityString);
    EXPECT_FALSE(id.defaultNodeGUID);
    EXPECT_EQ(id.storageScramblerSeed, storageScramblerSeed(fallbackIdentityText()));
}

TEST(MachineIdentity, CurrentMachineIsReadOnceAndWellFormed) {
    const MachineIdentity& id = MachineIdentity::current();
    // current() returns the same object on every call.
    EXPECT_EQ(&id, &MachineIdentity::current());
    if (id.defaultNodeGUID) {
        EXPECT_EQ(id.defaultNodeGUID->size(), 12u);
        EXPECT_EQ(id.defaultNodeGUID->front(), '#');
    }
    if (id.machineShortID) {
        EXPECT_EQ(id.machineShortID->size(), 12u);
    }
}

}  // namespace
}  // namespace tolvane::state
