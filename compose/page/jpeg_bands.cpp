#include "compose/page/jpeg_bands.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <type_traits>
#include <vector>

#include "compose/page/jpeg_compressor.h"

namespace montaja {
namespace {

// libjpeg's entropy encoder as its compressor calls it: the methods of
// struct jpeg_entropy_encoder in jpegint.h, a header of libjpeg's own that
// Debian's development package ships and the Windows build's does not. It
// has been these three methods since libjpeg 6b, and the Windows libraries
// are built from the same libjpeg-turbo source.
struct EntropyMethods {
  void (*startPass)(j_compress_ptr, boolean);
  boolean (*encodeMcu)(j_compress_ptr, JBLOCKROW*);
  void (*finishPass)(j_compress_ptr);
};

}  // namespace
}  // namespace montaja

#if __has_include(<jpegint.h>)
#include <jpegint.h>
static_assert(std::is_same_v<decltype(jpeg_entropy_encoder::start_pass),
                             decltype(montaja::EntropyMethods::startPass)> &&
                  std::is_same_v<decltype(jpeg_entropy_encoder::encode_mcu),
                                 decltype(montaja::EntropyMethods::encodeMcu)> &&
                  std::is_same_v<decltype(jpeg_entropy_encoder::finish_pass),
                                 decltype(montaja::EntropyMethods::finishPass)> &&
                  offsetof(jpeg_entropy_encoder, encode_mcu) ==
                      offsetof(montaja::EntropyMethods, encodeMcu) &&
                  offsetof(jpeg_entropy_encoder, finish_pass) ==
                      offsetof(montaja::EntropyMethods, finishPass) &&
                  sizeof(jpeg_entropy_encoder) == sizeof(montaja::EntropyMethods),
              "libjpeg's entropy encoder is not the three methods the bands replace");
#endif

namespace montaja {
namespace {

constexpr int kComponents = 3;  // Y, Cb, Cr

// The coder's Huffman pass is about three fifths of the encode of a photo
// page at quality 96: one thread computing bands keeps ahead of it, and
// more would only wait for it.
constexpr int kMostThreads = 2;

// How the page divides into bands of whole MCU rows.
struct BandShape {
  int sampling[kComponents];  // blocks per MCU each way
  int mcuRowsPerBand, rowsPerBand, bands, mcusPerRow;
};

BandShape bandShape(const cv::Mat& page, const JpegForm& form) {
  // jpeg_set_defaults' 2x2 luma, or 1x1 at full chroma (createPageCompressor).
  const int luma = form.fullChroma ? 1 : 2;
  const int mcuSide = DCTSIZE * luma;
  BandShape shape{{luma, 1, 1}, std::max(1, form.bandRows / mcuSide), 0, 0, 0};
  shape.rowsPerBand = shape.mcuRowsPerBand * mcuSide;
  shape.bands = (page.rows + shape.rowsPerBand - 1) / shape.rowsPerBand;
  shape.mcusPerRow = (page.cols + mcuSide - 1) / mcuSide;
  return shape;
}

// A band's quantised coefficients: per component, its block rows, each as
// wide as the page's MCUs.
struct BandBlocks {
  std::unique_ptr<JCOEF[]> coefficients[kComponents];
  std::vector<JBLOCKROW> rows[kComponents];
  int band = -1;  // the band held, once computed
};

// Takes the place of a band compressor's Huffman encoder: puts each MCU's
// blocks where they stand in the band.
struct CoefficientCapture {
  EntropyMethods methods;  // first: the compressor's pointer to it points here
  JBLOCKROW* rows[kComponents];
  JDIMENSION mcu;  // MCUs captured so far
};

void startCapture(j_compress_ptr, boolean) {}
void finishCapture(j_compress_ptr) {}

boolean captureMcu(j_compress_ptr info, JBLOCKROW* blocks) {
  CoefficientCapture& capture = *reinterpret_cast<CoefficientCapture*>(info->entropy);
  const JDIMENSION mcuRow = capture.mcu / info->MCUs_per_row;
  const JDIMENSION mcuColumn = capture.mcu % info->MCUs_per_row;
  ++capture.mcu;
  for (int c = 0; c < info->comps_in_scan; ++c) {
    const jpeg_component_info& component = *info->cur_comp_info[c];
    JBLOCKROW* rows = capture.rows[component.component_index] + mcuRow * component.MCU_height;
    for (int y = 0; y < component.MCU_height; ++y) {
      JBLOCKROW to = rows[y] + mcuColumn * component.MCU_width;
      for (int x = 0; x < component.MCU_width; ++x) std::memcpy(to[x], *blocks++, sizeof(JBLOCK));
    }
  }
  return TRUE;
}

// Where a band compressor's headers go: nobody reads them.
struct Discard {
  jpeg_destination_mgr methods;
  JOCTET buffer[1024];
};

void restartDiscard(j_compress_ptr info) {
  Discard& discard = *reinterpret_cast<Discard*>(info->dest);
  discard.methods.next_output_byte = discard.buffer;
  discard.methods.free_in_buffer = sizeof discard.buffer;
}

boolean discardFull(j_compress_ptr info) {
  restartDiscard(info);
  return TRUE;
}

void endDiscard(j_compress_ptr) {}

// One band compressed to its coefficients, rows [firstRow, firstRow + rows)
// of the page as a picture of their own, in a frame without C++ objects for
// the longjmp.
bool captureBand(jpeg_compress_struct& info, JpegErrors& errors, Discard& discard,
                 CoefficientCapture& capture, const cv::Mat& page, const JpegForm& form,
                 int firstRow, int rows) {
  if (setjmp(errors.jump)) return false;
  createPageCompressor(info, discard.methods, form, page.cols, rows);
  jpeg_start_compress(&info, TRUE);
  // Past jpeg_start_compress, which has started the Huffman encoder's pass.
  info.entropy = reinterpret_cast<jpeg_entropy_encoder*>(&capture.methods);
  JSAMPROW chunk[16];
  while (info.next_scanline < info.image_height) {
    const int done = static_cast<int>(info.next_scanline);
    const int count = std::min(16, rows - done);
    // libjpeg only reads the rows it is given.
    for (int i = 0; i < count; ++i) chunk[i] = const_cast<JSAMPROW>(page.ptr(firstRow + done + i));
    jpeg_write_scanlines(&info, chunk, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&info);
  return true;
}

// The bands between the threads that compute them and the Huffman coder,
// which takes them in order. Band k is held in slot k % slots until the
// coder has moved past it; a thread takes the next band only while its slot
// is free.
class BandPipeline {
 public:
  BandPipeline(const cv::Mat& page, const JpegForm& form, int slots)
      : page_(page), form_(form), shape_(bandShape(page, form)), slots_(slots) {
    for (BandBlocks& slot : slots_) {
      for (int c = 0; c < kComponents; ++c) {
        const std::size_t width = static_cast<std::size_t>(shape_.mcusPerRow) * shape_.sampling[c];
        slot.coefficients[c].reset(new JCOEF[blockRows(c) * width * DCTSIZE2]);
        slot.rows[c].resize(blockRows(c));
        for (std::size_t y = 0; y < slot.rows[c].size(); ++y) {
          slot.rows[c][y] =
              reinterpret_cast<JBLOCKROW>(slot.coefficients[c].get() + y * width * DCTSIZE2);
        }
      }
    }
    for (int c = 0; c < kComponents; ++c) arrays_[c] = reinterpret_cast<jvirt_barray_ptr>(&tags_[c]);
  }

  // The coefficient arrays for jpeg_write_coefficients; only bandRows reads them.
  jvirt_barray_ptr* arrays() { return arrays_; }
  int componentOf(jvirt_barray_ptr array) const {
    return static_cast<int>(reinterpret_cast<const char*>(array) - tags_);
  }
  std::size_t blockRows(int component) const {
    return static_cast<std::size_t>(shape_.mcuRowsPerBand) * shape_.sampling[component];
  }

  // For the coder: `band` once computed, here if no thread has taken it;
  // the bands before it are free from now on. nullptr once a band failed.
  BandBlocks* await(int band) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (band > coding_) {
      coding_ = band;
      changed_.notify_all();
    }
    BandBlocks& slot = slots_[band % slots_.size()];
    for (;;) {
      if (failed_) return nullptr;
      if (slot.band == band) return &slot;
      if (next_ == band) {
        compute(next_++, lock);
      } else {
        changed_.wait(lock);
      }
    }
  }

  // For the other threads: computes bands ahead of the coder until none is
  // left or the coder has stopped.
  void help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        return stopped_ || failed_ || next_ >= shape_.bands ||
               next_ < coding_ + static_cast<int>(slots_.size());
      });
      if (stopped_ || failed_ || next_ >= shape_.bands) return;
      compute(next_++, lock);
    }
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // Fails the coder's `info` with the failed band's error: libjpeg's error
  // exit, which jumps.
  void fail(j_common_ptr info) const {
    info->err->msg_code = failure_.code;
    std::memcpy(&info->err->msg_parm, &failure_.parm, sizeof failure_.parm);
    (*info->err->error_exit)(info);
  }

 private:
  struct Failure {
    int code = 0;
    decltype(jpeg_error_mgr::msg_parm) parm{};
  };

  // Computes `band` into its slot with the lock released; publishes it, or
  // the first failure, under the lock.
  void compute(int band, std::unique_lock<std::mutex>& lock) {
    BandBlocks& slot = slots_[band % slots_.size()];
    lock.unlock();
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jumpingErrors(errors);
    Discard discard{{nullptr, 0, restartDiscard, discardFull, endDiscard}, {}};
    CoefficientCapture capture{{startCapture, captureMcu, finishCapture},
                               {slot.rows[0].data(), slot.rows[1].data(), slot.rows[2].data()},
                               0};
    const int firstRow = band * shape_.rowsPerBand;
    const bool captured = captureBand(info, errors, discard, capture, page_, form_, firstRow,
                                      std::min(shape_.rowsPerBand, page_.rows - firstRow));
    Failure failure{info.err->msg_code, info.err->msg_parm};
    jpeg_destroy_compress(&info);
    lock.lock();
    if (captured) {
      slot.band = band;
    } else if (!failed_) {
      failed_ = true;
      failure_ = failure;
    }
    changed_.notify_all();
  }

  const cv::Mat& page_;
  const JpegForm& form_;
  const BandShape shape_;
  std::vector<BandBlocks> slots_;
  // Stand-ins for libjpeg's virtual arrays: their addresses tell the components apart.
  char tags_[kComponents] = {};
  jvirt_barray_ptr arrays_[kComponents] = {};

  std::mutex mutex_;
  std::condition_variable changed_;
  int next_ = 0;    // the first band no thread has taken
  int coding_ = 0;  // the band the coder reads
  bool stopped_ = false, failed_ = false;
  Failure failure_;
};

// jpeg_write_coefficients' coefficient controller asks for each iMCU row
// of each component through the memory manager's access method: here it
// gets the rows from the band that holds them.
JBLOCKARRAY bandRows(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION firstRow, JDIMENSION,
                     boolean) {
  BandPipeline& pipeline = *static_cast<BandPipeline*>(info->client_data);
  const int component = pipeline.componentOf(array);
  const JDIMENSION rowsPerBand = static_cast<JDIMENSION>(pipeline.blockRows(component));
  BandBlocks* const blocks = pipeline.await(static_cast<int>(firstRow / rowsPerBand));
  if (blocks == nullptr) {
    pipeline.fail(info);
    return nullptr;
  }
  return blocks->rows[component].data() + firstRow % rowsPerBand;
}

// The Huffman coding of the bands into `destination`, in a frame without
// C++ objects for the longjmp.
bool codeBands(jpeg_compress_struct& info, JpegErrors& errors, jpeg_destination_mgr& destination,
               BandPipeline& pipeline, const cv::Mat& page, const JpegForm& form) {
  if (setjmp(errors.jump)) return false;
  createPageCompressor(info, destination, form, page.cols, page.rows);
  info.client_data = &pipeline;
  info.mem->access_virt_barray = bandRows;
  jpeg_write_coefficients(&info, pipeline.arrays());
  writeFormMarkers(info, form);
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

bool encodesInBands(const cv::Mat& page, const JpegForm& form) {
  return form.bandRows > 0 && cv::getNumThreads() > 1 && bandShape(page, form).bands > 1;
}

bool compressInBands(jpeg_compress_struct& info, JpegErrors& errors,
                     jpeg_destination_mgr& destination, const cv::Mat& page, const JpegForm& form) {
  const int threads =
      std::max(1, std::min({cv::getNumThreads(), kMostThreads, bandShape(page, form).bands}));
  // Two slots a thread: room for each to finish a band while the coder reads.
  BandPipeline pipeline(page, form, 2 * threads);
  bool written = false;
  cv::parallel_for_(
      cv::Range(0, threads),
      [&](const cv::Range& stripes) {
        // A thread given stripe 0 runs it first: a thread that runs every
        // stripe codes (computing each band) before it helps.
        for (int stripe = stripes.start; stripe < stripes.end; ++stripe) {
          if (stripe > 0) {
            pipeline.help();
            continue;
          }
          written = codeBands(info, errors, destination, pipeline, page, form);
          pipeline.stop();
        }
      },
      threads);
  return written;
}

}  // namespace montaja
