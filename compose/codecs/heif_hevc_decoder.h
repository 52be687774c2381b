#pragma once
// libheif's HEVC decoding through libde265, with damaged streams refused.
// Where a damaged slice ends early, or slices are missing, libde265 leaves
// part of the picture undecoded and predicts later blocks from it: from
// memory the heap hands out as it was left (memory_policy.h keeps freed
// pictures for reuse), so a damaged HEIC would give a different page on
// every run. This decoder hands libde265 memory in a known state
// (hevc_picture_memory.h) and fails on a picture with undecoded blocks,
// and with the first warning of damage, which libheif's own decoder
// ignores. Whole streams decode to the same samples as libheif's own
// libde265 decoder.

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace montaja {

// A decoder plugin for heif_register_decoder: it takes HEVC ahead of
// libheif's own, for the context it is registered with.
const heif_decoder_plugin& checkedHevcDecoder();

}  // namespace montaja
