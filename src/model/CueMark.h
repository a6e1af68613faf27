#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/CueMarkState.h"
#include "model/StateObject.h"

namespace tolvane::model {

class Composition;

// A named marker among a composition's items, without content of its own.
class CueMark final : public StateObject<CueMarkState>,
                      public std::enable_shared_from_this<CueMark> {
  public:
    // Reads `record` (when given) before returning; the writer is not told of it.
    static std::shared_ptr<CueMark> make(std::string identifier,
                                         std::weak_ptr<Composition> composition,
                                         const std::optional<CueMarkState>& record, Writer writer);

    std::shared_ptr<Composition> composition() const { return composition_.lock(); }
    const std::string& identifier() const { return identifier_; }

  private:
    CueMark(std::string identifier, std::weak_ptr<Composition> composition, Writer writer);

    std::weak_ptr<Composition> composition_;
    std::string identifier_;
};

}  // namespace tolvane::model
