#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/bridges/ndi/NdiRuntime.h"

namespace tolvane::media::ndi {

// Lists the NDI sources on the network; polled from the main thread.
class KWNDIFinder {
  public:
    explicit KWNDIFinder(Runtime& runtime = sharedRuntime());

    // Takes the runtime's current list; true when it differs (count, or any name byte for
    // byte at the same position) from the held one, which it then replaces.
    bool updateSources();
    // Absent until the first change.
    const std::optional<std::vector<std::string>>& sourceNames() const { return _sourceNames; }

  private:
    std::unique_ptr<Finder> find_instance;
    std::optional<std::vector<std::string>> _sourceNames;
};

}  // namespace tolvane::media::ndi
