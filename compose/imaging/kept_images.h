#pragma once
// Working images kept for a page's later pictures. A page's photos are
// stretched into box-sized working images one after another; a heap that
// hands large blocks back to the system when they are freed (Windows')
// gets each one back from the kernel page by page, zeroed. Images made here
// give their memory back to this keeper instead, and the next image that
// fits takes it. Nothing here changes a pixel: every user writes each of its
// image's bytes.

#include <cstddef>
#include <opencv2/core.hpp>

namespace montaja {

class KeptImages {
 public:
  // Keeping off, images are allocated and freed as OpenCV does.
  explicit KeptImages(bool keeping);
  // Frees what is kept; images still alive free their memory when released.
  ~KeptImages();
  KeptImages(const KeptImages&) = delete;
  KeptImages& operator=(const KeptImages&) = delete;

  // image.create(rows, cols, type), on kept memory where a block fits.
  // Throws as cv::Mat::create does when memory runs out.
  void create(cv::Mat& image, int rows, int cols, int type) const;

  // How many blocks are kept now, for the tests.
  std::size_t keptBlocks() const;

  class Shelf;

 private:
  Shelf* shelf_;  // null when not keeping
};

// image.create through `kept` when given, else as OpenCV does.
void createImage(cv::Mat& image, int rows, int cols, int type, const KeptImages* kept);

}  // namespace montaja
