// The line every benchmark of the tree prints first: the path it drives,
// the reference it is measured against, and, where the path is a shortcut
// the user's own path does not take, that it is.
#pragma once

#include <cstdio>

namespace vek::bench {

struct Drives {
  Drives(const char* path, const char* reference) {
    std::printf("Drives: %s. Reference: %s.\n", path, reference);
    std::fflush(stdout);
  }
};

}  // namespace vek::bench

// At namespace scope in the benchmark's source: printed before main runs.
#define VEK_BENCH_DRIVES(path, reference) \
  static const ::vek::bench::Drives vek_bench_drives_ { path, reference }
