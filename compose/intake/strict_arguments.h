#pragma once
// The command line read strictly (--strict, MONTAJA_STRICT, --check): a
// resolution or switch is a whole decimal number and nothing follows
// RESAMPLE, so "300x" or a stray argument is refused instead of read as 300
// or ignored.

#include <string>

#include "compose/intake/run_settings.h"

namespace montaja {

// `numbers` (`count` of them) are what follows JOB and OUTPUT: WORK_DPI,
// OUTPUT_DPI and RESAMPLE. Sets those given, as applyCommandLine would;
// returns empty, or the usage problem naming the argument, without
// "montaja: ", with nothing set.
std::string applyNumbersStrictly(int count, const char* const* numbers, RunSettings& settings);

}  // namespace montaja
