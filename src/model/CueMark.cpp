/*
 * Builds cue marks only through make, which holds the new mark in a shared pointer from the start
 * and then reads the optional record into it.
 */
#include "model/CueMark.h"

namespace tolvane::model {

CueMark::CueMark(std::string identifier, std::weak_ptr<Composition> composition, Writer writer)
    : StateObject(std::move(writer)),
      composition_(std::move(composition)),
      identifier_(std::move(identifier)) {}

std::shared_ptr<CueMark> CueMark::make(std::string identifier,
                                       std::weak_ptr<Composition> composition,
                                       const std::optional<CueMarkState>& record, Writer writer) {
    std::shared_ptr<CueMark> cue(
        new CueMark(std::move(identifier), std::move(composition), std::move(writer)));
    // The record is read once the mark is owned by its shared pointer.
    cue->readState(record);
    return cue;
}

}  // namespace tolvane::model
