// The montaja executable as a pipeline sees it: exit status, the first words
// on standard error, and an existing output left byte for byte as it was.
// Every run is limited in address space and time, as hostile input must be
// refused quickly and before anything large is allocated.

#include <gtest/gtest.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "compose/base/log_line.h"
#include "compose/intake/job_text.h"
#include "tests/support/codec_samples.h"
#include "tests/support/heif_samples.h"
#include "tests/support/run_montaja.h"
#include "tests/support/test_files.h"

namespace montaja {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOldOutput = "old output bytes";

// What a row does to its folder besides writing the job file and the old
// output. Pictures are written as p.png beside the job.
enum class Setup {
  kNone,
  kJobStartsWithNul,
  kTruncatedPicture,   // a PNG cut in its pixel data
  kEmptyPicture,
  kPictureIsFolder,
  kUnreadablePicture,  // no read permission
  kVastPicture,        // a PNG whose header claims 30000 x 30000 pixels
  kReadOnlyFolder,     // the output's folder; montaja may not create files there
  kMedicalPicture,     // a medical-image container called p.png
  kFifoPicture,
  kFifoJob,
  kVastTiff,           // a TIFF header claiming 32768 x 32768 pixels, called p.png
  kJpeg2000,           // a JPEG 2000 file called p.png
  kLargeJob,           // the job padded with spaces to one byte over 16 MiB
  kFifoOutput,         // out.jpg a FIFO
  kOutputLinkToFifo,   // out.jpg a link to the FIFO "fifo"
};

struct BadInput {
  const char* name;
  const char* job;                 // job file text; nullptr: no job file written
  std::vector<std::string> args;   // "{job}", "{out}" and "{dir}" are replaced
  int status;
  const char* message;             // expected start of standard error's last line ("{...}" replaced)
  Setup setup = Setup::kNone;
  const char* decoderLine = nullptr;  // expected start of a decoder's own line before it
  const char* picture = "p.png";      // the picture path the job names, after {dir}/
};

std::string expand(std::string text, const test::TempDir& dir) {
  const std::pair<const char*, std::string> names[] = {
      {"{job}", dir.file("job.json")}, {"{out}", dir.file("page.jpg")}, {"{dir}", dir.path()}};
  for (const auto& [name, value] : names) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string(name).size(), value);
    }
  }
  return text;
}

const char* const kPage = R"({"desc_file": {"w": 40, "h": 30}})";
const char* const kPicturePage =
    R"({"desc_file": {"w": 40, "h": 30, "elements": [{"image": {"src": "p.png", "w": 9, "h": 9}}]}})";
const char* const kElementFailed = "montaja: {job}: desc_file.elements[0]: element failed";
// The temporary folder is two levels below the root: this reaches the
// process's own standard input, an open pipe that never delivers.
const char* const kStdinPage =
    R"({"desc_file": {"w": 40, "h": 30, "elements": [{"image": {"src": "../../proc/self/fd/0"}}]}})";

const BadInput kBadInputs[] = {
    {"no arguments", kPage, {}, 2, "montaja: usage:"},
    {"one argument", kPage, {"{job}"}, 2, "montaja: usage:"},
    {"proof at 1/3", kPage, {"--proof=3", "{job}", "{out}"}, 2,
     "montaja: --proof=3: N must be 2, 4 or 8"},
    {"proof without a scale", kPage, {"--proof=", "{job}", "{out}"}, 2,
     "montaja: --proof=: N must be 2, 4 or 8"},
    {"proof of one argument", kPage, {"--proof=4", "{job}"}, 2, "montaja: usage:"},
    {"missing job file", nullptr, {"{job}", "{out}"}, 255, "montaja: "},
    {"directory as job", nullptr, {"{dir}", "{out}"}, 255, "montaja: "},
    {"empty job file", "", {"{job}", "{out}"}, 255, "montaja: "},
    {"invalid JSON", "{\"desc_file\": ", {"{job}", "{out}"}, 255, "montaja: "},
    {"array root", "[1, 2]", {"{job}", "{out}"}, 255, "montaja: "},
    {"missing desc_file", "{}", {"{job}", "{out}"}, 255, "montaja: {job}: desc_file: page size 0 x 0"},
    {"string desc_file", R"({"desc_file": "page.json"})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: expected an object"},
    {"string width", R"({"desc_file": {"w": "40", "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file.w: expected a number"},
    {"job starting with NUL", kPage, {"{job}", "{out}"}, 255, "montaja: ", Setup::kJobStartsWithNul},
    {"array desc_file", R"({"desc_file": [40, 30]})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: expected an object"},
    {"width 0", R"({"desc_file": {"w": 0, "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: page size 0 x 30"},
    {"width -40", R"({"desc_file": {"w": -40, "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: page size -40 x 30"},
    {"width 1e12", R"({"desc_file": {"w": 1e12, "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file.w: number out of range"},
    {"width 2^64", R"({"desc_file": {"w": 18446744073709551616, "h": 30}})", {"{job}", "{out}"},
     255, "montaja: {job}: desc_file.w: number out of range"},
    // jsoncpp reads a lone minus sign, -0 and an underflowing exponent as zero.
    {"width -", R"({"desc_file": {"w": -, "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: page size 0 x 30"},
    {"width -0", R"({"desc_file": {"w": -0, "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: page size 0 x 30"},
    {"width 1e-400", R"({"desc_file": {"w": 1e-400, "h": 30}})", {"{job}", "{out}"}, 255,
     "montaja: {job}: desc_file: page size 0 x 30"},
    {"elements object with members", R"({"desc_file": {"w": 40, "h": 30, "elements": {"a": {}}}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements: expected an array"},
    {"number element", R"({"desc_file": {"w": 40, "h": 30, "elements": [null, 5]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[1]: expected an object"},
    {"string element", R"({"desc_file": {"w": 40, "h": 30, "elements": ["image"]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[0]: expected an object"},
    {"x an object", R"({"desc_file": {"w": 40, "h": 30, "elements": [{"image": {"src": "p.png", "x": {}}}]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[0].image.x: expected a number"},
    {"see a string", R"({"desc_file": {"w": 40, "h": 30, "elements": [{"text": {"see": "0"}}]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[0].text.see: expected a number"},
    {"alpha an array",
     R"({"desc_file": {"w": 40, "h": 30, "elements": [{"decoration": {"src": "p.png", "alpha": [0.5]}}]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[0].decoration.alpha: expected a number"},
    {"rBorder a number",
     R"({"desc_file": {"w": 40, "h": 30, "elements": [{"image": {"src": "p.png", "rBorder": 4}}]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[0].image.rBorder: expected an object"},
    {"mask a string",
     R"({"desc_file": {"w": 40, "h": 30, "elements": [{"background": {"color": 0, "mask": "m.png"}}]}})",
     {"{job}", "{out}"}, 255, "montaja: {job}: desc_file.elements[0].background.mask: expected an object"},
    {"truncated picture", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed,
     Setup::kTruncatedPicture, "libpng error:"},
    {"zero-byte picture", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed, Setup::kEmptyPicture,
     "montaja: {dir}/p.png: empty file"},
    {"folder as picture", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed,
     Setup::kPictureIsFolder, "montaja: {dir}/p.png: not a regular file but a directory"},
    {"unreadable picture", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed,
     Setup::kUnreadablePicture, "montaja: {dir}/p.png: Permission denied"},
    // Refused from its header: no decoder runs, so no decoder complains.
    {"picture header claiming 30000 x 30000", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed,
     Setup::kVastPicture, "montaja: {dir}/p.png: PNG declares 30000 x 30000 pixels, more than"},
    {"TIFF header claiming 32768 x 32768", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed,
     Setup::kVastTiff, "montaja: {dir}/p.png: TIFF declares 32768 x 32768 pixels, more than"},
    {"medical-image container", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed,
     Setup::kMedicalPicture, "montaja: {dir}/p.png: DICOM pictures are not accepted"},
    {"JPEG 2000 picture", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed, Setup::kJpeg2000,
     "montaja: {dir}/p.png: JPEG 2000 pictures are not accepted"},
    {"FIFO as picture", kPicturePage, {"{job}", "{out}"}, 1, kElementFailed, Setup::kFifoPicture,
     "montaja: {dir}/p.png: not a regular file but a FIFO"},
    {"open pipe as picture", kStdinPage, {"{job}", "{out}"}, 1, kElementFailed, Setup::kNone,
     "montaja: {dir}/../../proc/self/fd/0: not a regular file but a FIFO", "../../proc/self/fd/0"},
    {"FIFO as job", nullptr, {"{job}", "{out}"}, 255,
     "montaja: {job}: cannot read the job file: not a regular file but a FIFO", Setup::kFifoJob},
    {"job one byte over 16 MiB", kPage, {"{job}", "{out}"}, 255,
     "montaja: {job}: cannot read the job file: 16777217 bytes, more than the limit of 16777216",
     Setup::kLargeJob},
    {"page of 40000 x 40000", R"({"desc_file": {"w": 40000, "h": 40000}})", {"{job}", "{out}"},
     255, "montaja: {job}: desc_file: page size 40000 x 40000 is 1600000000 pixels, more than the "
          "limit of 268435456"},
    {"page resampled to 40000 x 40000", R"({"desc_file": {"w": 4000, "h": 4000}})",
     {"{job}", "{out}", "1", "10"}, 255,
     "montaja: {job}: desc_file: saved page size 40000 x 40000 is 1600000000 pixels"},
    {"barcode strip width overflowing", R"({"barcode": "b.png", "desc_file": {"w": 100, "h": 100}})",
     {"{job}", "{out}", "100000000"}, 2,
     "montaja: {job}: work resolution 100000000 dpi is too large for the barcode strip"},
    {"saved page size overflowing", kPage, {"{job}", "{out}", "1", "2000000000"}, 2,
     "montaja: {job}: output resolution 2000000000 dpi (work resolution 1) makes the saved page "
     "too large to count"},
    {"read-only output folder", kPage, {"{job}", "{out}"}, 3,
     "montaja: {out}: cannot write beside the output", Setup::kReadOnlyFolder},
    {"barcode number", R"({"barcode": 5, "desc_file": {"w": 40, "h": 30}})", {"{job}", "{out}"},
     255, "montaja: "},
    {"unknown extension", kPage, {"{job}", "{dir}/page.xyz"}, 2, "montaja: "},
    {"no extension", kPage, {"{job}", "{dir}/page"}, 2, "montaja: "},
    {"missing output folder", kPage, {"{job}", "{dir}/missing/page.jpg"}, 3, "montaja: "},
    {"unwritable output folder", kPage, {"{job}", "/proc/montaja-page.jpg"}, 3, "montaja: "},
    {"FIFO as output", kPage, {"{job}", "{dir}/out.jpg"}, 3,
     "montaja: {dir}/out.jpg: cannot write the output: not a regular file but a FIFO",
     Setup::kFifoOutput},
    {"link to a FIFO as output", kPage, {"{job}", "{dir}/out.jpg"}, 3,
     "montaja: {dir}/out.jpg: cannot write the output: its link names {dir}/fifo, not a regular "
     "file but a FIFO",
     Setup::kOutputLinkToFifo},
    {"resolution 0", kPage, {"{job}", "{out}", "0"}, 2, "montaja: resolutions"},
    {"resolution -300", kPage, {"{job}", "{out}", "300", "-300"}, 2, "montaja: resolutions"},
    {"resolution abc", kPage, {"{job}", "{out}", "abc"}, 2, "montaja: resolutions"},
    // Found before composing: no picture is loaded, so its lines never come.
    {"missing output folder and a missing picture", kPicturePage,
     {"{job}", "{dir}/missing/page.jpg"}, 3,
     "montaja: {dir}/missing/page.jpg: cannot write beside the output: No such file or directory",
     Setup::kEmptyPicture},
    {"unknown option", kPage, {"--quiet", "{job}", "{out}"}, 2,
     "montaja: --quiet: unknown option; montaja takes --proof=N, --strict, --warnings-as-errors, "
     "--check, --probe, --help and --version (a job file of that name is given as ./--quiet)"},
    {"proof scale as its own argument", kPage, {"--proof", "2", "{job}", "{out}"}, 2,
     "montaja: --proof: takes its scale after an equals sign, --proof=N with N 2, 4 or 8 "
     "(--proof=2)"},
    {"help before a job", kPage, {"--help", "{job}", "{out}"}, 2,
     "montaja: --help: takes no other argument; a job file of that name is given as ./--help"},
    {"warnings as errors without strict", kPage, {"--warnings-as-errors", "{job}", "{out}"}, 2,
     "montaja: --warnings-as-errors: only with --strict or --check"},
    {"strict resolution 300x", kPage, {"--strict", "{job}", "{out}", "300x"}, 2,
     "montaja: 300x: WORK_DPI must be a whole number of dots per inch, such as 300"},
    {"strict output resolution 3e2", kPage, {"--proof=2", "--strict", "{job}", "{out}", "300", "3e2"},
     2, "montaja: 3e2: OUTPUT_DPI must be a whole number of dots per inch, such as 300"},
    {"strict resample yes", kPage, {"--strict", "{job}", "{out}", "300", "300", "yes"}, 2,
     "montaja: yes: RESAMPLE must be a whole number, 1 to resample the page"},
    {"strict argument after resample", kPage, {"--strict", "{job}", "{out}", "300", "300", "1", "x"},
     2, "montaja: x: an argument after RESAMPLE, which montaja does not take; remove it"},
    {"strict resolution 0", kPage, {"--strict", "{job}", "{out}", "0"}, 2, "montaja: resolutions"},
    {"strict usage", kPage, {"--strict", "{job}"}, 2, "montaja: usage:"},
    {"check with a proof", kPage, {"--check", "--proof=2", "{job}"}, 2,
     "montaja: --proof=2: not with --check, which composes nothing"},
    {"check resolution 300x", kPage, {"--check", "{job}", "{out}", "300x"}, 2,
     "montaja: 300x: WORK_DPI must be a whole number of dots per inch, such as 300"},
};

// Room for the program and a small page, far from what a hostile input asks;
// a run still going after the time limit is killed, failing its row.
const test::ChildOptions kLimits{1ULL << 30, 30, false, true};

std::uint32_t pngCrc(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void putBigEndian(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// A 6 x 6 PNG whose IHDR (with a matching checksum, so that a decoder
// believes it) declares side x side pixels.
std::string pngBytes(std::uint32_t side) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(".png", cv::Mat(6, 6, CV_8UC4, cv::Scalar(1, 2, 3, 4)), bytes));
  putBigEndian(bytes, 16, side);
  putBigEndian(bytes, 20, side);
  putBigEndian(bytes, 29, pngCrc(&bytes[12], 17));  // over "IHDR" and its 13 bytes
  return std::string(bytes.begin(), bytes.end());
}

// Writes what the row's setup asks for beside the job file.
void prepare(Setup setup, const test::TempDir& dir) {
  const std::string picture = dir.file("p.png");
  switch (setup) {
    case Setup::kTruncatedPicture:
      test::writeBytes(picture, pngBytes(6).substr(0, 60));
      break;
    case Setup::kEmptyPicture:
      test::writeBytes(picture, std::string());
      break;
    case Setup::kPictureIsFolder:
      fs::create_directory(picture);
      break;
    case Setup::kUnreadablePicture:
      test::writeBytes(picture, pngBytes(6));
      fs::permissions(picture, fs::perms::none);
      break;
    case Setup::kVastPicture:
      test::writeBytes(picture, pngBytes(30000));
      break;
    case Setup::kMedicalPicture:
      test::writeBytes(picture, std::string(128, '\0') + "DICM" + std::string(3968, '\x01'));
      break;
    case Setup::kFifoPicture:
      ASSERT_EQ(mkfifo(picture.c_str(), 0600), 0);
      break;
    case Setup::kFifoJob:
      ASSERT_EQ(mkfifo(dir.file("job.json").c_str(), 0600), 0);
      break;
    case Setup::kVastTiff:  // little-endian, one directory: width and height only
      test::writeBytes(picture, std::string("II*\0\x08\0\0\0\x02\0"
                                            "\x00\x01\x04\0\x01\0\0\0\0\x80\0\0"
                                            "\x01\x01\x04\0\x01\0\0\0\0\x80\0\0\0\0\0\0",
                                            38) +
                                    std::string(18000, '\0'));
      break;
    case Setup::kJpeg2000:
      test::writeBytes(picture,
                       std::string("\0\0\0\x0CjP  \r\n\x87\n", 12) + std::string(247, '\x7F'));
      break;
    case Setup::kFifoOutput:
      ASSERT_EQ(mkfifo(dir.file("out.jpg").c_str(), 0600), 0);
      break;
    case Setup::kOutputLinkToFifo:
      ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
      fs::create_symlink("fifo", dir.file("out.jpg"));
      break;
    case Setup::kLargeJob: {
      std::string job = test::readBytes(dir.file("job.json"));
      test::writeBytes(dir.file("job.json"), job + std::string(kMaxJobFileBytes + 1 - job.size(), ' '));
      break;
    }
    default:
      break;
  }
}

// Permission bits do not stop root (the CI user), so rows about them run
// montaja as the unprivileged user 65534, keeping root as the saved user id
// to come back to. Run as another user, permission bits work as they are.
class PermissionsApply {
 public:
  PermissionsApply(Setup setup, const test::TempDir& dir) : dir_(dir.path()) {
    const bool readOnly = setup == Setup::kReadOnlyFolder;
    active_ = readOnly || setup == Setup::kUnreadablePicture;
    if (!active_) return;
    fs::permissions(dir_, readOnly ? fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec
                                   // writable: the picture, not the folder, fails the page
                                   : fs::perms::owner_all | fs::perms::group_all |
                                         fs::perms::others_all);
    asNobody_ = geteuid() == 0;
    if (asNobody_) {
      EXPECT_EQ(setresuid(65534, 65534, 0), 0);
    }
  }
  ~PermissionsApply() {
    if (asNobody_) {
      EXPECT_EQ(setresuid(0, 0, 0), 0);
    }
    if (active_) fs::permissions(dir_, fs::perms::owner_all);
  }

 private:
  std::string dir_;
  bool active_ = false;
  bool asNobody_ = false;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(MontajaRun, BadInputsFailClearlyAndLeaveTheOutput) {
  for (const BadInput& row : kBadInputs) {
    SCOPED_TRACE(row.name);
    test::TempDir dir;
    if (row.job != nullptr) {
      const std::string prefix = row.setup == Setup::kJobStartsWithNul ? std::string(1, '\0') : "";
      test::writeBytes(dir.file("job.json"), prefix + row.job);
    }
    test::writeBytes(dir.file("page.jpg"), std::string(kOldOutput));
    prepare(row.setup, dir);
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(expand(a, dir));
    test::RunResult run;
    {
      const PermissionsApply permissions(row.setup, dir);
      run = test::runMontaja(args, kLimits);
    }
    EXPECT_EQ(run.status, row.status) << "signal " << run.signal << "\n" << run.err;
    EXPECT_LT(run.seconds, 20);
    const std::vector<std::string> err = linesOf(run.err);
    ASSERT_EQ(err.size(), row.decoderLine ? 2u : 1u) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    if (row.decoderLine) {
      EXPECT_EQ(err.front().rfind(expand(row.decoderLine, dir), 0), 0u) << run.err;
    }
    EXPECT_EQ(err.back().rfind(expand(row.message, dir), 0), 0u) << run.err;
    // Only a picture load writes to standard output: its path, then its failure.
    const bool loadsPicture = row.status == 1;
    EXPECT_EQ(run.out,
              loadsPicture ? dir.file(row.picture) + "\n" + logtext::kLoadFailed + "\n" : "");
    EXPECT_EQ(test::readBytes(dir.file("page.jpg")), kOldOutput);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().rfind(".montaja-", 0), std::string::npos);
    }
  }
}

TEST(MontajaRun, ComposesAWhitePageAndDeclaresTheOutputResolution) {
  test::TempDir dir;
  test::writeBytes(dir.file("job.json"), std::string("// page\n") + kPage + " trailing text");
  test::writeBytes(dir.file("page.jpg"), std::string(kOldOutput));
  const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg"), "300",
                                                "150", "1", "7", "extra"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string bytes = test::readBytes(dir.file("page.jpg"));
  EXPECT_EQ(bytes.substr(13, 5), std::string("\x01\x00\x96\x00\x96", 5));
  const cv::Mat page = cv::imread(dir.file("page.jpg"));
  EXPECT_EQ(page.size(), cv::Size(20, 15));
}

// A pipeline that stops reading our console lines (`montaja ... | true`) must
// not stop the page: it is composed and saved all the same.
TEST(MontajaRun, ClosedStandardOutputStillSavesThePage) {
  test::TempDir dir;
  test::writeBytes(dir.file("job.json"), std::string(kPicturePage));
  test::writeImage(dir.file("p.png"), cv::Mat(6, 6, CV_8UC3, cv::Scalar(0, 0, 255)));
  test::ChildOptions options = kLimits;
  options.closedStdout = true;
  const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")}, options);
  EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(cv::imread(dir.file("page.jpg")).size(), cv::Size(40, 30));
}

// A PNG of a few bytes whose text or other chunk declares 2 GiB: libpng
// only warns about the length and would allocate it all.
std::string pngWithHugeChunk(const char* type) {
  std::vector<unsigned char> png = test::pngFile(test::PngOptions(), 1);
  png.resize(test::pngChunk(png, "IHDR") + 25);
  const unsigned char length[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  png.insert(png.end(), length, length + 4);
  png.insert(png.end(), type, type + 4);
  png.resize(png.size() + 16, 0);
  return std::string(png.begin(), png.end());
}

TEST(MontajaRun, HugeChunksFailAtOnceInLittleMemory) {
  test::TempDir dir;
  test::writeBytes(dir.file("job.json"), std::string(kPicturePage));
  for (const char* type : {"tEXt", "zTXt", "iTXt", "pCAL", "sPLT", "iCCP", "juNK", "IDAT"}) {
    SCOPED_TRACE(type);
    test::writeBytes(dir.file("p.png"), pngWithHugeChunk(type));
    // No address-space limit: the allocation itself must not happen.
    const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")},
                                                 {0, 30, false, true});
    EXPECT_EQ(run.status, 1) << "signal " << run.signal << "\n" << run.err;
    EXPECT_LT(run.peakKib, 64 << 10);
    EXPECT_NE(run.err.find("libpng"), std::string::npos) << run.err;
  }
}

// A colour-managed page declares sRGB (an ICC profile in APP2) and is
// otherwise the page: pictures without a profile keep their pixels. The
// job's key decides; without it, MONTAJA_COLOR_MANAGED=1.
TEST(MontajaRun, ColourManagedPagesDeclareSrgb) {
  test::TempDir dir;
  test::writeImage(dir.file("p.png"), cv::Mat(6, 6, CV_8UC3, cv::Scalar(30, 140, 220)));
  const std::string elements = R"("elements": [{"image": {"src": "p.png", "w": 9, "h": 9}}])";
  const struct {
    const char* key;
    const char* environment;
    bool declared;
  } cases[] = {
      {"", nullptr, false},
      {R"("colorManaged": true, )", nullptr, true},
      {"", "1", true},
      {R"("colorManaged": false, )", "1", false},
      {R"("colorManaged": null, )", "1", false},
  };
  std::string plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " with " + (c.environment ? c.environment : "no variable"));
    test::writeBytes(dir.file("job.json"), std::string("{") + c.key +
                                               R"("desc_file": {"w": 40, "h": 30, )" + elements +
                                               "}}");
    if (c.environment) setenv("MONTAJA_COLOR_MANAGED", c.environment, 1);
    const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")}, kLimits);
    unsetenv("MONTAJA_COLOR_MANAGED");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = test::readBytes(dir.file("page.jpg"));
    EXPECT_EQ(page.find("ICC_PROFILE") != std::string::npos, c.declared);
    EXPECT_EQ(page.substr(13, 5), std::string("\x01\x01\x2C\x01\x2C", 5));
    const cv::Mat pixels = cv::imread(dir.file("page.jpg"));
    if (plain.empty()) plain = std::string(pixels.datastart, pixels.dataend);
    EXPECT_EQ(std::string(pixels.datastart, pixels.dataend), plain);
  }
}

// Where no thread can be started (a process limit, no memory for a stack),
// every element is prepared in its turn: the same page, lines and status.
TEST(MontajaRun, NoThreadToStartGivesTheSamePage) {
  test::TempDir dir;
  std::string elements;
  for (int i = 0; i < 6; ++i) {
    elements += std::string(i ? ", " : "") + R"({"image": {"src": "p.png", "x": )" +
                std::to_string(5 * i) + R"(, "w": 9, "h": 9, "alpha": 0.5}})";
  }
  test::writeBytes(dir.file("job.json"),
                   R"({"desc_file": {"w": 40, "h": 30, "elements": [)" + elements + "]}}");
  cv::Mat picture(6, 6, CV_8UC3, cv::Scalar(0, 0, 255));
  picture(cv::Rect(0, 0, 3, 3)).setTo(cv::Scalar(255, 0, 0));
  test::writeImage(dir.file("p.png"), picture);
  test::ChildOptions threadless = kLimits;
  threadless.stack = 4 * threadless.addressSpace;
  const test::RunResult usual = test::runMontaja({dir.file("job.json"), dir.file("usual.jpg")},
                                                 kLimits);
  const test::RunResult alone = test::runMontaja({dir.file("job.json"), dir.file("alone.jpg")},
                                                 threadless);
  ASSERT_EQ(usual.status, 0) << usual.err;
  EXPECT_EQ(alone.status, 0) << "signal " << alone.signal << "\n" << alone.err;
  EXPECT_EQ(alone.out, usual.out);
  EXPECT_EQ(alone.err, usual.err);
  EXPECT_EQ(test::readBytes(dir.file("alone.jpg")), test::readBytes(dir.file("usual.jpg")));
}

// Under a process limit (as a user of a shared host or a container) no
// thread starts, neither a preparing one nor one of the parallel loops that
// resize and blend: the same page, lines and status as a run without it,
// also where a few threads start and the next ones do not. The example page,
// a page of large boxes, turned and blended, and a colour-managed HEIC grid.
TEST(MontajaRun, AProcessLimitGivesTheSamePage) {
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  for (const auto& example : fs::directory_iterator(MONTAJA_EXAMPLES)) {
    fs::copy_file(example.path(), dir.file(example.path().filename().string()));
  }
  cv::Mat photo(900, 1200, CV_8UC3);
  cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(256));
  test::writeImage(dir.file("p.png"), photo);
  test::writeBytes(dir.file("boxes.json"), R"({"desc_file": {"w": 2400, "h": 1600, "elements": [
      {"background": {"src": "p.png"}},
      {"image": {"src": "p.png", "x": 100, "y": 80, "w": 1700, "h": 1100, "r": 7, "alpha": 0.7}},
      {"image": {"src": "p.png", "x": 900, "y": 700, "w": 1300, "h": 800}}]}})");
  // libheif decodes a grid's tiles on threads of its own, libde265 a stream
  // on a worker of its own: neither may end or stall the run.
  test::HeifGrid grid;
  grid.tile = test::heifFile(heif_compression_HEVC, 64, 64, 8, false,
                             [](int x, int y, int c) { return (x * 4 + y * 3 + c * 80) % 256; });
  grid.width = grid.declaredWidth = grid.height = grid.declaredHeight = 128;
  const std::vector<unsigned char> heic = test::heifGridFile(grid);
  test::writeBytes(dir.file("grid.heic"), std::string(heic.begin(), heic.end()));
  test::writeBytes(dir.file("heif.json"), R"({"colorManaged": true, "desc_file": {"w": 300, "h": 200,
      "elements": [{"image": {"src": "grid.heic", "w": 256, "h": 192,
                              "mask": {"w": 256, "h": 192}}}]}})");
  // A user id of its own, so that no other process counts against the limit.
  const unsigned user = 50000 + static_cast<unsigned>(getpid()) % 10000;
  for (const std::string job : {"page.json", "boxes.json", "heif.json"}) {
    const auto run = [&](const std::string& output, unsigned long long processes) {
      test::ChildOptions options = kLimits;
      options.user = user;
      options.processes = processes;
      // LeakSanitizer's check at exit needs a thread of its own, which the
      // limit may refuse; the unlimited run checks for leaks.
      const char* const sanitizer = std::getenv("ASAN_OPTIONS");
      const std::string kept = sanitizer ? sanitizer : "";
      if (processes > 0) setenv("ASAN_OPTIONS", (kept + ":detect_leaks=0").c_str(), 1);
      const test::RunResult result =
          test::runMontaja({dir.file(job), dir.file(output), "300", "200"}, options);
      if (sanitizer) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
      } else {
        unsetenv("ASAN_OPTIONS");
      }
      return result;
    };
    const test::RunResult usual = run("usual.jpg", 0);
    ASSERT_EQ(usual.status, 0) << job << "\n" << usual.err;
    for (const unsigned long long processes : {1ull, 2ull, 3ull}) {
      SCOPED_TRACE(job + " under a limit of " + std::to_string(processes));
      const test::RunResult limited = run("limited.jpg", processes);
      EXPECT_EQ(limited.status, 0) << "signal " << limited.signal << "\n" << limited.err;
      EXPECT_EQ(limited.out, usual.out);
      EXPECT_EQ(limited.err, usual.err);
      EXPECT_TRUE(test::readBytes(dir.file("limited.jpg")) == test::readBytes(dir.file("usual.jpg")));
      fs::remove(dir.file("limited.jpg"));
    }
  }
}

// Picture names come from customers' jobs: their control characters (an
// escape sequence, CR, LF, tab, DEL) are shown as \xHH on both streams, so
// that no name splits a line or drives a terminal; other bytes stay.
TEST(MontajaRun, PictureNamesShowTheirControlCharactersEscaped) {
  test::TempDir dir;
  const struct {
    const char* name;   // the picture's file name, as the job gives it
    const char* shown;  // as the console shows it
  } cases[] = {
      {"a\x1B[31mred\r\n\tb\x7F.png", "a\\x1B[31mred\\x0D\\x0A\\x09b\\x7F.png"},
      {"\xE5\xB0\x81 \\ %41.png", "\xE5\xB0\x81 \\ %41.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    test::writeBytes(dir.file(c.name), "not a picture");
    Json::Value job;
    job["desc_file"]["w"] = 40;
    job["desc_file"]["h"] = 30;
    job["desc_file"]["elements"][0]["image"]["src"] = c.name;
    test::writeBytes(dir.file("job.json"), Json::FastWriter().write(job));
    const test::RunResult run = test::runMontaja({dir.file("job.json"), dir.file("page.jpg")}, kLimits);
    const std::string shown = dir.path() + "/" + c.shown;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, shown + "\n" + logtext::kLoadFailed + "\n");
    EXPECT_EQ(run.err, "montaja: " + shown + ": not a JPEG, PNG, BMP, TIFF or WebP picture\n" +
                           "montaja: " + dir.file("job.json") +
                           ": desc_file.elements[0]: element failed\n");
  }
}

// A file size limit (ulimit -f) is a write failure like a full disk: the
// page and its proof, larger than the limit, fail with status 3 and the
// write's reason, the old page stays and no temporary file is left.
TEST(MontajaRun, AFileSizeLimitFailsTheWriteAndKeepsTheOldPage) {
  test::TempDir dir;
  const std::string job = std::string(MONTAJA_EXAMPLES) + "/page.json";
  test::ChildOptions options = kLimits;
  options.fileSize = 8192;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{job, dir.file("page.jpg")},
        {"--proof=2", job, dir.file("page.jpg")}}) {
    SCOPED_TRACE(args.front());
    test::writeBytes(dir.file("page.jpg"), std::string(kOldOutput));
    const test::RunResult run = test::runMontaja(args, options);
    EXPECT_EQ(run.status, 3) << "signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.err, "montaja: " + dir.file("page.jpg") + ": cannot write the output: " +
                           std::strerror(EFBIG) + "\n");
    EXPECT_EQ(test::readBytes(dir.file("page.jpg")), kOldOutput);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// How a run may end when memory runs out, besides saving the page: each
// documented line with its status (the stream's last line, the only one).
bool endsAsDocumented(const test::RunResult& run, const std::string& job,
                      const std::string& output) {
  const std::vector<std::string> err = linesOf(run.err);
  if (run.status == 0 || err.size() != 1) return run.status == 0 && err.empty();
  const std::string& line = err.front();
  const auto startsWith = [&](const std::string& start) { return line.rfind(start, 0) == 0; };
  const auto endsWith = [&](const std::string& end) {
    return line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
  };
  switch (run.status) {
    case 1:  // the job or an element, or the image library's own words for it;
             // before the command line is read, no name
      return line == "montaja: not enough memory" ||
             (startsWith("montaja: " + job + ": ") &&
              (endsWith(": not enough memory") ||
               line.find(": Failed to allocate ") != std::string::npos));
    case 3:
      return startsWith("montaja: " + output + ": the page could not be encoded: ");
    case 255:
      return startsWith("montaja: " + job + ": not enough memory for a page of ");
    default:
      return false;
  }
}

// The smallest address space, in MiB, that the program's libraries load in.
unsigned long long loadingFloor() {
  for (unsigned long long mib = 16; mib < 512; mib += 2) {
    const test::RunResult run = test::runMontaja({"--version"}, {mib << 20, 30});
    if (run.err.find("error while loading shared libraries") == std::string::npos) return mib;
  }
  ADD_FAILURE() << "montaja does not load in 512 MiB";
  return 512;
}

// Out of memory is a status, never an abort: composing and checking a job
// of 10,000 elements, composing a page of 36 MB and its proof, each under every
// address-space limit from the least the program loads in, 2 MiB apart, up
// to the first it succeeds in. Where a run fails, the old page stays.
TEST(MontajaRun, RunningOutOfMemoryEndsWithItsLineInEveryMode) {
  test::TempDir dir;
  std::string elements;
  for (int i = 0; i < 10000; ++i) {
    elements += std::string(i ? ", " : "") +
                R"({"background": {"color": 255, "x": 1, "y": 1, "w": 2, "h": 2}})";
  }
  test::writeBytes(dir.file("many.json"),
                   R"({"desc_file": {"w": 40, "h": 30, "elements": [)" + elements + "]}}");
  test::writeBytes(dir.file("large.json"), R"({"desc_file": {"w": 4000, "h": 3000}})");
  const std::string output = dir.file("page.jpg");
  const unsigned long long floor = loadingFloor();
  const struct {
    const char* job;
    std::string option;
  } runs[] = {{"many.json", ""}, {"many.json", "--check"}, {"large.json", ""},
              {"large.json", "--proof=2"}};
  for (const auto& r : runs) {
    const std::string job = dir.file(r.job);
    std::vector<std::string> args = {job, output};
    if (!r.option.empty()) args.insert(args.begin(), r.option);
    test::RunResult run;
    for (unsigned long long mib = floor; run.status != 0 && mib < 1024; mib += 2) {
      SCOPED_TRACE(r.option + " " + r.job + " in " + std::to_string(mib) + " MiB");
      test::writeBytes(output, std::string(kOldOutput));
      run = test::runMontaja(args, {mib << 20, 30, false, true});
      EXPECT_TRUE(endsAsDocumented(run, job, output))
          << "status " << run.status << ", signal " << run.signal << "\n" << run.err;
      if (run.status != 0) {
        EXPECT_EQ(test::readBytes(output), kOldOutput);
        if (r.option == "--check") {
          EXPECT_EQ(run.out, "");
        }
      }
    }
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace montaja
