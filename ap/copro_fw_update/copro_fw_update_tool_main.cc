// copro_fw_update_tool: runs operations on the co-processor from a shell
// (copro_fw_update_tool with no argument prints the options).
#include <unistd.h>

#include <cstdio>

#include "copro_fw_update/copro_tool.h"

int main(int argc, char** argv) {
  CoproToolIo io;
  io.exit = [](int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  };
  return copro_tool_main(argc, argv, io);
}
