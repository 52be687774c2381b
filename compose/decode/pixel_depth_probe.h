#pragma once
// How the platform's general image decoder would hold a one-channel picture,
// which decides whether the loader decodes it again in colour.

#include <opencv2/core.hpp>
#include <cstddef>

namespace montaja {

// The row pitch of that decoder's bitmap divided by its width (integer
// division toward zero); the loader compares its absolute value with 1.
// Pitch = 4 * ceil(width * bits per pixel / 32).
//
// Our model of the decoder: 32 bits per pixel for a PNG file (known by its
// signature) and for a one-channel picture deeper than 8 bits; 8 bits per
// pixel for any other one-channel picture and for a file it cannot read. The
// signature comes from the file's first `count` bytes at `file`; the width
// (positive) and bytes per sample from OpenCV's decode of the same file.
int probePixelDepth(const unsigned char* file, std::size_t count, int width,
                    std::size_t sampleBytes);

}  // namespace montaja
