/*
 * Maps each protocol error to its case name for the error log, giving "unknown" for a value
 * outside the enum.
 */
#include "wire/GQuorlinError.h"

namespace tolvane::wire {

std::string_view describe(GQuorlinError error) {
    switch (error) {
        case GQuorlinError::unknownPayloadFormat:
            return "unknownPayloadFormat";
        case GQuorlinError::decompressionFailure:
            return "decompressionFailure";
    }
    return "unknown";
}

}  // namespace tolvane::wire
