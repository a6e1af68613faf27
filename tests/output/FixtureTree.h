/*
 * Gives a test a temporary folder that stands for the file system's root, and removes it with
 * everything in it when the object dies. Copying is deleted, so only one object ever removes the
 * folder. The write, read and backlight helpers take paths relative to that folder.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tolvane::output::testing {

// A fresh folder standing for the file system's root, removed with everything in it.
class FixtureTree {
  public:
    FixtureTree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvane-output-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern in place, which is why the pattern is a
        // mutable string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~FixtureTree() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& relative, const std::string& contents) const {
        const auto file = path_ / relative;
        // Creates the missing parent folders, so a relative path like
        // "sys/class/backlight/x/brightness" works on a fresh tree.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << contents;
    }

    std::string read(const std::string& relative) const {
        std::ifstream in(path_ / relative);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A backlight device with its attributes as the kernel writes them.
    void backlight(const std::string& device, const std::string& type, const std::string& maximum,
                   const std::string& current) const {
        const std::string folder = "sys/class/backlight/" + device + "/";
        // An empty type leaves the file out, so a test can build a device that lacks that
        // attribute.
        if (!type.empty()) {
            write(folder + "type", type + "\n");
        }
        write(folder + "max_brightness", maximum + "\n");
        write(folder + "brightness", current + "\n");
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tolvane::output::testing
