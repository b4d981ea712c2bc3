#pragma once
// Bytes on the C heap (malloc, calloc, realloc, the aligned forms, and with
// them every operator new), counted by this benchmark program's own
// replacement of the allocation functions, so that the player's drawing
// surfaces (calloc'd by the software GDI), its tables and giflib's buffers are
// all seen the same way.

namespace anigif::heap {

long long InUse();
long long Peak();
// Starts a new peak from what is in use now.
void ResetPeak();

}  // namespace anigif::heap
