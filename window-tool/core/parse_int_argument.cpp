/*
 * Turns one command-line argument into a 32-bit integer in three passes. First it folds slashes
 * over code page 936 byte pairs, then the platform folds the text to half-width, then an
 * atoi-style decimal read produces the value.
 */
#include "core/parse_int_argument.h"

namespace winmsg {

namespace {

bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string foldSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        // A lead byte in the last place has no trail, so it is copied as a single byte.
        if (isLeadByte(byte) && i + 1 < text.size()) {
            unsigned char trail = static_cast<unsigned char>(text[i + 1]);
            if (byte == 0xA3 && trail == 0xAF) {
                out += '/';  // "／"
            } else if (byte == 0xA3 && trail == 0xDC) {
                out += '\\';  // "＼"
            } else {
                out += text[i];
                out += text[i + 1];
            }
            // Consuming the trail here means it is never tested as a lead byte. Bytes A3 AF become
            // "/", while a pair whose trail byte happens to be A3 stays intact.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::int32_t readDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned arithmetic: outside the 32-bit range the value wraps modulo
    // 2^32, the same on every build (no undefined behaviour).
    std::uint32_t total = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        total = total * 10u + static_cast<std::uint32_t>(text[i] - '0');
        ++i;
    }
    // The sign is applied in unsigned arithmetic. "-12" gives 2^32 - 12, which the cast reads back
    // as -12, and "4294967297" wraps to 1.
    if (negative) total = 0u - total;
    return static_cast<std::int32_t>(total);
}

std::int32_t parseIntArgument(Platform& platform, const std::string& argument) {
    // An empty argument returns before any platform call.
    if (argument.empty()) return 0;
    return readDecimal(platform.foldHalfWidth(foldSlashes(argument)));
}

}  // namespace winmsg
