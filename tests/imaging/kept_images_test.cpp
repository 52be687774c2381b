// Working images kept for later pictures: which blocks are kept and reused,
// and that images outliving their keeper free themselves.

#include "compose/imaging/kept_images.h"

#include <gtest/gtest.h>

#include <vector>

namespace montaja {
namespace {

TEST(KeptImages, AReleasedImageGivesItsBlockToTheNextThatFits) {
  const KeptImages kept(true);
  cv::Mat first;
  kept.create(first, 800, 1024, CV_8UC3);  // 2.4 MB
  const uchar* block = first.data;
  first.release();
  EXPECT_EQ(kept.keptBlocks(), 1u);
  cv::Mat smaller;
  kept.create(smaller, 600, 1000, CV_8UC3);
  EXPECT_EQ(smaller.data, block);
  EXPECT_EQ(kept.keptBlocks(), 0u);
  EXPECT_EQ(smaller.size(), cv::Size(1000, 600));
  EXPECT_TRUE(smaller.isContinuous());
  // An image made from it later is the library's own, not the keeper's.
  cv::Mat copy = smaller;
  copy.create(10, 10, CV_8UC3);
  EXPECT_EQ(copy.allocator, nullptr);
}

// Images of rows x 1024 colour pixels (3 KB a row), all alive at once, then
// released: how many blocks the keeper holds on to.
TEST(KeptImages, WhatIsKeptStaysSmall) {
  const struct {
    const char* what;
    std::vector<int> rows;
    std::size_t kept;
  } cases[] = {
      {"below a megabyte nothing is kept", {300}, 0},
      {"one", {400}, 1},
      {"at most two blocks", {400, 500, 600, 700}, 2},
  };
  for (const auto& c : cases) {
    const KeptImages kept(true);
    std::vector<cv::Mat> alive(c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) kept.create(alive[i], c.rows[i], 1024, CV_8UC3);
    alive.clear();
    EXPECT_EQ(kept.keptBlocks(), c.kept) << c.what;
  }
}

TEST(KeptImages, TheLargestAreKeptAndThoseTooSmallAreFreedOnAMiss) {
  const KeptImages kept(true);
  cv::Mat a, b, c;
  kept.create(a, 400, 1024, CV_8UC3);
  kept.create(b, 700, 1024, CV_8UC3);
  kept.create(c, 600, 1024, CV_8UC3);
  const uchar* largest = b.data;
  a.release();
  b.release();
  c.release();  // the 400-row block goes
  cv::Mat fits;
  kept.create(fits, 650, 1024, CV_8UC3);
  EXPECT_EQ(fits.data, largest);
  cv::Mat larger;
  kept.create(larger, 2000, 1024, CV_8UC3);  // the 600-row block cannot serve it
  EXPECT_EQ(kept.keptBlocks(), 0u);
}

TEST(KeptImages, ImagesOutlivingTheKeeperFreeThemselves) {
  cv::Mat survivor, kept2;
  {
    const KeptImages kept(true);
    kept.create(survivor, 500, 1024, CV_8UC3);
    kept.create(kept2, 500, 1024, CV_8UC3);
    kept2.release();
  }
  survivor.setTo(cv::Scalar::all(7));  // its memory is still its own
  EXPECT_EQ(survivor.at<cv::Vec3b>(499, 1023), cv::Vec3b(7, 7, 7));
  survivor.release();  // frees the block and the keeper's remains; ASan checks both
}

TEST(KeptImages, OffItIsOpenCVsAllocation) {
  const KeptImages kept(false);
  cv::Mat image;
  kept.create(image, 800, 1024, CV_8UC3);
  EXPECT_EQ(image.u->currAllocator, cv::Mat::getDefaultAllocator());
  image.release();
  EXPECT_EQ(kept.keptBlocks(), 0u);
}

}  // namespace
}  // namespace montaja
