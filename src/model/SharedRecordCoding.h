#pragma once

#include "base/coding/Coder.h"
#include "model/SharedRecord.h"

namespace tolvane::model {

// A shared record codes as the record itself.
template <class T>
base::coding::Value encodeValue(const SharedRecord<T>& record) {
    return base::coding::encode(record.get());
}

// Charged to the decoding budget like the record held by value: the instance lives beside
// the handle, and its size is the record's.
template <class T>
bool decodeValue(const base::coding::Value& v, SharedRecord<T>& out, base::coding::Decoder& d) {
    if (!d.spend(sizeof(T) - sizeof(SharedRecord<T>))) {
        return false;
    }
    T record{};
    if (!base::coding::decodeField(v, record, d)) {
        return false;
    }
    out = SharedRecord<T>(std::move(record));
    return true;
}

}  // namespace tolvane::model
