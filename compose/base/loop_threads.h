#pragma once
// OpenCV's parallel loops (resizing, colour conversion, our own blends) run
// on threads montaja starts itself from the thread that calls the loop, as
// many as the system lets start: under a process limit, or with no memory
// for a stack, fewer or none, and the loop runs on the calling thread. The
// library's own pool starts its threads from one another and ends the
// process when one cannot start. A loop's stripes are OpenCV's whatever the
// thread count, so the pixels are the same.

namespace montaja {

// Makes OpenCV's parallel loops use these threads; call once, first thing,
// before any other thread exists.
void runParallelLoopsOnOwnThreads();

}  // namespace montaja
