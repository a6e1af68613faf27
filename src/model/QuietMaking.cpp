/*
 * Counts live QuietMaking objects per thread. announce posts only while that thread's count is
 * zero, so nested scopes stay quiet until the outermost one ends.
 */
#include "model/QuietMaking.h"

#include "base/NotificationCenter.h"

namespace tolvane::model {
namespace {

thread_local int quietScopes = 0;

}  // namespace

QuietMaking::QuietMaking() {
    ++quietScopes;
}

QuietMaking::~QuietMaking() {
    --quietScopes;
}

bool QuietMaking::active() {
    return quietScopes > 0;
}

void announce(std::string_view name, const void* sender) {
    if (!QuietMaking::active()) {
        base::NotificationCenter::defaultCenter().post(name, sender);
    }
}

}  // namespace tolvane::model
