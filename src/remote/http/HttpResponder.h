#pragma once

#include <memory>

#include "remote/http/HttpAnswer.h"

namespace tolvane::remote {

struct PendingAnswer;

// Where the answer to one request goes. A handler answers through it before it returns, or
// keeps it and answers later from any thread, while the server's threads serve other
// connections; only the first answer counts. The connection waits without a thread until
// then; a request whose connection ended meanwhile, or whose server stopped (it answers 503
// then), takes no answer. A request still unanswered at the server's answer deadline is
// answered 503 by the server, unless its handler has claimed the answer.
class HttpResponder {
  public:
    explicit HttpResponder(std::shared_ptr<PendingAnswer> pending) : pending_(std::move(pending)) {}
    void operator()(HttpAnswer answer) const;
    // Takes the answer on: the deadline no longer answers in the handler's place, which is to
    // answer soon. False when the answer was given already: a request answered 503 at its
    // deadline is to have no effect.
    bool claim() const;
    // Whether the answer was given (by the handler, the deadline or a stopping server).
    bool answered() const;

  private:
    std::shared_ptr<PendingAnswer> pending_;
};

}  // namespace tolvane::remote
