/*
 * Gathers the facts a machine identity is built from: a serial number, a model name, the processor
 * architecture and a built-in network hardware address. readMachineFacts calls each reader with
 * the same MachineFactsSources, whose root prefixes every file path, so one code path reads either
 * the live system or a test tree. Text files go through readFact, which keeps a trimmed first
 * line. The serial falls back to a keyed hash of the machine id, and the address comes from the
 * kernel's permanent-address query or, failing that, from sysfs.
 */
#include "state/MachineFacts.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/RegularFile.h"
#include "base/Log.h"
#include "state/Digest.h"

namespace tolvane::state {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxFactFileSize = 4096;

fs::path under(const fs::path& root, std::string_view absolute) {
    // Drops the leading "/" so the path joins below root; joining an absolute path with / would
    // discard root and read the live system instead of the fixture tree.
    return root / fs::path(absolute).relative_path();
}

// Firmware that was never given real values ships texts like these, shared by every machine
// of a model; a serial like that would give many players the same identity.
bool isPlaceholderSerial(std::string_view serial) {
    static constexpr std::array placeholders{"to be filled by o.e.m.",
                                             "default string",
                                             "system serial number",
                                             "not specified",
                                             "none",
                                             "0",
                                             "0123456789",
                                             "123456789",
                                             "serial",
                                             "n/a",
                                             "not applicable"};
    std::string lower(serial);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Any run of zeros and spaces, such as "0000 0000", counts as a placeholder.
    if (std::all_of(lower.begin(), lower.end(), [](char c) { return c == '0' || c == ' '; })) {
        return true;
    }
    // Compared after lowercasing, so "Default String" matches "default string".
    return std::find(placeholders.begin(), placeholders.end(), lower) != placeholders.end();
}

// Machine ids are 32 hexadecimal digits; anything else ("uninitialized", empty) is no id.
bool isMachineID(std::string_view id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// Accepts exactly six two-digit hex groups joined by colons, e.g. "00:1a:2b:3c:4d:5e" (17
// characters); a one-digit group or another separator gives none.
std::optional<HardwareAddress> parseHardwareAddress(std::string_view text) {
    HardwareAddress address{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ':') {
                return std::nullopt;
            }
            ++pos;
        }
        if (pos + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
            !std::isxdigit(static_cast<unsigned char>(text[pos + 1]))) {
            return std::nullopt;
        }
        // Two checked hex digits give 0 to 255, so the narrowing cast keeps the value.
        address[i] =
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(pos, 2)), nullptr, 16));
        pos += 2;
    }
    // Text left over after the sixth pair, such as a seventh group, rejects the whole address.
    if (pos != text.size()) {
        return std::nullopt;
    }
    return address;
}

bool isUsbDevice(const fs::path& interfaceEntry) {
    std::error_code ec;
    // Resolved, the sysfs entry of a USB adapter runs through a usb bus folder; when resolving
    // fails, the entry path itself is searched.
    const fs::path resolved = fs::canonical(interfaceEntry, ec);
    const std::string path = (ec ? interfaceEntry : resolved).string();
    if (path.find("/usb") != std::string::npos) {
        return true;
    }
    const fs::path subsystem = fs::read_symlink(interfaceEntry / "device" / "subsystem", ec);
    return !ec && subsystem.filename() == "usb";
}

std::optional<HardwareAddress> ethtoolPermanentAddress(const std::string& name) {
    // The name and its NUL must fit ifr_name; ifr is zeroed, so copying name.size() bytes leaves
    // the NUL in place.
    if (name.size() >= IFNAMSIZ) {
        return std::nullopt;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // The request header followed by room for the address.
    alignas(ethtool_perm_addr) std::uint8_t buffer[sizeof(ethtool_perm_addr) + 32] = {};
    auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    // How many address bytes fit after the header; the kernel writes back the length it filled.
    request->size = 32;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name.c_str(), name.size());
    ifr.ifr_data = reinterpret_cast<char*>(buffer);
    const int rc = ::ioctl(fd, SIOCETHTOOL, &ifr);
    ::close(fd);
    // Only a 6-byte address fits HardwareAddress; a failed ioctl or any other length gives none.
    if (rc != 0 || request->size != 6) {
        return std::nullopt;
    }
    HardwareAddress address{};
    std::memcpy(address.data(), buffer + sizeof(ethtool_perm_addr), address.size());
    return address;
}

}  // namespace

// machineName stays unset, so readMachineFacts asks uname.
MachineFactsSources MachineFactsSources::system() {
    MachineFactsSources sources;
    sources.root = "/";
    sources.permanentAddress = ethtoolPermanentAddress;
    return sources;
}

// Device tree strings end in a NUL, which goes with the white space.
std::optional<std::string> readFact(const fs::path& path) {
    auto result = base::readWholeFile(path, kMaxFactFileSize, base::FinalLink::follow);
    if (!result.contents) {
        return std::nullopt;
    }
    std::string text = *result.contents;
    if (auto nl = text.find('\n'); nl != std::string::npos) {
        text.resize(nl);
    }
    // Space, tab, CR and NUL are trimmed from both ends, e.g. "Board X\0" gives "Board X".
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    while (!text.empty() && isSpace(text.back())) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start])) {
        ++start;
    }
    text.erase(0, start);
    // A file holding only white space counts as unreadable, so callers move on to their next
    // source.
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string formatHardwareAddress(const HardwareAddress& address) {
    std::string text;
    char group[4];
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Each byte prints as exactly two lowercase digits, e.g. 10 as "0a"; group holds those two
        // and the NUL.
        std::snprintf(group, sizeof group, "%02x", address[i]);
        if (i > 0) {
            text += ':';
        }
        text += group;
    }
    return text;
}

std::string readModelName(const fs::path& root) {
    // The first readable, non-empty source wins; DMI is tried before the two device-tree
    // locations.
    for (auto path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model",
                      "/sys/firmware/devicetree/base/model"}) {
        if (auto text = readFact(under(root, path))) {
            return *text;
        }
    }
    return {};
}

std::optional<std::string> readSerialNumber(const fs::path& root) {
    for (auto path : {"/sys/class/dmi/id/product_serial", "/proc/device-tree/serial-number",
                      "/sys/firmware/devicetree/base/serial-number"}) {
        // A placeholder serial moves on to the next source instead of ending the search.
        if (auto text = readFact(under(root, path)); text && !isPlaceholderSerial(*text)) {
            return text;
        }
    }
    if (auto id = readFact(under(root, "/etc/machine-id")); id && isMachineID(*id)) {
        // Keyed by the id and specific to this application, as the machine-id convention asks.
        return "mid-" + hmacSha256Hex(*id, "Tolvane Player serial number").substr(0, 32);
    }
    return std::nullopt;
}

std::optional<std::string> readBuiltinMACAddress(const MachineFactsSources& sources) {
    const fs::path netFolder = under(sources.root, "/sys/class/net");
    std::error_code ec;
    std::vector<fs::path> interfaces;
    // A missing or unreadable folder leaves the list empty, and the result is none.
    for (fs::directory_iterator it(netFolder, ec), end; !ec && it != end; it.increment(ec)) {
        interfaces.push_back(it->path());
    }
    // Directory order is not fixed; sorting makes the choice the same on every run, e.g. "eno1" is
    // tried before "wlan0".
    std::sort(interfaces.begin(), interfaces.end());

    for (const auto& entry : interfaces) {
        const std::string name = entry.filename().string();
        if (!fs::exists(entry / "device", ec) || isUsbDevice(entry)) {
            continue;  // virtual or removable
        }
        // A missing type file gives none, which is not "1", so that interface is skipped.
        if (readFact(entry / "type") != "1") {
            continue;  // not Ethernet-type (Wi-Fi counts as Ethernet here)
        }
        std::optional<HardwareAddress> address;
        if (sources.permanentAddress) {
            // The query is asked first, since it can report the factory address after software has
            // changed the current one.
            address = sources.permanentAddress(name);
        }
        // Without a query answer, the sysfs address is used only when addr_assign_type reads "0";
        // any other assignment type is passed over.
        if (!address && readFact(entry / "addr_assign_type") == "0") {
            // The current address is the permanent one.
            auto text = readFact(entry / "address");
            if (!text) {
                continue;
            }
            // A malformed address ends the whole search with none rather than trying the next
            // interface.
            address = parseHardwareAddress(*text);
            if (!address) {
                base::trace("Error 757");
                return std::nullopt;
            }
        }
        // An all-zero address is treated as none and the next interface is tried.
        if (!address || *address == HardwareAddress{}) {
            continue;
        }
        return formatHardwareAddress(*address);
    }
    return std::nullopt;
}

MachineFacts readMachineFacts(const MachineFactsSources& sources) {
    MachineFacts facts;
    facts.serialNumber = readSerialNumber(sources.root);
    facts.modelName = readModelName(sources.root);
    // An injected name wins; a failed uname leaves machineName empty.
    if (sources.machineName) {
        facts.machineName = *sources.machineName;
    } else {
        utsname names{};
        if (::uname(&names) == 0) {
            facts.machineName = names.machine;
        }
    }
    facts.builtinMACAddress = readBuiltinMACAddress(sources);
    return facts;
}

}  // namespace tolvane::state
