#pragma once

namespace tolvane::base {

// The most malloc arenas the player's threads share.
inline constexpr int kMallocArenas = 4;

// Makes the process's threads share `kMallocArenas` arenas. glibc gives threads that allocate
// at the same time arenas of their own, up to eight per core, and memory freed inside an arena
// stays with it; a player that opens a decoder with threads of its own for every clip, and
// every loop of one, then keeps growing while the memory it uses stays level. With a few shared
// arenas each decoder reuses what the one before it freed. Call before any thread starts.
// Also keeps allocations of kMappedAllocation bytes and more mapped on their own (see there).
void limitMallocArenas();

// glibc maps large allocations on their own and unmaps them when they are freed, but raises
// the size it does so from to that of every such block freed, up to 32 MiB: once a decoder or a
// texture of the GL rasteriser has freed a picture-sized block, the next ones come from the
// arenas, where a block freed below a live one stays resident. A 4K picture's planes, a
// decoder's per-picture tables and the textures of a playing clip then pile up in the arenas,
// and each loop of a clip, which opens a decoder anew, leaves more of them behind. Fixed at
// glibc's own starting point, they go back to the system when freed.
inline constexpr int kMappedAllocation = 128 * 1024;

// Gives the pages of freed heap memory back to the system, a moment from now on a thread of its
// own; calls while one is waiting join it. glibc only gives back what is freed at the top of a
// heap, so a show of a hundred thousand slides that was replaced would otherwise stay resident
// behind the few blocks allocated after it. Returns at once.
void returnFreedMemorySoon();

// The same at once, on the calling thread: for a thread that has just freed what a large
// decode built while another decode may start at once, possibly in another arena, so that the
// two are not resident side by side.
void returnFreedMemoryNow();

}  // namespace tolvane::base
