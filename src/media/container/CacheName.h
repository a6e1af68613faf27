#pragma once

#include <string>

#include "media/container/UrlText.h"

namespace tolvane::media {

// The file name under which a medium named by `url` is kept: "~cached~", the URL's 7-character
// cache key, "~", the first 90 characters of its file name without extension, and "." plus the
// extension when there is one. The decoded file name may hold "/" or NUL (as %2F, %00); those
// become "_", and characters are dropped from the end of the name part when the whole would
// not fit in one file name, so the result is always a single safe name.
std::string cacheName(const UrlText& url);

}  // namespace tolvane::media
