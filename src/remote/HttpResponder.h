#pragma once

#include <memory>

#include "remote/HttpAnswer.h"

namespace tolvane::remote {

struct PendingAnswer;

// Where the answer to one request goes. A handler answers through it before it returns, or
// keeps it and answers later from any thread, while the server's threads serve other
// connections; only the first answer counts. The connection waits without a thread until
// then; a request whose connection ended meanwhile, or whose server stopped (it answers 503
// then), takes no answer.
class HttpResponder {
  public:
    explicit HttpResponder(std::shared_ptr<PendingAnswer> pending) : pending_(std::move(pending)) {}
    void operator()(HttpAnswer answer) const;

  private:
    std::shared_ptr<PendingAnswer> pending_;
};

}  // namespace tolvane::remote
