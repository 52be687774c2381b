#pragma once
// A proof: the page at 1/2, 1/4 or 1/8 of its size for a customer to
// approve on screen. The same elements in the same order, turns and
// opacities, the same marks and barcode strip, composed at half the page's
// size (every length halved; pictures loaded at half their size, a JPEG
// scaled while it is decoded), or at its own for a proof at 1/2, and then
// reduced by area averaging: composed at the proof's own size, edges and
// fine detail come out aliased. Never the print page's bytes.

#include <json/value.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "compose/intake/run_settings.h"

namespace montaja {

// The fraction of the print page's size a proof of scale `proof` is
// composed at: 1/2 for proofs at 1/4 and 1/8, else the page's own.
int compositionShrink(int proof);

// A length of the page at 1/shrink of its size: divided and rounded halves
// to even, and at least 1 where the page's is.
int proofLength(int length, int shrink);

// The element with the lengths of its kinds divided by `shrink`:
// positions, box and window sizes, a solid frame's band. A value that is no
// number is left as it is, so that it fails as in the page; a box or band
// the page has keeps at least one pixel.
void scaleElementToProof(Json::Value& element, int shrink);

// The print marks' sizes at 1/shrink of the page's.
RunSettings proofMarkSettings(const RunSettings& settings, int shrink);

// The proof's saved size: the print page's saved size (after resampling,
// when the settings resample) divided by the scale.
cv::Size proofSavedSize(cv::Size printCanvas, const RunSettings& settings);

// Reduces the proof's canvas to `size` (the print page's saved size divided
// by the scale) and encodes it for outputPath's extension, JPEG quality 85,
// declaring the output resolution divided by the scale. False, with the
// reason in `error`, when it cannot.
bool encodeProof(const cv::Mat& canvas, cv::Size size, const std::string& outputPath,
                 const RunSettings& settings, std::vector<unsigned char>& bytes,
                 std::string& error);

}  // namespace montaja
