#pragma once

#include "base/coding/Coder.h"
#include "model/OrientationOptions.h"
#include "model/SettingEnums.h"

// The plain enumerations (here and in LayerEnums.h) code through their RawEnumTraits as bare
// raw values; these are the wrappers and the option set.

namespace tolvane::model {

// Inherited codes as T's reserved raw value; a raw value that names no case decodes as
// inherited.
template <RawInheritedRepresentable T>
base::coding::Value encodeValue(const Inheritable<T>& setting) {
    return base::coding::encode(StoredRaw<T>(setting.rawValue()));
}

template <RawInheritedRepresentable T>
bool decodeValue(const base::coding::Value& v, Inheritable<T>& out, base::coding::Decoder& d) {
    StoredRaw<T> raw{};
    if (!base::coding::decodeInto(v, raw, d)) {
        return false;
    }
    out = Inheritable<T>::fromRaw(raw);
    return true;
}

// Writes back exactly the raw value that was read, recognised or not.
template <base::coding::DefaultRawDecodable T>
base::coding::Value encodeValue(const FallbackRawDefault<T>& setting) {
    return base::coding::encode(setting.encodedRaw());
}

template <base::coding::DefaultRawDecodable T>
bool decodeValue(const base::coding::Value& v, FallbackRawDefault<T>& out,
                 base::coding::Decoder& d) {
    StoredRaw<T> raw{};
    if (!base::coding::decodeInto(v, raw, d)) {
        return false;
    }
    out = FallbackRawDefault<T>::fromRaw(raw);
    return true;
}

// The bare integer; every integer is accepted and written back as it came.
base::coding::Value encodeValue(const OrientationOptions& options);
bool decodeValue(const base::coding::Value& v, OrientationOptions& out, base::coding::Decoder& d);

}  // namespace tolvane::model
