/*
 * Codes the orientation option set as nothing but its raw integer field, in both directions.
 */
#include "model/SettingEnumsCoding.h"

namespace tolvane::model {

base::coding::Value encodeValue(const OrientationOptions& options) {
    return base::coding::Value::integer(options.rawValue);
}

bool decodeValue(const base::coding::Value& v, OrientationOptions& out, base::coding::Decoder& d) {
    return base::coding::decodeInto(v, out.rawValue, d);
}

}  // namespace tolvane::model
