#pragma once
// libheif's HEVC decoding through libde265, with every picture buffer
// zeroed before it is decoded into. libde265 predicts from buffer areas a
// damaged stream never decoded, and those come from the heap, which keeps
// freed pictures for reuse (memory_policy.h): without this a damaged HEIC
// gives a different page on every run. Whole streams decode to the same
// samples as libheif's own libde265 decoder.

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace montaja {

// A decoder plugin for heif_register_decoder: it takes HEVC ahead of
// libheif's own, for the context it is registered with.
const heif_decoder_plugin& zeroingHevcDecoder();

}  // namespace montaja
