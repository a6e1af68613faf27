#pragma once

namespace tolvane::base {

// The most malloc arenas the player's threads share.
inline constexpr int kMallocArenas = 4;

// Makes the process's threads share `kMallocArenas` arenas. glibc gives threads that allocate
// at the same time arenas of their own, up to eight per core, and memory freed inside an arena
// stays with it; a player that opens a decoder with threads of its own for every clip, and
// every loop of one, then keeps growing while the memory it uses stays level. With a few shared
// arenas each decoder reuses what the one before it freed. Call before any thread starts.
void limitMallocArenas();

}  // namespace tolvane::base
