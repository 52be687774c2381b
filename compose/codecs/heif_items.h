#pragma once
// What a HEIF file's boxes say about the items libheif would decode, read
// before it decodes any: libheif checks only the primary item's declared
// size (ispe), while a grid or overlay allocates the output size in its own
// data, a grid decodes every tile it names, and a coded image is decoded at
// the size its own stream gives.

#include <cstddef>
#include <cstdint>
#include <string>

namespace montaja {

// A grid of more tiles than this is no photo: a 100-megapixel picture in
// 512 x 512 tiles has about 400.
constexpr std::uint32_t kMaxHeifCodedImages = 1024;
// libheif's reading of a file takes time growing with the square of its
// items: 5000 take 3 s. A photo of the most tiles, its thumbnail, alpha,
// depth and metadata hold far fewer than this.
constexpr std::uint32_t kMaxHeifItems = 2 * kMaxHeifCodedImages;
// The largest ICC profile read, as from the other formats.
constexpr std::uint32_t kMaxHeifProfileBytes = 16u << 20;

// Why the file must not reach libheif at all: a colour property ('colr')
// over 16 MiB, which libheif reads whole, slowly; more than 2048 items,
// which its reading takes seconds over; anything libheif may read otherwise
// than this reading: two boxes of a kind it reads one of (meta, iinf, iloc,
// iref, iprp, idat, ipco, ipma), one item named twice (infe, iloc, ipma
// rows, ispe, hvcC or av1C, 'dimg' or 'auxl' references), item locations
// with fields of other than 0, 4 or 8 bytes. Empty when it may.
std::string heifBoxesRefusal(const unsigned char* file, std::size_t count);

// Why the primary item (libheif's, by its id) must not be decoded: more
// than 1024 coded images reached from it through grids, identity and
// overlay items and its alpha; a grid or overlay whose output exceeds the
// size it declares; a grid's tiles of unequal sizes, leaving part of its
// output uncovered or lying wholly outside it; an overlay layer placed left
// of or above its canvas; an identity item larger than it declares; a
// derived item made of what is no image (a grid's first tile, any other
// part), which libheif aborts on; a coded image that is not HEVC or AV1,
// or whose stream gives any size but the one it declares
// (heif_coded_size.h). Read from the meta box libheif reads (the file's
// last, the first of each box inside). Empty when it may be decoded.
std::string heifItemsRefusal(const unsigned char* file, std::size_t count, std::uint32_t primary);

// The transfer characteristics the primary item's nclx colour description
// names, or -1 without one: libheif gives no description at all when it
// does not know the value.
int heifNclxTransfer(const unsigned char* file, std::size_t count, std::uint32_t primary);

}  // namespace montaja
