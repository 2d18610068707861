// Writes the seed corpus of vud_registry_script_fuzz: the revision and board
// bytes followed by script text. The scripts are the head of the built-in
// registry, what the script producer writes for parts of it, and short
// scripts of every construct of the language (conditions, masks, comments,
// untidy paths). To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/vud/firmware/registry/vud_registry_script_fuzz_seeds
//   firmware/vud/firmware/registry/fuzz_corpus/script
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vud/testing/vud_fuzz_seeds.h"
#include "vud/vud_registry_script.h"
#include "vud_registry_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;

SeedBytes Script(uint8_t cdt, uint8_t mlb, const std::string& text) {
  SeedBytes out(2 + text.size());
  out[0] = cdt;
  out[1] = mlb;
  std::memcpy(out.data() + 2, text.data(), text.size());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  // Made once and never torn down, as in the fuzz target: the framework's
  // threads may still run while the process ends.
  [[maybe_unused]] static vud::testing::VudRegistryFuzzEnv* const env =
      new vud::testing::VudRegistryFuzzEnv();
  const std::string builtin(vud::vud_registry::kVudRegistry);
  // The first 2 KB of the built-in registry, cut after a line.
  seeds.Write("builtin_head", Script(0, 0, builtin.substr(0, builtin.rfind('\n', 2048) + 1)));
  // The built-in registry as the producer writes its subtrees back.
  vud::VudRegistryScriptParser parser;
  if (parser.ParseRegScript(builtin.c_str()) != vud::kErrNone) std::abort();
  vud::VudVector<refcount::reffed_ptr<vud::VudRegistryNode>> children;
  refcount::reffed_ptr<vud::VudRegistryNode> dev;
  if (vud::VudRegistryMgr::FindNodeByPath("/dev", &dev) != vud::kErrNone ||
      dev->GetChildList(&children) != vud::kErrNone) {
    std::abort();
  }
  int produced = 0;
  for (auto& child : children) {
    vud::VudString script;
    if (vud::VudRegistryScriptProducer::ProduceRegScript(child.get(), &script) != vud::kErrNone) {
      std::abort();
    }
    if (script.length() > 4096) continue;
    seeds.Write("produced_" + std::string(child->name()), Script(0, 0, script.c_str()));
    if (++produced == 4) break;
  }
  vud::testing::VudRegistryFuzzEnv::ClearRegistry();
  seeds.Write("nodes", Script(0, 0,
                              "# comment\n  +//dev///tcs3701/0/  \nbus_addr=0x39 # addr\n\n"
                              "+/dev/tcs3701/0\nlux_scale=1.0\n"));
  seeds.Write("conditions",
              Script(0x20, 5, "+/dev/a/0\nx=1\n?+ 0x10 0x20\n+/b\ny=a=b\n&+ 5 7\n+/c\n"));
  seeds.Write("mask", Script(1, 1, "?+ 0x100:0xF00\n+/a\n?- 0x1\nq=2\n"));
  seeds.Write("board_excluded", Script(3, 9, "+/x\nk=v\n&- 9\n+/y\nk=w\n"));
  return seeds.Finish();
}
