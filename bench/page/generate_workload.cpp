// Writes the benchmark page into a folder (see bench/page/workload.h).
//   montaja_bench_workload FOLDER

#include <cstdio>

#include "bench/page/workload.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: montaja_bench_workload FOLDER\n");
    return 2;
  }
  return montaja::bench::writeWorkload(argv[1]) ? 0 : 1;
}
