#include "base/MallocArenas.h"

#include <malloc.h>

namespace tolvane::base {

void limitMallocArenas() {
    mallopt(M_ARENA_MAX, kMallocArenas);
}

}  // namespace tolvane::base
