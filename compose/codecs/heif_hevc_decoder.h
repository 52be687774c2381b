#pragma once
// libheif's HEVC decoding through libde265, with damaged streams refused.
// Where a damaged slice ends early, or slices are missing, libde265 leaves
// part of the picture undecoded and predicts later blocks from it: from
// memory the heap hands out as it was left (memory_policy.h keeps freed
// pictures for reuse), so a damaged HEIC would give a different page on
// every run. libde265 decodes into memory of ours only when no SAO filter
// follows, so each stream is decoded twice: first without loop filters
// into memory in a known state (hevc_picture_memory.h), refused when a
// block stays undecoded; then as libheif's own decoder does, refused with
// the first warning of damage, which libheif's own decoder ignores. Whole
// streams decode to the same samples as libheif's own libde265 decoder.

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace montaja {

// A decoder plugin for heif_register_decoder: it takes HEVC ahead of
// libheif's own, for the context it is registered with.
const heif_decoder_plugin& checkedHevcDecoder();

}  // namespace montaja
