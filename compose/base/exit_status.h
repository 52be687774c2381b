#pragma once

namespace montaja {

// Exit statuses of a montaja run.
enum ExitStatus : int {
  kStatusComposed = 0,        // the page was saved
  kStatusElementFailed = 1,   // an element's renderer failed, or memory ran out; nothing saved
  kStatusUsage = 2,           // missing arguments, bad resolution, unknown output format
  kStatusWriteFailed = 3,     // the page could not be encoded or written, or is no regular file
  kStatusRefusedByCheck = 4,  // --strict: the check found errors; nothing composed or written
  kStatusJobInvalid = -1,     // job file unreadable, not JSON, or holding invalid values
};

}  // namespace montaja
