// Writes the seed corpus of pruli_shell_commands_fuzz from the valid inputs of its header.
//
//   build/host/libpruli/shell/pruli_shell_commands_fuzz_seeds libpruli/shell/fuzz_corpus
#include <cstdio>
#include <fstream>
#include <string>

#include "shell/shell_fuzz_input.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  int index = 0;
  for (const shell_fuzz::Seed& seed : shell_fuzz::kSeeds) {
    char file[64];
    std::snprintf(file, sizeof(file), "/%s-%02d", seed.handler == 0 ? "date-time" : "attribute", index++);
    std::ofstream(std::string(argv[1]) + file, std::ios::binary) << seed.handler << seed.words;
  }
  return 0;
}
