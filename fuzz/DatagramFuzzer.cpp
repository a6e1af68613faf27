// A datagram as the listener receives it: header checks, decompression and decoding must
// never crash, whatever arrives.
#include <string_view>

#include "base/Log.h"
#include "wire/Datagram.h"
#include "wire/MessageDocument.h"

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
    const ByteView datagram(data, size);
    if (const auto parts = splitDatagram(datagram)) {
        (void)readMessageDocument(parts->name, parts->payload, parts->format);
    }
    return 0;
}
