#pragma once
// Picture memory for libde265 that starts in a known state, and the check
// that the stream wrote all of it. A stream that lost slices decodes with
// no warning and leaves their blocks as the memory held. Each plane is
// filled with a fixed pattern before decoding (never the heap's
// leftovers), and a picture in which some 8 x 8 block still holds the
// pattern at its centre, where no loop filter reaches, was not wholly
// decoded. libde265 takes this memory only for pictures no SAO filter
// follows (heif_hevc_decoder.h).

#include <libde265/de265.h>

namespace montaja {

// Allocation functions for de265_set_image_allocation_functions; no user data.
const de265_image_allocation& patternedPictureMemory();

// Whether `picture` (allocated by patternedPictureMemory) has a block its
// stream never decoded.
bool hasUndecodedBlocks(const de265_image* picture);

}  // namespace montaja
