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

// Gives the pages of freed heap memory back to the system, a moment from now on a thread of its
// own; calls while one is waiting join it. glibc only gives back what is freed at the top of a
// heap, so a show of a hundred thousand slides that was replaced would otherwise stay resident
// behind the few blocks allocated after it. Returns at once.
void returnFreedMemorySoon();

}  // namespace tolvane::base
