#pragma once

#include <string_view>

#include "remote/http/HttpRequest.h"

namespace tolvane::remote {

// Whether `c` may stand in a token (a method, a header's name, a transfer coding).
bool isTokenCharacter(char c);

// The status a request is refused with as soon as its head has come, before any of its body is
// read; 0 when it may be served. `version` is the request line's ("HTTP/1.1").
//
// 400 for a head that a proxy in front of the server may read another way than the server does:
// a header name that is no token (a space before its colon), a bare CR in a value, two different
// lengths, a length beside a transfer coding, transfer codings whose last is not chunked (where
// the body ends is not known), transfer codings in an HTTP/1.0 request (which had none); and
// for a missing or repeated Host, which leaves open which site the request is for. 501 for a
// coding applied before the last chunked, which the server does not decode. The rest of the
// connection cannot be trusted after any of these, so it is closed with the answer.
int headRefusal(const HttpRequest& request, std::string_view version);

}  // namespace tolvane::remote
