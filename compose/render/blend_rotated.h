#pragma once
// Draws one element picture onto the page: the picture is brought to the size
// of a box, turned by r degrees (clockwise on the page) about the box's
// top-left corner (x, y), sampled bilinearly in 1024-step fixed point and
// mixed into the canvas by its own opacity.
//
// Letterbox mode (text pictures): a zero side of the box takes its length
// from the picture's aspect ratio; the picture keeps its aspect ratio inside
// a transparent box image; opacity and the page's share are mixed in single
// precision. Stretch mode (decorations): the picture fills the box exactly;
// mixing is in double precision.
//
// The canvas is 8-bit blue-green-red. The picture is 8-bit with 1, 3 or 4
// channels; with 4 the last byte is its opacity, with 1 or 3 it is opaque.
// Only canvas pixels change; the picture is only read.
//
// Returns an empty text when the picture was drawn or there was nothing to
// draw (a box without room, a box off the page, an unsupported picture), or
// the reason nothing was drawn when the box image is too large to make.

#include <opencv2/core.hpp>
#include <string>

#include "compose/imaging/kept_images.h"

namespace montaja {

enum class BlendMode { kLetterbox, kStretch };

// The box image's memory comes from `kept` when given.
std::string blendRotated(cv::Mat& canvas, const cv::Mat& picture, int x, int y, int w, int h,
                         double r, BlendMode mode, const KeptImages* kept = nullptr);

}  // namespace montaja
