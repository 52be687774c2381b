// Unit tests of winmsg's portable core, driven with a fake platform.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/message_texts.h"
#include "core/parse_int_argument.h"
#include "core/run_command.h"
#include "core/write_output.h"

namespace {

using winmsg::Handle;

// Records every platform call as one line in `calls`; standard output is
// collected in `pieces`.
class FakePlatform : public winmsg::Platform {
public:
    // Folds the code page 936 full-width forms the tests use: the full-width
    // ASCII block A3A1..A3FE (without A3A4 "￥") and the ideographic space.
    std::string foldHalfWidth(const std::string& text) override {
        // Every text that reaches the platform folding is recorded, so tests can show that empty
        // arguments and the swmstring text never get here and that slash folding has already
        // happened.
        foldInputs.push_back(text);
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            unsigned char byte = static_cast<unsigned char>(text[i]);
            // A byte in 0x81..0xFE with a byte after it starts a two-byte character; a lead byte
            // at the very end falls to the else branch and is copied alone.
            if (byte >= 0x81 && byte <= 0xFE && i + 1 < text.size()) {
                unsigned char trail = static_cast<unsigned char>(text[i + 1]);
                // Full-width ASCII maps by dropping the lead byte and subtracting 0x80 from the
                // trail: A3 B6 gives 0x36, the digit 6, and A3 AD gives 0x2D, the minus sign.
                if (byte == 0xA3 && trail >= 0xA1 && trail <= 0xFE && trail != 0xA4) {
                    out += static_cast<char>(trail - 0x80);
                } else if (byte == 0xA1 && trail == 0xA1) {
                    out += ' ';
                } else {
                    // Any other pair, such as a Chinese character, is copied unchanged as both
                    // bytes.
                    out += text.substr(i, 2);
                }
                // Skips the trail byte already consumed together with its lead.
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }
    std::int32_t sendMessage(std::int32_t w, std::int32_t m, std::int32_t wp,
                             std::int32_t lp) override {
        // Calls are logged as comma-separated values with no spaces, for example "send
        // 1050,1025,-1,16", which the command tests compare whole.
        calls.push_back("send " + list({w, m, wp, lp}));
        return sendResult;
    }
    std::int32_t sendMessageText(std::int32_t w, std::int32_t m, std::int32_t wp,
                                 const char* text) override {
        // The text goes inside the brackets exactly as passed, so an unfolded full-width digit
        // stays visible in the log.
        calls.push_back("sendText " + list({w, m, wp}) + " [" + text + "]");
        return sendResult;
    }
    std::int32_t postMessage(std::int32_t w, std::int32_t m, std::int32_t wp,
                             std::int32_t lp) override {
        calls.push_back("post " + list({w, m, wp, lp}));
        return postResult;
    }
    Handle getSystemMenu(std::int32_t window) override {
        calls.push_back("getSystemMenu " + std::to_string(window));
        return kMenu;
    }
    Handle findModule(const char* name) override {
        calls.push_back(std::string("findModule ") + name);
        // Returning 0 here makes the core fall back to loadModule, which shows up as the extra
        // "loadModule user32" line in the binding tests.
        return moduleLoadedInProcess ? kModule : 0;
    }
    Handle loadModule(const char* name) override {
        calls.push_back(std::string("loadModule ") + name);
        return moduleLoadable ? kModule : 0;
    }
    Handle findFunction(Handle module, const char* name) override {
        calls.push_back(std::string("findFunction ") + name);
        // Each lookup must use the module handle the core got from findModule or loadModule.
        EXPECT_EQ(module, kModule);
        auto it = functions.find(name);
        return it == functions.end() ? 0 : it->second;
    }
    void freeModule(Handle module) override {
        // Logged so tests can see whether, and when, the core releases a module it loaded itself;
        // in the shown tests it appears only when loadModule was used.
        EXPECT_EQ(module, kModule);
        calls.push_back("freeModule");
    }
    int callGetMenuItemCount(Handle function, Handle menu) override {
        EXPECT_EQ(function, kCountAddress);
        calls.push_back("GetMenuItemCount " + std::to_string(menu));
        return menuItems;
    }
    void callRemoveMenu(Handle function, Handle menu, unsigned position,
                        unsigned flags) override {
        EXPECT_EQ(function, kRemoveAddress);
        calls.push_back("RemoveMenu " + std::to_string(menu) + " " + std::to_string(position) +
                        " " + std::to_string(flags));
    }
    void messageBox(const std::string& text, const std::string& caption,
                    unsigned style) override {
        calls.push_back("messageBox");
        boxes.push_back({text, caption, style});
    }
    bool writeStdout(const char* data, std::size_t size) override {
        calls.push_back("write " + std::to_string(size));
        // The call is logged before the failure check, so a failed write still shows in calls.
        // With failWritesFrom 1 the first piece is stored and every later one fails; -1 never
        // fails.
        if (failWritesFrom >= 0 && static_cast<int>(pieces.size()) >= failWritesFrom) return false;
        pieces.emplace_back(data, size);
        return true;
    }

    // Concatenates the stored pieces, which is what a reader of standard output would receive.
    std::string output() const {
        std::string all;
        for (const std::string& piece : pieces) all += piece;
        return all;
    }

    struct Box {
        std::string text, caption;
        unsigned style;
    };

    // 0x5150 is 20816 in decimal, the number that appears in the expected "GetMenuItemCount 20816"
    // and "RemoveMenu 20816 …" lines.
    static constexpr Handle kMenu = 0x5150;
    // Fake addresses, only compared for identity by the EXPECT_EQ checks above; nothing
    // dereferences them.
    static constexpr Handle kModule = 0x77000000;
    static constexpr Handle kCountAddress = 0x77001000;
    static constexpr Handle kRemoveAddress = 0x77002000;

    std::vector<std::string> calls;
    std::vector<std::string> foldInputs;
    std::vector<std::string> pieces;
    std::vector<Box> boxes;
    std::int32_t sendResult = 1;
    std::int32_t postResult = 1;
    // Seven items make the removal test expect positions 6 down to 0.
    int menuItems = 7;
    bool moduleLoadedInProcess = true;
    bool moduleLoadable = true;
    int failWritesFrom = -1;
    // Tests erase an entry to make findFunction return 0 for that name.
    std::map<std::string, Handle> functions{{"GetMenuItemCount", kCountAddress},
                                            {"RemoveMenu", kRemoveAddress}};

private:
    // Joins the values with commas, for example {1, 2, 3, 4} gives "1,2,3,4".
    static std::string list(std::initializer_list<std::int32_t> values) {
        std::string out;
        for (std::int32_t v : values) {
            if (!out.empty()) out += ",";
            out += std::to_string(v);
        }
        return out;
    }
};

using Args = std::vector<std::string>;

// Code page 936 bytes spelled out independently of the core's constants.
const std::string kErrorPrefix = "program internal error number is 1. \r\n";
const std::string kSubscript =  // 数组成员引用下标超出定义范围
    "\xCA\xFD\xD7\xE9\xB3\xC9\xD4\xB1\xD2\xFD\xD3\xC3\xCF\xC2\xB1\xEA\xB3\xAC\xB3\xF6\xB6\xA8"
    "\xD2\xE5\xB7\xB6\xCE\xA7";
const std::string kErrorPlace = "\xB4\xED\xCE\xF3\xCE\xBB\xD6\xC3:";  // 错误位置:

// Builds the expected missing-position text: fixed prefix, the subscript message, CRLF, the
// position label, then a code such as "1,4".
std::string missingBox(const std::string& code) {
    return kErrorPrefix + kSubscript + "\r\n" + kErrorPlace + code;
}

// ---------------------------------------------------------------- parsing

struct ParseCase {
    const char* argument;
    std::int32_t value;
};

// Stable test names in CTest: the expected value, not the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "gives " << c.value; }

class ParseIntArgumentTest : public ::testing::TestWithParam<ParseCase> {};

// Each row runs the whole path: slash folding, fake half-width folding, then the atoi-style read.
TEST_P(ParseIntArgumentTest, FoldsThenReadsLikeAtoi) {
    FakePlatform platform;
    EXPECT_EQ(winmsg::parseIntArgument(platform, GetParam().argument), GetParam().value);
}

// Worked rows: "12px" stops at p and gives 12; "0x1F" reads the 0 and stops at x; "- 5" gives 0
// because a digit must follow the sign directly; "／1" becomes "/1" and reads 0; "12＼3" becomes
// "12\3" and reads 12; "4294967296" is 2^32 and wraps to 0; "-4294967295" is -(2^32 - 1), which is
// 1 modulo 2^32.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseIntArgumentTest,
    ::testing::Values(ParseCase{"", 0}, ParseCase{"0", 0}, ParseCase{"-1", -1},
                      ParseCase{" 42", 42}, ParseCase{"\t\n 42", 42}, ParseCase{"+42", 42},
                      ParseCase{"12px", 12}, ParseCase{"0x1F", 0}, ParseCase{"abc", 0},
                      ParseCase{"-", 0}, ParseCase{"- 5", 0}, ParseCase{"4 2", 4},
                      ParseCase{"\xA3\xB1\xA3\xB6", 16},            // １６
                      ParseCase{"\xA3\xAD\xA3\xB5", -5},            // －５
                      ParseCase{"\xA3\xAB\xA3\xB7", 7},             // ＋７
                      ParseCase{"\xA1\xA1\xA3\xB4\xA3\xB2", 42},    // 　４２
                      ParseCase{"1\xA3\xB2px", 12},                 // 1２px
                      ParseCase{"\xA3\xAF\x31", 0},                 // ／1
                      ParseCase{"12\xA3\xDC" "3", 12},              // 12＼3
                      ParseCase{"2147483647", INT_MAX}, ParseCase{"-2147483648", INT_MIN},
                      // Outside the 32-bit range the value wraps modulo 2^32.
                      ParseCase{"2147483648", INT_MIN}, ParseCase{"4294967295", -1},
                      ParseCase{"4294967296", 0}, ParseCase{"-4294967295", 1}));

// An empty argument gives 0 without any call to foldHalfWidth.
TEST(ParseIntArgument, EmptyArgumentIsNotFolded) {
    FakePlatform platform;
    EXPECT_EQ(winmsg::parseIntArgument(platform, ""), 0);
    EXPECT_TRUE(platform.foldInputs.empty());
}

// The platform must receive the slashes already half-width while the digits are still full-width,
// which shows slash folding runs first and on its own.
TEST(ParseIntArgument, SlashesAreFoldedBeforeThePlatformFolding) {
    FakePlatform platform;
    winmsg::parseIntArgument(platform, "\xA3\xB1\xA3\xAF\xA3\xDC\xA3\xB2");  // １／＼２
    ASSERT_EQ(platform.foldInputs.size(), 1u);
    EXPECT_EQ(platform.foldInputs[0], "\xA3\xB1/\\\xA3\xB2");
}

TEST(FoldSlashes, ReadsDoubleByteCharactersAsPairs) {
    // B0A3 is one character; the following AF 31 must not be taken as "／".
    EXPECT_EQ(winmsg::foldSlashes("\xB0\xA3\xAF\x31"), "\xB0\xA3\xAF\x31");
    // A slash or backslash after a single-byte character is recognised and folded.
    EXPECT_EQ(winmsg::foldSlashes("a\xA3\xAF" "b\xA3\xDC"), "a/b\\");
    EXPECT_EQ(winmsg::foldSlashes("\xA3"), "\xA3");  // a lone lead byte stays
}

// ---------------------------------------------------------------- commands

TEST(Commands, NoArgumentsDoNothing) {
    // With no command word, not even a fold happens.
    FakePlatform platform;
    winmsg::runCommand(platform, {});
    EXPECT_TRUE(platform.calls.empty());
}

// Command words match exactly and case-sensitively; a prefix, padding, a trailing full-width
// character or an empty word gives no platform call at all, even with four values present.
TEST(Commands, UnknownOrOtherCaseWordsDoNothing) {
    for (const char* word : {"SWMNUMBER", "Swmnumber", "swmnumber ", " swmnumber", "swm",
                             "swmnumber\xA3\xB1", "RemoveSystemMenu", "POSTMESSAGE", "", "send"}) {
        FakePlatform platform;
        winmsg::runCommand(platform, {word, "1", "2", "3", "4"});
        EXPECT_TRUE(platform.calls.empty()) << word;
    }
}

// "-123456" is seven bytes, hence "write 7"; the full-width "１６" arrives as lParam 16.
TEST(Commands, SwmNumberSendsAndPrintsTheResult) {
    FakePlatform platform;
    platform.sendResult = -123456;
    winmsg::runCommand(platform, {"swmnumber", "1050", "1025", "-1", "\xA3\xB1\xA3\xB6"});
    EXPECT_EQ(platform.calls, (Args{"send 1050,1025,-1,16", "write 7"}));
    EXPECT_EQ(platform.output(), "-123456");
}

// Positions 2 to 5 are folded in that order.
TEST(Commands, ValuesAreReadInPositionOrder) {
    FakePlatform platform;
    winmsg::runCommand(platform, {"postmessage", "2", "3", "4", "5"});
    EXPECT_EQ(platform.foldInputs, (Args{"2", "3", "4", "5"}));
}

// A zero result is still printed, as the single byte "0".
TEST(Commands, SwmNumberToNoWindowPrintsZero) {
    FakePlatform platform;
    platform.sendResult = 0;
    winmsg::runCommand(platform, {"swmnumber", "0", "0", "0", "0"});
    EXPECT_EQ(platform.calls, (Args{"send 0,0,0,0", "write 1"}));
    EXPECT_EQ(platform.output(), "0");
}

// The empty wParam reads as 0, and the text is handed over byte for byte.
TEST(Commands, SwmStringSendsTheTextBytes) {
    FakePlatform platform;
    const std::string chinese = "\xD6\xD0\xCE\xC4 text";  // 中文 text
    winmsg::runCommand(platform, {"swmstring", "77", "12", "", chinese});
    EXPECT_EQ(platform.calls, (Args{"sendText 77,12,0 [" + chinese + "]", "write 1"}));
    EXPECT_EQ(platform.output(), "1");
}

// Only positions 2 to 4 are folded; the full-width text keeps its two bytes.
TEST(Commands, SwmStringTextIsNotFolded) {
    FakePlatform platform;
    winmsg::runCommand(platform, {"swmstring", "77", "12", "0", "\xA3\xB1"});
    EXPECT_EQ(platform.calls.front(), "sendText 77,12,0 [\xA3\xB1]");
    EXPECT_EQ(platform.foldInputs, (Args{"77", "12", "0"}));
}

// Leading space and a trailing suffix are read atoi-style: " 42" gives 42 and "12px" gives 12. The
// second run shows a zero post result printed as "0".
TEST(Commands, PostMessagePrintsTheResult) {
    FakePlatform platform;
    winmsg::runCommand(platform, {"postmessage", "-1", "32769", " 42", "12px"});
    EXPECT_EQ(platform.calls, (Args{"post -1,32769,42,12", "write 1"}));
    EXPECT_EQ(platform.output(), "1");

    FakePlatform missingWindow;
    missingWindow.postResult = 0;
    winmsg::runCommand(missingWindow, {"postmessage", "123", "1024", "0", "0"});
    EXPECT_EQ(missingWindow.output(), "0");
}

// Arguments past the last position a command reads are never looked at; removesystemmenu reads
// only position 2.
TEST(Commands, ExtraArgumentsAreIgnored) {
    FakePlatform platform;
    winmsg::runCommand(platform, {"swmnumber", "1", "2", "3", "4", "5", "x", ""});
    EXPECT_EQ(platform.calls, (Args{"send 1,2,3,4", "write 1"}));

    FakePlatform remove;
    remove.menuItems = 0;
    winmsg::runCommand(remove, {"removesystemmenu", "9", "junk"});
    EXPECT_EQ(remove.output(), "remove over");
}

// The count is read first; RemoveMenu is bound only just before the first removal, and positions
// run 6 down to 0 with flags 1024, which is kByPosition 0x400. "remove over" is 11 bytes.
TEST(Commands, RemoveSystemMenuRemovesLastToFirst) {
    FakePlatform platform;
    winmsg::runCommand(platform, {"removesystemmenu", "4242"});
    Args expected{"getSystemMenu 4242", "findModule user32", "findFunction GetMenuItemCount",
                  "GetMenuItemCount 20816"};
    for (int position = 6; position >= 0; --position) {
        if (position == 6) expected.push_back("findFunction RemoveMenu");
        expected.push_back("RemoveMenu 20816 " + std::to_string(position) + " 1024");
    }
    expected.push_back("write 11");
    EXPECT_EQ(platform.calls, expected);
    EXPECT_EQ(platform.output(), "remove over");
}

// A count of 0 or -1 removes nothing and never binds RemoveMenu, yet still prints "remove over".
TEST(Commands, RemoveSystemMenuWithoutItemsOrWithFailedCount) {
    for (int items : {0, -1}) {
        FakePlatform platform;
        platform.menuItems = items;
        winmsg::runCommand(platform, {"removesystemmenu", "0"});
        EXPECT_EQ(platform.calls,
                  (Args{"getSystemMenu 0", "findModule user32", "findFunction GetMenuItemCount",
                        "GetMenuItemCount 20816", "write 11"}));
        EXPECT_EQ(platform.output(), "remove over");
    }
}

// user32 was not already present, so the core loads it and frees it only after the output is
// written.
TEST(Commands, UserModuleLoadedForTheBindingIsFreedAtExit) {
    FakePlatform platform;
    platform.moduleLoadedInProcess = false;
    platform.menuItems = 1;
    winmsg::runCommand(platform, {"removesystemmenu", "5"});
    EXPECT_EQ(platform.calls,
              (Args{"getSystemMenu 5", "findModule user32", "loadModule user32",
                    "findFunction GetMenuItemCount", "GetMenuItemCount 20816",
                    "findFunction RemoveMenu", "RemoveMenu 20816 0 1024", "write 11",
                    "freeModule"}));
}

// ---------------------------------------------------------------- failures

TEST(Failures, MissingPositionShowsTheErrorBoxAndSendsNothing) {
    // Only positions 2 and 3 are given for swmnumber, so position 4 is missing and the code is
    // "1,4". The box is the only platform call, and 0x10 is the icon-error style.
    FakePlatform platform;
    winmsg::runCommand(platform, {"swmnumber", "1", "2"});
    EXPECT_EQ(platform.calls, (Args{"messageBox"}));
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, missingBox("1,4"));
    EXPECT_EQ(platform.boxes[0].caption, "error");
    EXPECT_EQ(platform.boxes[0].style, 0x10u);
    EXPECT_TRUE(platform.pieces.empty());
}

// Each code is the command number and the first absent position; swmstring also needs its text at
// position 5, so three values give "2,5".
TEST(Failures, PositionCodeIsCommandAndPosition) {
    struct Case {
        Args arguments;
        std::string code;
    };
    for (const Case& c : {Case{{"swmnumber"}, "1,2"}, Case{{"swmnumber", "1", "2", "3"}, "1,5"},
                          Case{{"swmstring", "1", "12", "0"}, "2,5"},
                          Case{{"swmstring", "1"}, "2,3"}, Case{{"removesystemmenu"}, "3,2"},
                          Case{{"postmessage", "1", "2"}, "4,4"},
                          Case{{"postmessage"}, "4,2"}}) {
        FakePlatform platform;
        winmsg::runCommand(platform, c.arguments);
        ASSERT_EQ(platform.boxes.size(), 1u) << c.code;
        EXPECT_EQ(platform.boxes[0].text, missingBox(c.code));
        EXPECT_EQ(platform.calls, (Args{"messageBox"}));
    }
}

// When user32 can be neither found nor loaded, the DLL ERROR box ends the run before any menu call
// or output.
TEST(Failures, ModuleNotFoundBox) {
    FakePlatform platform;
    platform.moduleLoadedInProcess = false;
    platform.moduleLoadable = false;
    winmsg::runCommand(platform, {"removesystemmenu", "5"});
    EXPECT_EQ(platform.calls, (Args{"getSystemMenu 5", "findModule user32", "loadModule user32",
                                    "messageBox"}));
    ASSERT_EQ(platform.boxes.size(), 1u);
    // 同目录下无法找到DLL文件:"user32".请与作者联系.
    EXPECT_EQ(platform.boxes[0].text,
              "\xCD\xAC\xC4\xBF\xC2\xBC\xCF\xC2\xCE\xDE\xB7\xA8\xD5\xD2\xB5\xBD"
              "DLL\xCE\xC4\xBC\xFE:\"user32\".\xC7\xEB\xD3\xEB\xD7\xF7\xD5\xDF\xC1\xAA\xCF\xB5.");
    EXPECT_EQ(platform.boxes[0].caption, "DLL ERROR");
    EXPECT_EQ(platform.boxes[0].style, 0x10u);
    EXPECT_TRUE(platform.pieces.empty());
}

// user32 was found already loaded, so no loadModule and no freeModule appear.
TEST(Failures, FunctionNotFoundBoxForGetMenuItemCount) {
    FakePlatform platform;
    platform.functions.erase("GetMenuItemCount");
    winmsg::runCommand(platform, {"removesystemmenu", "5"});
    EXPECT_EQ(platform.calls, (Args{"getSystemMenu 5", "findModule user32",
                                    "findFunction GetMenuItemCount", "messageBox"}));
    ASSERT_EQ(platform.boxes.size(), 1u);
    // 无法定位DLL文件:"user32"当中的"GetMenuItemCount"函数.
    EXPECT_EQ(platform.boxes[0].text,
              "\xCE\xDE\xB7\xA8\xB6\xA8\xCE\xBB"
              "DLL\xCE\xC4\xBC\xFE:\"user32\"\xB5\xB1\xD6\xD0\xB5\xC4\"GetMenuItemCount\""
              "\xBA\xAF\xCA\xFD.");
    EXPECT_EQ(platform.boxes[0].caption, "DLL ERROR");
    EXPECT_EQ(platform.boxes[0].style, 0x10u);
    EXPECT_TRUE(platform.pieces.empty());
}

// A module the core loaded itself is freed even when the run ends with the DLL ERROR box, and the
// free comes after the box.
TEST(Failures, FunctionNotFoundBoxForRemoveMenuFreesTheLoadedModule) {
    FakePlatform platform;
    platform.moduleLoadedInProcess = false;
    platform.functions.erase("RemoveMenu");
    winmsg::runCommand(platform, {"removesystemmenu", "5"});
    EXPECT_EQ(platform.calls,
              (Args{"getSystemMenu 5", "findModule user32", "loadModule user32",
                    "findFunction GetMenuItemCount", "GetMenuItemCount 20816",
                    "findFunction RemoveMenu", "messageBox", "freeModule"}));
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text,
              "\xCE\xDE\xB7\xA8\xB6\xA8\xCE\xBB"
              "DLL\xCE\xC4\xBC\xFE:\"user32\"\xB5\xB1\xD6\xD0\xB5\xC4\"RemoveMenu\""
              "\xBA\xAF\xCA\xFD.");
    EXPECT_TRUE(platform.pieces.empty());
}

TEST(Failures, OutOfMemoryBox) {
    FakePlatform platform;
    // The out-of-memory box uses the same "error" caption and icon style as the missing-position
    // box.
    winmsg::reportOutOfMemory(platform);
    ASSERT_EQ(platform.boxes.size(), 1u);
    EXPECT_EQ(platform.boxes[0].text, "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3");  // 内存不足
    EXPECT_EQ(platform.boxes[0].caption, "error");
    EXPECT_EQ(platform.boxes[0].style, 0x10u);
}

// ---------------------------------------------------------------- output

TEST(Output, PiecesOfAtMost1024Bytes) {
    FakePlatform platform;
    // 2500 bytes split as 1024 + 1024 + 452.
    std::string text(2500, 'x');
    winmsg::writeOutput(platform, text);
    EXPECT_EQ(platform.calls, (Args{"write 1024", "write 1024", "write 452"}));
    EXPECT_EQ(platform.output(), text);
}

TEST(Output, RestIsDroppedAfterAFailedWrite) {
    FakePlatform platform;
    // The second piece fails, so of 3000 bytes only the first 1024 arrive and the third piece is
    // never attempted.
    platform.failWritesFrom = 1;
    winmsg::writeOutput(platform, std::string(3000, 'y'));
    EXPECT_EQ(platform.calls, (Args{"write 1024", "write 1024"}));
    EXPECT_EQ(platform.output(), std::string(1024, 'y'));
}

TEST(Output, NothingIsWrittenForEmptyText) {
    FakePlatform platform;
    // Empty text makes no write call at all.
    winmsg::writeOutput(platform, "");
    EXPECT_TRUE(platform.calls.empty());
}

TEST(Output, FailedNumberWriteChangesNothingElse) {
    FakePlatform platform;
    // A failed write of the result leads to no box and no retry.
    platform.failWritesFrom = 0;
    winmsg::runCommand(platform, {"swmnumber", "1", "2", "3", "4"});
    EXPECT_EQ(platform.calls, (Args{"send 1,2,3,4", "write 1"}));
    EXPECT_TRUE(platform.pieces.empty());
}

}  // namespace
