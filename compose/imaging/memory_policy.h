#pragma once
// How the process holds memory. Pictures are tens of megabytes, and every
// page the kernel hands out costs a fault: freed memory is kept for reuse,
// and the heap's room is asked for in 2 MiB pages where the system grants
// them on request (one fault instead of 512). Nothing here changes a result.

namespace montaja {

// Call once, first thing in main, before any other thread starts.
void setMemoryPolicy();

}  // namespace montaja
