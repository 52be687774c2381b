#pragma once
// How the process holds memory. Pictures are tens of megabytes, and every
// page the kernel hands out costs a fault: freed memory is kept for reuse,
// and the heap's room is asked for in 2 MiB pages where the system grants
// them on request (one fault instead of 512). Nothing here changes a result.

namespace montaja {

// Call once, first thing in main, before any other thread starts.
void setMemoryPolicy();

// Gives the heap's room ordinary pages from now on, for a decoder that
// touches its memory sparsely (libheif's HEVC and AV1 decoders): each large
// page is zeroed whole when first touched, and a 12-megapixel HEIC decodes
// a tenth of a second slower in them. Pages already touched stay as they
// are. Any thread may call it, any number of times.
void preferOrdinaryPages();

}  // namespace montaja
