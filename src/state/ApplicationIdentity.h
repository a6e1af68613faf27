#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::state {

// The texts that name the program, its version and the machine it runs on, as the
// announcement, the pages and the panels show them. Computed once per process.
struct ApplicationIdentity {
    std::string roleName;                      // "Player"
    std::string displayName;                   // "Tolvane Player"
    std::optional<std::string> appIdentifier;  // reverse-domain; none when the build names none
    std::string uppercasedRoleName;            // "PLAYER"
    std::string shortVersion;                  // "?" when the build names none
    std::string buildVersion;                  // "?" when the build names none
    std::string osName;                        // "Debian GNU/Linux", else the kernel's name
    // Debian's point release ("12.11"), else the release's VERSION_ID ("12.0"), else the
    // kernel's ("6.1" or "6.1.2"), always as formatOsVersion writes it.
    std::string osVersionString;
    std::optional<std::string> machineModel;

    // This program on this machine, read on first use.
    static const ApplicationIdentity& current();

    // The same values read under `root` (so tests use fixture trees), with the kernel's name
    // and release as uname reports them.
    static ApplicationIdentity read(const std::filesystem::path& root, std::string_view kernelName,
                                    std::string_view kernelRelease);
};

// Major and minor joined by ".", then "." and the patch only when it is not 0: (14, 2, 1) is
// "14.2.1", (13, 5, 0) is "13.5".
std::string formatOsVersion(long major, long minor, long patch);

// The leading numbers of a version text ("12.11", "6.1.0-13-amd64") in formatOsVersion's form
// ("12.11", "6.1"); none when the text starts with no number ("trixie/sid").
std::optional<std::string> numericVersionString(std::string_view text);

// A kernel release in formatOsVersion's form; the release unchanged when it starts with no
// number.
std::string kernelVersionString(std::string_view release);

}  // namespace tolvane::state
