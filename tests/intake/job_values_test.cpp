/*
 * Tests the job reader's value accessors: half-even rounding with an int range check, and a
 * JobObject whose number, integer, text and object readers each accept some JSON types and throw
 * JobValueError for others. It also covers presence and visibility checks, entry counting and the
 * UTF-8 file-name conversion.
 */
#include "compose/intake/job_values.h"

#include <gtest/gtest.h>

#include "compose/intake/utf8_to_ansi.h"

#include "tests/support/test_files.h"

namespace montaja {
namespace {

TEST(JobValues, RoundingGoesToTheEvenNeighbour) {
  // Halves go to the even neighbour in either sign: 2481.5 becomes 2482, 2480.5 stays 2480, and
  // -0.5 gives 0, not -1.
  const std::pair<double, int> cases[] = {{2480.5, 2480}, {2481.5, 2482}, {2480.4, 2480},
                                          {-0.5, 0},      {-1.5, -2},     {150.5, 150},
                                          {151.5, 152},   {2147483647.0, 2147483647}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(roundHalfEven(value, "v"), expected) << value;
  // 2147483647 is odd, so 2147483647.5 rounds up to 2147483648, one past the int maximum, and
  // throws instead of wrapping.
  EXPECT_THROW(roundHalfEven(2147483647.5, "v"), JobValueError);
  EXPECT_THROW(roundHalfEven(1e12, "v"), JobValueError);
}

TEST(JobValues, EachReaderAcceptsItsTypes) {
  Json::Value root = test::parseJson(R"({"n": null, "f": false, "t": true, "i": -7, "r": 0.7, "s": "abc",
                               "big": 3e9, "neg": -2.9, "a": [1], "o": {}})");
  JobObject job(root, "job");
  EXPECT_EQ(job.number("n"), 0.0);
  EXPECT_EQ(job.number("t"), 1.0);
  EXPECT_EQ(job.number("missing"), 0.0);
  // integer truncates toward zero instead of rounding, so 0.7 reads as 0 and -2.9 as -2; 3e9,
  // beyond int, is refused.
  EXPECT_EQ(job.integer("r"), 0);
  EXPECT_EQ(job.integer("neg"), -2);
  EXPECT_EQ(job.integer("i"), -7);
  // text gives null as empty and a bool as its word, but refuses numbers and objects.
  EXPECT_EQ(job.text("n"), "");
  EXPECT_EQ(job.text("f"), "false");
  EXPECT_EQ(job.text("s"), "abc");
  EXPECT_THROW(job.integer("big"), JobValueError);
  EXPECT_THROW(job.number("s"), JobValueError);
  EXPECT_THROW(job.number("a"), JobValueError);
  EXPECT_THROW(job.text("i"), JobValueError);
  EXPECT_THROW(job.text("o"), JobValueError);
  EXPECT_THROW(job.object("s"), JobValueError);
  try {
    job.object("o").object("deeper").number("s");
  } catch (const JobValueError&) {
    ADD_FAILURE() << "a missing member reads as null";
  }
  try {
    job.object("a");
    ADD_FAILURE();
  } catch (const JobValueError& e) {
    // The message joins the construction path and the key with a dot.
    EXPECT_STREQ(e.what(), "job.a: expected an object");
  }
}

TEST(JobValues, PresenceAndVisibility) {
  Json::Value root = test::parseJson(R"([{"see": 0}, {"see": false}, {"see": 0.7}, {"see": null},
                               {"see": 1}, {"see": true}, {}])");
  // 0, false and 0.7 hide an element; null, 1, true and an absent key leave it shown.
  const bool hidden[] = {true, true, true, false, false, false, false};
  for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
    JobObject item(root[i], "e");
    EXPECT_EQ(item.hidden(), hidden[i]) << i;
  }
  Json::Value kinds = test::parseJson(R"({"text": null, "image": {}})");
  JobObject element(kinds, "e");
  EXPECT_TRUE(element.has("text"));
  // has counts a member holding null, while hasValue also needs a non-null value.
  EXPECT_FALSE(element.hasValue("text"));
  EXPECT_FALSE(element.has("decoration"));
  element.object("mask");  // modifying access adds the member
  EXPECT_TRUE(element.has("mask"));
}

TEST(JobValues, NonObjectsAreRejected) {
  for (const char* text : {"5", "\"s\"", "[]", "true"}) {
    Json::Value value = test::parseJson(text);
    EXPECT_THROW(JobObject(value, "x"), JobValueError) << text;
  }
  // An array gives its length, an object its member count, and a scalar 0.
  EXPECT_EQ(countEntries(test::parseJson("[1,2,3]")), 3u);
  EXPECT_EQ(countEntries(test::parseJson("{\"a\":1}")), 1u);
  EXPECT_EQ(countEntries(test::parseJson("\"abc\"")), 0u);
}

TEST(Utf8ToAnsi, IsTheIdentityForUtf8FileNames) {
  EXPECT_EQ(utf8ToAnsi(""), "");
  EXPECT_EQ(utf8ToAnsi("photo 1.jpg"), "photo 1.jpg");
  EXPECT_EQ(utf8ToAnsi("\xE7\x85\xA7\xE7\x89\x87.jpg"), "\xE7\x85\xA7\xE7\x89\x87.jpg");
}

}  // namespace
}  // namespace montaja
