// Writes seeds for fuzz_datagram that reach the document readers' limits: payloads that expand
// to large, deep or shared JSON texts and property lists (past the size at which texts are
// measured first, past the nesting limit, a string referenced until the text budget is spent,
// tables of records), across the payload formats.
// Usage: fuzz_datagram_seeds <folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/wire/LargeShow.h"
#include "../tests/wire/PlistAssembler.h"
#include "base/coding/Json.h"
#include "wire/Datagram.h"
#include "wire/GQuorlin.h"

namespace {

using namespace tolvane::wire;
using tolvane::wire::testing::PlistAssembler;

constexpr std::size_t kLargestSeed = 65000;  // under the fuzzer's input limit

std::string repeated(const std::string& part, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += (i ? "," : "") + part;
    return s;
}

struct Document {
    std::string name;     // of the seed
    std::string message;  // the message it travels as
    Bytes bytes;
    bool propertyList;
};

std::vector<Document> documents() {
    std::vector<Document> docs;
    auto json = [&](std::string name, std::string message, const std::string& text) {
        docs.push_back(
            {std::move(name), std::move(message), Bytes(text.begin(), text.end()), false});
    };
    json("numbers", "set-state", "[" + repeated("0", 550'000) + "]");
    json("empty-objects", "set-state", "[" + repeated("{}", 50'000) + "]");
    std::string table = "{";
    for (int i = 0; i < 5'000; ++i)
        table += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{}";
    json("empty-records", "state-update", table + "}");
    json("deep-arrays", "set-state", std::string(300, '[') + std::string(300, ']'));
    json("long-string", "ann", "{\"name\":\"" + std::string(1'200'000, 'x') + "\"}");
    const auto show = tolvane::base::coding::encode(
        Message::StateTable{{"Mac", tolvane::wire::testing::showState(20, 4)}});
    json("show", "state-update", tolvane::base::coding::writeJson(show).value());

    auto plist = [&](std::string name, std::string message, const PlistAssembler& p,
                     PlistAssembler::Ref root) {
        docs.push_back({std::move(name), std::move(message), p.finish(root), true});
    };
    {
        PlistAssembler p;
        const auto zero = p.integer(0);
        plist("numbers", "set-state", p, p.array(std::vector<PlistAssembler::Ref>(100'000, zero)));
    }
    {
        PlistAssembler p;
        const auto empty = p.dict({}, {});
        std::vector<PlistAssembler::Ref> keys;
        for (int i = 0; i < 5'000; ++i)
            keys.push_back(p.string("k" + std::to_string(i)));
        plist("empty-records", "state-update", p,
              p.dict(keys, std::vector<PlistAssembler::Ref>(keys.size(), empty)));
    }
    {
        PlistAssembler p;
        auto inner = p.array({});
        for (int i = 0; i < 300; ++i)
            inner = p.array({inner});
        plist("deep-arrays", "set-state", p, inner);
    }
    {
        PlistAssembler p;
        const auto text = p.string(std::string(1u << 20, 'x'));
        plist("shared-string", "set-state", p, p.array(std::vector<PlistAssembler::Ref>(60, text)));
    }
    {
        PlistAssembler p;
        plist("show", "state-update", p, p.value(show));
    }
    return docs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Each document plain where it is small enough, and in one compressed format, a different
    // one from document to document: enough to reach every reader without a slow first pass.
    int written = 0;
    int next = 0;
    for (const auto& doc : documents()) {
        const int compressed = 1 + next++ % 5;
        for (const int f : {0, compressed}) {
            const auto format = static_cast<PayloadType>(doc.propertyList ? f + 6 : f);
            Bytes payload = doc.bytes;
            if (const auto algorithm = compressionAlgorithm(format)) {
                payload.resize(doc.bytes.size() + 4096);
                payload.resize(encodeBuffer(payload, doc.bytes, *algorithm));
            }
            if (payload.empty() || payload.size() > kLargestSeed)
                continue;
            const Bytes datagram = makeDatagram(doc.message, format, payload);
            std::ofstream out(std::string(argv[1]) + "/" + doc.name + "-" + std::to_string(f),
                              std::ios::binary);
            out.write(reinterpret_cast<const char*>(datagram.data()),
                      static_cast<std::streamsize>(datagram.size()));
            ++written;
        }
    }
    std::printf("%d seeds\n", written);
    return 0;
}
