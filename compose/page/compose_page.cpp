#include "compose/page/compose_page.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <vector>

#include "compose/base/exit_status.h"
#include "compose/intake/job_values.h"
#include "compose/page/element_schedule.h"
#include "compose/page/print_marks.h"
#include "compose/page/proof.h"
#include "compose/page/replace_file.h"
#include "compose/page/save_page.h"

namespace montaja {

namespace {

// The page's own limits, in whole pixels: a JPEG's largest side, and a pixel
// count that keeps the canvas, the resampled page and their encode within a
// few gigabytes.
constexpr long long kMaxPagePixels = 1LL << 28;

// A resolution that makes a page size overflow; refused as a usage error.
class ResolutionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int barcodeStripWidth(const RunSettings& settings) {
  if (static_cast<long long>(settings.workDpi) * 30 > INT_MAX) {
    throw ResolutionError("work resolution " + std::to_string(settings.workDpi) +
                          " dpi is too large for the barcode strip's width");
  }
  return settings.workDpi * 30 / 300;
}

std::string sizeText(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Refuses a page (named `what`) that no JPEG or working image can hold.
void checkPageSize(JobObject& page, const char* what, long long width, long long height) {
  if (width < 1 || height < 1 || width > kMaxPageSide || height > kMaxPageSide) {
    throw JobValueError(page.path(), std::string(what) + " " + sizeText(width, height) +
                                         " is not a valid size");
  }
  if (width * height > kMaxPagePixels) {
    throw JobValueError(page.path(), std::string(what) + " " + sizeText(width, height) + " is " +
                                         std::to_string(width * height) +
                                         " pixels, more than the limit of " +
                                         std::to_string(kMaxPagePixels));
  }
}

// Checks the page size before anything is decoded: the canvas and the saved
// page must both be positive and within the page limits.
cv::Size canvasSize(JobObject& page, const RunSettings& settings, int& pageWidth) {
  pageWidth = page.rounded("w");
  const int pageHeight = page.rounded("h");
  const long long strip = settings.barcodeFile.empty() ? 0 : barcodeStripWidth(settings);
  if (pageWidth < 1) checkPageSize(page, "page size", pageWidth, pageHeight);
  checkPageSize(page, "page size", pageWidth + strip, pageHeight);
  const cv::Size size(static_cast<int>(pageWidth + strip), pageHeight);
  const cv::Size2d saved = scaledPageSize(size, settings);
  if (!(saved.width <= INT_MAX && saved.height <= INT_MAX)) {
    throw ResolutionError("output resolution " + std::to_string(settings.outputDpi) +
                          " dpi (work resolution " + std::to_string(settings.workDpi) +
                          ") makes the saved page too large to count");
  }
  checkPageSize(page, "saved page size", static_cast<long long>(saved.width),
                static_cast<long long>(saved.height));
  return size;
}

std::vector<Json::Value> elementList(JobObject& page) {
  Json::Value& elements = page.member("elements");
  if (elements.isObject() && !elements.empty()) {
    throw JobValueError(page.pathOf("elements"), "expected an array");
  }
  const unsigned count = countEntries(elements);
  std::vector<Json::Value> list;
  list.reserve(count);
  for (unsigned i = 0; i < count; ++i) list.push_back(elements[i]);
  return list;
}

bool createWhiteCanvas(cv::Size size, cv::Mat& canvas) {
  try {
    canvas.create(size, CV_8UC3);
  } catch (const cv::Exception&) {
    return false;
  }
  canvas.setTo(cv::Scalar(255, 255, 255));
  return true;
}

Composition failed(int status, std::string error) {
  Composition result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// The elements' lengths, the page's width (without the strip) and the
// canvas size, all of the print page, made 1/shrink of it for a proof.
void toProof(int shrink, std::vector<Json::Value>& elements, int& pageWidth, cv::Size& size) {
  for (Json::Value& element : elements) scaleElementToProof(element, shrink);
  const int strip = size.width - pageWidth;
  pageWidth = proofLength(pageWidth, shrink);
  size = cv::Size(pageWidth + proofLength(strip, shrink), proofLength(size.height, shrink));
}

// The key path of the element being drawn, or the page's before any.
std::string failedAt(const ElementSite& site) {
  return (site.path.empty() ? "desc_file" : site.path) + ": ";
}

// The saved page's bytes, or false with why. Memory running out while the
// page is resampled, reduced to a proof or encoded fails the encode.
bool encodeComposition(const Composition& composition, const std::string& outputPath,
                       const RunSettings& settings, std::vector<unsigned char>& bytes,
                       std::string& error) {
  try {
    return settings.proof > 1
               ? encodeProof(composition.canvas, proofSavedSize(composition.printSize, settings),
                             outputPath, settings, bytes, error)
               : encodePage(composition.canvas, outputPath, settings, bytes, error);
  } catch (const cv::Exception& e) {
    error = "the page could not be encoded: " + e.err;
  } catch (const std::bad_alloc&) {
    error = "the page could not be encoded: not enough memory";
  }
  return false;
}

}  // namespace

Composition composeCanvas(Json::Value pageValue, const std::string& jobDirectory,
                          const RunSettings& settings) {
  Composition result;
  const int shrink = compositionShrink(settings.proof);
  // Freed when the page is composed, before it is encoded.
  const KeptImages kept(true);
  ElementSite site{jobDirectory + kPathSeparator, "", {shrink, settings.colorManaged, &kept}};
  try {
    JobObject page(pageValue, "desc_file");
    int pageWidth = 0;
    cv::Size size = canvasSize(page, settings, pageWidth);
    result.printSize = size;
    std::vector<Json::Value> elements = elementList(page);
    RunSettings marks = settings;
    if (shrink > 1) {
      toProof(shrink, elements, pageWidth, size);
      marks = proofMarkSettings(settings, shrink);
    }
    if (!createWhiteCanvas(size, result.canvas)) {
      return failed(kStatusJobInvalid, "not enough memory for a page of " +
                                           std::to_string(size.width) + " x " +
                                           std::to_string(size.height));
    }
    if (drawElementsInOrder(result.canvas, elements, site) < elements.size()) {
      return failed(kStatusElementFailed, site.path + ": element failed");
    }
    drawPrintMarks(result.canvas, pageWidth, marks, site.baseDirectory);
  } catch (const JobValueError& e) {
    return failed(kStatusJobInvalid, e.what());
  } catch (const ResolutionError& e) {
    return failed(kStatusUsage, e.what());
  } catch (const cv::Exception& e) {
    return failed(kStatusElementFailed, failedAt(site) + e.err);
  } catch (const std::bad_alloc&) {
    return failed(kStatusElementFailed, failedAt(site) + "not enough memory");
  }
  return result;
}

PageResult composePage(Json::Value page, const std::string& outputPath,
                       const std::string& jobDirectory, const RunSettings& settings) {
  Composition composition = composeCanvas(std::move(page), jobDirectory, settings);
  if (composition.status != kStatusComposed) return {composition.status, composition.error};
  std::vector<unsigned char> bytes;
  std::string error;
  if (!encodeComposition(composition, outputPath, settings, bytes, error) ||
      !replaceFile(outputPath, bytes, error)) {
    return {kStatusWriteFailed, error};
  }
  return {kStatusComposed, ""};
}

}  // namespace montaja
