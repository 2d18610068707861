// Writes the seeds of ops_registry_fuzz: the firmware's "/ops" registry lines
// (the built-in registry's defaults and all operations), then one seed per
// operation (the defaults and that operation's lines), with node paths
// relative to "/ops".
//
// Usage: ops_registry_fuzz_seeds OUT_DIR
//
// To regenerate the checked-in corpus (after a change to the board's
// operation tables), run it from the source tree
// (build/host/firmware/device/palvine/afe/ops_registry_fuzz_seeds) with
// OUT_DIR firmware/servers/sensors/afe/ops/fuzz_corpus.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "vud/vud_registry_script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::filesystem::create_directories(out);
  std::istringstream lines(vud::vud_registry::kVudRegistry);
  std::string line, defaults, all;
  std::map<std::string, std::string> per_op;
  std::string current;  // "" outside "/ops"
  bool in_ops = false;
  for (std::string text; std::getline(lines, text);) {
    if (!text.empty() && text[0] == '+') {
      in_ops = text.rfind("+/ops/", 0) == 0;
      if (in_ops) {
        const std::string rel = text.substr(6);
        current = rel.substr(0, rel.find('/'));
        text = "+" + rel;
      }
    }
    if (!in_ops) continue;
    (current == "defaults" ? defaults : per_op[current]) += text + "\n";
    all += text + "\n";
  }
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(out / name, std::ios::binary) << body;
  };
  write("all_operations", all);
  for (const auto& [id, body] : per_op) write("op_" + id, defaults + body);
  std::printf("%zu seeds in %s\n", per_op.size() + 1, out.c_str());
  return 0;
}
