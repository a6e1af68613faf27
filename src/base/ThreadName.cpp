/*
 * Names the calling thread, cutting the name to 15 bytes because pthread_setname_np rejects longer
 * names.
 */
#include "base/ThreadName.h"

#include <pthread.h>

#include <string>

namespace tolvane::base {

void setCurrentThreadName(std::string_view name) {
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace tolvane::base
