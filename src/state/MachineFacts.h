#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tolvane::state {

// What the machine identity is made from, read from the running system.
struct MachineFacts {
    // The platform serial number, or a stand-in derived from the machine id (see
    // readSerialNumber); absent when neither can be read.
    std::optional<std::string> serialNumber;
    std::string machineName;  // processor architecture ("x86_64"); empty when unknown
    std::string modelName;    // product or board model; empty when unknown
    // The built-in network interface's permanent hardware address as "xx:xx:xx:xx:xx:xx".
    std::optional<std::string> builtinMACAddress;
};

using HardwareAddress = std::array<std::uint8_t, 6>;

// Where the facts come from. Every file is read under `root`, so tests run on fixture trees.
struct MachineFactsSources {
    std::filesystem::path root = "/";
    // The architecture name; absent: the running kernel's (uname).
    std::optional<std::string> machineName;
    // The permanent hardware address of an interface as the kernel knows it, when it can tell
    // (an address set by software hides it from sysfs). Empty: sysfs alone decides.
    std::function<std::optional<HardwareAddress>(const std::string& interfaceName)>
        permanentAddress;

    // The running system: root "/", uname and the kernel's permanent-address query.
    static MachineFactsSources system();
};

MachineFacts readMachineFacts(const MachineFactsSources& sources);

// The first line of a small text file with surrounding white space and NULs removed; none when
// the file cannot be read or the line is empty.
std::optional<std::string> readFact(const std::filesystem::path& path);

// DMI product name, else the device-tree model; empty when neither is readable.
std::string readModelName(const std::filesystem::path& root);

// DMI product serial or device-tree serial number where readable and not a vendor
// placeholder; otherwise a keyed hash of the machine id, so that the raw id (which other
// software treats as private to the machine) never leaves it. Absent when none is available.
std::optional<std::string> readSerialNumber(const std::filesystem::path& root);

// The permanent address of the first physical, non-USB Ethernet-type interface, taking the
// interfaces in name order.
std::optional<std::string> readBuiltinMACAddress(const MachineFactsSources& sources);

// "xx:xx:xx:xx:xx:xx", lowercase.
std::string formatHardwareAddress(const HardwareAddress& address);

}  // namespace tolvane::state
