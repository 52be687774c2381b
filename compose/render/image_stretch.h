#pragma once
// Working images of the photo and background renderers. Their sizes come
// straight from the job file, so they are checked before anything is
// allocated: a side below 1 or an image too large to be sensible is refused
// with a reason instead of letting OpenCV throw or the machine run out of
// memory.

#include <opencv2/core.hpp>
#include <string>

#include "compose/imaging/kept_images.h"

namespace montaja {

// The most pixels one working image may hold (1 GiB at four channels).
constexpr long long kMaxWorkingPixels = 1LL << 28;

// Whether a working image of width x height pixels is allowed (memory
// aside).
bool fitsWorkingImage(long long width, long long height);

// Allocates a width x height image of `type`, from `kept` when given.
// Returns false, with `why` set, when the size is refused or the memory
// cannot be had.
bool createWorkingImage(cv::Mat& image, long long width, long long height, int type,
                        std::string& why, const KeptImages* kept = nullptr);

// Resizes the whole picture bicubically (no aspect fit) into a new
// width x height image of the picture's type. Returns false as above.
bool stretchPicture(const cv::Mat& picture, long long width, long long height, cv::Mat& stretched,
                    std::string& why, const KeptImages* kept = nullptr);

// A picture with three channels: grey repeated, alpha dropped, others as they are.
cv::Mat threeChannels(const cv::Mat& picture);

}  // namespace montaja
