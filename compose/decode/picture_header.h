#pragma once
// What a picture file's first bytes say, read before any decoder runs. The
// format is told by content, exactly as the decoder library picks its
// decoder, so that only the five formats a photo pipeline needs (JPEG, PNG,
// BMP, TIFF, WebP) ever reach a decoder: the library also carries decoders
// for medical, geospatial, HDR and other formats that a customer's file
// could otherwise steer us into. The declared size is checked before the
// decoder allocates for it.

#include <cstddef>
#include <string>

namespace montaja {

// The most pixels a picture may declare: the ceiling of the renderers'
// working images, so that no picture is refused that a box could hold.
constexpr long long kMaxPicturePixels = 1LL << 28;
// The most bytes one decode may allocate: kMaxPicturePixels at four 8-bit
// channels. Deep samples and many channels count, so a 16-bit or
// many-channel picture cannot pass as a small one.
constexpr long long kMaxPictureBytes = 1LL << 30;

// The colour model a file stores its pixels in, whatever its decode gives
// (a grey JPEG may be decoded as three alike channels, a CMYK one as RGB).
enum class StoredColour { kUnknown, kGrey, kRgb, kCmyk };

// "grey", "RGB" or "CMYK"; nullptr when unknown.
const char* storedColourName(StoredColour colour);

struct PictureHeader {
  // "JPEG", "PNG", "BMP", "TIFF" or "WebP" when accepted; otherwise the
  // name of the refused format, or nullptr when the bytes are no known format.
  const char* format = nullptr;
  bool accepted = false;
  bool sizeKnown = false;  // false: the header is cut short or damaged
  long long width = 0;
  long long height = 0;  // a magnitude (BMP heights may be negative)
  int bytesPerPixel = 0;  // the most bytes per pixel its decode allocates
  // A JPEG's sample precision and whether its frame type is one the decoder
  // takes (baseline, extended, progressive; Huffman or arithmetic coded).
  int jpegPrecision = 8;
  bool jpegFrameDecodable = true;
  // JPEG components (1, 3, 4: YCCK and CMYK alike), PNG colour type, TIFF
  // photometric interpretation of the first directory; WebP is always RGB.
  StoredColour colour = StoredColour::kUnknown;
  // Bits a sample as stored: JPEG precision, PNG bit depth, TIFF bits per
  // sample, a HEIF's luma bits; 8 for BMP and WebP. 0 when not known.
  int sampleBits = 0;
  // The size the decode gives where the file turns or crops its own picture
  // (a HEIF's irot, imir and clap): 0 when width and height are that size.
  long long decodedWidth = 0;
  long long decodedHeight = 0;
};

PictureHeader readPictureHeader(const unsigned char* file, std::size_t count);

// Whether the bytes are a HEIF file of a brand montaja reads (ftyp: heic,
// heix, mif1, avif, as the major or a compatible brand). readPictureHeader knows them as no format: they are read only
// when the run is colour-managed (heif_picture.h).
bool isHeif(const unsigned char* file, std::size_t count);

// Why a picture with this header must not be decoded; empty when it may be.
std::string refusalOf(const PictureHeader& header);

}  // namespace montaja
