#pragma once
// Colour profiles made with lcms2 for the tests, as ICC bytes, and the
// comparison the colour tests share.

#include <lcms2.h>

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace montaja::test {

using Bytes = std::vector<unsigned char>;

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// The profile's bytes as a file holds them.
Bytes saved(const Profile& profile);
// A matrix-shaper RGB profile of one gamma curve.
Profile rgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma);

extern const cmsCIExyY kD65;
Bytes displayP3();
Bytes adobeRgb();
Bytes proPhoto();
Bytes rec2020();    // Rec. 2020's primaries, gamma 2.4
Bytes greyGamma();  // a grey profile of gamma 1.6
Bytes greyLinear(); // a grey profile of gamma 1.0, as many grey profiles are
Bytes cmyk();       // a CMYK output profile with no tables

// A CMYK printing profile: inks to Lab through a table sampled from a
// simple model of ink on paper, unlike any matrix profile. A press one
// (`press`) is as a press profile is made: a table of 17 points a side
// behind curves of dot gain, and inks more saturated than sRGB's primaries
// (their light that of a wide-gamut RGB), so that the exact transform
// clips at the gamut's edge.
Bytes printingCmyk(bool press = false);

// Display P3's matrix and curves, and an A2B0 table that lcms2 takes in
// their stead, made as a display's measured profile is: input curves
// (gamma 1 / 2.2), a table of 17 points a side sampled behind them (the
// colours a fifth toward grey) holding Lab with its lightness as a square
// root, and output curves squaring it back.
Bytes matrixAndTables();

// The largest difference between two samples of a and b; 1 << 20 when
// their sizes or types differ.
int largestDifference(const cv::Mat& a, const cv::Mat& b);

}  // namespace montaja::test
