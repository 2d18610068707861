// vud_tool: a client of the MCU's sensor framework on the application
// processor, over the framework's link channels. Usage: see
// vud_tool/commands.h, or `vud_tool --help`.

#include <iostream>
#include <string>
#include <vector>

#include "vud_tool/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vek::vud_tool::RunCommand(args, std::cout, std::cerr);
}
