/*
 * Builds the program's identity once per process from fixed role and product names, build-supplied
 * identifier and versions, and the operating system's name and version. The system version comes
 * from debian_version or os-release, with uname's values as the fallback. Each version text passes
 * through numericVersionString, which keeps up to three leading dot-separated numbers and writes
 * them with formatOsVersion. read takes a root directory so the same path runs against fixture
 * trees, and current calls it once on "/" with uname's names.
 */
#include "state/ApplicationIdentity.h"

#include <sys/utsname.h>

#include <array>
#include <charconv>

#include "state/KeyValueFile.h"
#include "state/MachineFacts.h"

#ifndef TOLVANE_SHORT_VERSION
// Builds that define no version show "?"; orUnknown also turns an empty definition into "?".
#define TOLVANE_SHORT_VERSION "?"
#endif
#ifndef TOLVANE_BUILD_VERSION
#define TOLVANE_BUILD_VERSION "?"
#endif
#ifndef TOLVANE_APP_IDENTIFIER
// An empty identifier leaves appIdentifier unset in read.
#define TOLVANE_APP_IDENTIFIER ""
#endif

namespace tolvane::state {

namespace {

constexpr std::string_view kRoleName = "Player";
constexpr std::string_view kProductName = "Tolvane";

// Only ASCII a to z change; every other byte, including those of multibyte UTF-8, passes
// unchanged.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string orUnknown(std::string_view text) {
    return text.empty() ? std::string("?") : std::string(text);
}

// os-release lives in /etc, with /usr/lib as the vendor's fallback.
std::map<std::string, std::string> readOsRelease(const std::filesystem::path& root) {
    // The /usr/lib copy is read only when the table from /etc comes back empty.
    auto table = readKeyValueFile(root / "etc/os-release");
    if (table.empty()) {
        table = readKeyValueFile(root / "usr/lib/os-release");
    }
    return table;
}

// os-release's VERSION_ID names only Debian's major release; the point release that is
// installed is in debian_version ("trixie/sid" on a testing system, which names no number).
std::optional<std::string> osVersion(const std::filesystem::path& root,
                                     const std::map<std::string, std::string>& release) {
    // When readFact gives none, empty text is parsed, which has no number. "trixie/sid" also has
    // no number, so both fall through to VERSION_ID.
    if (auto point = numericVersionString(readFact(root / "etc/debian_version").value_or(""))) {
        return point;
    }
    // A VERSION_ID that starts with no number gives none here, which hands the choice to the
    // kernel's release.
    if (const auto version = release.find("VERSION_ID"); version != release.end()) {
        return numericVersionString(version->second);
    }
    return std::nullopt;
}

}  // namespace

std::string formatOsVersion(long major, long minor, long patch) {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (patch != 0) {
        text += "." + std::to_string(patch);
    }
    return text;
}

std::optional<std::string> numericVersionString(std::string_view text) {
    // Numbers that are not read stay 0, so "12" formats as "12.0".
    std::array<long, 3> numbers{};
    std::size_t count = 0;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    // Reading stops after the third number, at text that is not a number, or at anything but "."
    // after a number. A number too large for long also ends it. "6.1.0-13-amd64" reads 6, 1 and 0,
    // then stops at "-", giving "6.1".
    while (count < numbers.size() && position < end) {
        auto [next, error] = std::from_chars(position, end, numbers[count]);
        if (error != std::errc()) {
            break;
        }
        ++count;
        position = next;
        if (position == end || *position != '.') {
            break;
        }
        ++position;
    }
    // from_chars failed on the first try, so the text starts with no number.
    if (count == 0) {
        return std::nullopt;
    }
    return formatOsVersion(numbers[0], numbers[1], numbers[2]);
}

std::string kernelVersionString(std::string_view release) {
    return numericVersionString(release).value_or(std::string(release));
}

ApplicationIdentity ApplicationIdentity::read(const std::filesystem::path& root,
                                              std::string_view kernelName,
                                              std::string_view kernelRelease) {
    ApplicationIdentity identity;
    identity.roleName = kRoleName;
    identity.displayName = std::string(kProductName) + " " + identity.roleName;
    if (const std::string_view id = TOLVANE_APP_IDENTIFIER; !id.empty()) {
        identity.appIdentifier = std::string(id);
    }
    identity.uppercasedRoleName = upperAscii(identity.roleName);
    identity.shortVersion = orUnknown(TOLVANE_SHORT_VERSION);
    identity.buildVersion = orUnknown(TOLVANE_BUILD_VERSION);

    const auto release = readOsRelease(root);
    const auto name = release.find("NAME");
    // An empty NAME counts as absent, so the kernel's name stands in.
    identity.osName =
        name != release.end() && !name->second.empty() ? name->second : std::string(kernelName);
    // The kernel fallback is computed even when a system version is found, because value_or's
    // argument is evaluated first.
    identity.osVersionString =
        osVersion(root, release).value_or(kernelVersionString(kernelRelease));

    // An empty model name leaves machineModel unset.
    if (auto model = state::readModelName(root); !model.empty()) {
        identity.machineModel = std::move(model);
    }
    return identity;
}

const ApplicationIdentity& ApplicationIdentity::current() {
    // A function-local static is initialised once, on the first call, even when several threads
    // make that call at once.
    static const ApplicationIdentity identity = [] {
        // Zeroed so that, if uname fills nothing, read gets empty names.
        struct utsname names {};
        ::uname(&names);
        return read("/", names.sysname, names.release);
    }();
    return identity;
}

}  // namespace tolvane::state
