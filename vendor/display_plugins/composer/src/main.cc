// composer_sim: the display composer's stand-in.
//
//   composer_sim [--no-debug-handler] <script file | ->
//
// Runs the script of calls (see include/composer/composer_sim.h) on the
// plug-ins it opens; the dynamic loader finds them (and the modules they
// open) by LD_LIBRARY_PATH. Prints one line per call; exit status 0 when
// every line ran.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "composer/composer_sim.h"

int main(int argc, char** argv) {
  bool install_handler = true;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--no-debug-handler") == 0) {
      install_handler = false;
    } else if (strcmp(argv[i], "--help") == 0) {
      std::cout << "usage: composer_sim [--no-debug-handler] <script file | ->\n";
      return 0;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::cerr << "usage: composer_sim [--no-debug-handler] <script file | ->\n";
    return 2;
  }
  std::stringstream text;
  if (strcmp(path, "-") == 0) {
    text << std::cin.rdbuf();
  } else {
    std::ifstream file(path);
    if (!file) {
      std::cerr << "composer_sim: cannot read " << path << "\n";
      return 2;
    }
    text << file.rdbuf();
  }
  return composer::RunComposerScript(text.str(), std::cout, install_handler);
}
