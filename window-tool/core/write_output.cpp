/*
 * Sends the text to the platform's standard output in slices of at most kMaxOutputPiece bytes,
 * stopping at the first failed slice.
 */
#include "core/write_output.h"

namespace winmsg {

void writeOutput(Platform& platform, const std::string& text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t piece = text.size() - offset;
        if (piece > kMaxOutputPiece) piece = kMaxOutputPiece;
        if (!platform.writeStdout(text.data() + offset, piece)) return;
        offset += piece;
    }
}

}  // namespace winmsg
