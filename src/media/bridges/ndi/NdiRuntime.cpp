#include "media/bridges/ndi/NdiRuntime.h"

#include <atomic>

namespace tolvane::media::ndi {
namespace {

// The vendor runtime is not shipped with the system: NDI reports itself unavailable.
class AbsentRuntime final : public Runtime {
  public:
    std::optional<std::string> version() const override { return std::nullopt; }
    std::unique_ptr<Finder> makeFinder() override { return nullptr; }
    std::unique_ptr<Receiver> makeReceiver(const ReceiverSettings&) override { return nullptr; }
};

std::atomic<Runtime*> installed{nullptr};

}  // namespace

Runtime& sharedRuntime() {
    static AbsentRuntime absent;
    Runtime* r = installed.load();
    return r ? *r : absent;
}

void installRuntime(Runtime* runtime) {
    installed.store(runtime);
}

}  // namespace tolvane::media::ndi
