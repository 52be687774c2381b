// Writes the benchmark page into a folder (see bench/page/workload.h).
//   montaja_bench_workload FOLDER
//   montaja_bench_workload FOLDER WIDTH HEIGHT TILE   a photo's tiles (writePhotoTiles)

#include <cstdio>
#include <cstdlib>

#include "bench/page/workload.h"

int main(int argc, char** argv) {
  if (argc == 5) {
    return montaja::bench::writePhotoTiles(argv[1], std::atoi(argv[2]), std::atoi(argv[3]),
                                           std::atoi(argv[4]))
               ? 0
               : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: montaja_bench_workload FOLDER [WIDTH HEIGHT TILE]\n");
    return 2;
  }
  return montaja::bench::writeWorkload(argv[1]) ? 0 : 1;
}
