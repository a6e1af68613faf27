#include "remote/http/HttpAnswer.h"

#include <nlohmann/json.hpp>

namespace tolvane::remote {

HttpAnswer HttpAnswer::error(int status, const std::string& text) {
    // Invalid UTF-8 from a request path would make a strict dump throw.
    const nlohmann::json body = {{"error", text}};
    return json(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tolvane::remote
