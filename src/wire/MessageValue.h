#pragma once

#include "base/coding/Value.h"
#include "wire/MessageKind.h"

namespace tolvane::wire {

// A control message whose payload is read as a value tree but not yet as its record. For
// "scan" and "sub" a null payload is the message without a record.
struct MessageValue {
    MessageKind kind;
    base::coding::Value payload;
};

}  // namespace tolvane::wire
