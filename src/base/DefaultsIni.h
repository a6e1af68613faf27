#pragma once

#include <string>
#include <string_view>

#include "base/DefaultsValue.h"

namespace tolvane::base {

// The text of the user-defaults file: one "key=value" line per value under a "[defaults]"
// header. The value's form tells its kind, so values read back as they were written:
//   true / false                         boolean
//   42, -7                               integer
//   0.5, 2.0, 1e+300, @Double(inf)       double (always with '.' or 'e' when finite)
//   "text"                               string; \\ \" \n \r \t and \xHH escapes
//   @List("a", "b")                      string list, items quoted like strings
//   @Data(00ff1a)                        raw bytes in hexadecimal
// Keys made only of letters, digits, '_', '.' and '-' are written bare, others quoted. When
// reading hand-edited text, an unquoted value that is none of the above is a string; blank
// lines, section headers and lines starting with ';' or '#' are skipped, and so are lines that
// cannot be read.
std::string encodeDefaultsIni(const DefaultsTable& values);
DefaultsTable decodeDefaultsIni(std::string_view text);

}  // namespace tolvane::base
