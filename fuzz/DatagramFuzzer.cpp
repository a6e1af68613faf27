// A datagram as the listener receives it: header checks, decompression and parsing must
// never crash, whatever arrives.
#include <string_view>

#include "base/Log.h"
#include "wire/GQuorlin.h"

namespace {

class SilentSink final : public tolvane::base::LogSink {
  public:
    void write(tolvane::base::LogChannel, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::wire;
    static SilentSink sink;
    static const bool installed = (tolvane::base::installLogSink(&sink), true);
    (void)installed;
    (void)GQuorlin::decodeDatagram(ByteView(data, size));
    return 0;
}
