// Writes the seed corpus of vud_registry_req_fuzz: registry sessions made
// by the framework's own builders (request tables; scripts written by the
// script producer). To regenerate the checked-in corpus, from the source
// tree:
//   build/host/firmware/vud/firmware/registry/vud_registry_req_fuzz_seeds
//   firmware/vud/firmware/registry/fuzz_corpus/req
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vud/testing/vud_fuzz_seeds.h"
#include "vud/vud_registry_script.h"
#include "vud_registry_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedOf;
using vud::testing::SeedSeq;

// Uses the same type table as the fuzz target, so the selector written here is read back as the
// same request type.
SeedBytes Record(int32_t type, const SeedBytes& payload) {
  return vud::testing::FuzzReqRecord(vud::testing::kRegistryFuzzReqTypes, type, payload);
}

SeedBytes Set(const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
  return Record(vud::kVudReqRegistrySet, vud::testing::SeedRegistrySet(path, props));
}
SeedBytes Get(const char* path) {
  return Record(vud::kVudReqRegistryGet, vud::testing::SeedRegistryGet(path));
}
// A null prop asks for the whole node to be removed, as the "remove" seed does with /a.
SeedBytes Remove(const char* path, const char* prop) {
  return Record(vud::kVudReqRegistryRemove, vud::testing::SeedRegistryRemove(path, prop));
}
// The two identity numbers travel in the request beside the script, so a seed can choose which "?"
// and "&" lines match.
SeedBytes Load(const char* script, uint32_t cdt, uint32_t mlb) {
  flatbuffers::FlatBufferBuilder fbb(256);
  fbb.Finish(
      vud::CreateVudMsgRegistryLoadScriptReq(fbb, vud::VudMsgCreateCString(fbb, script), cdt, mlb));
  return Record(vud::kVudReqRegistryLoadScript, SeedOf(fbb));
}
SeedBytes Produce(const char* path) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgRegistryProdScriptReq(fbb, vud::VudMsgCreateCString(fbb, path)));
  return Record(vud::kVudReqRegistryProdScript, SeedOf(fbb));
}
// Here n is the position of a node in the walk that starts at path, counted from 0.
SeedBytes ProduceNode(const char* path, uint32_t n) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(
      vud::CreateVudMsgRegistryProdScriptNodeReq(fbb, vud::VudMsgCreateCString(fbb, path), n));
  return Record(vud::kVudReqRegistryProdScriptNode, SeedOf(fbb));
}

// A script as the producer writes it for a small tree.
vud::VudString ProducedScript() {
  // The tree is built in the live registry, so the environment must exist before this runs.
  // Reusing node for the second path only drops this reference; the first node stays in the tree.
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  if (vud::VudRegistryMgr::AddNodeWithPath("/dev/tcs3701/0", &node) != vud::kErrNone ||
      node->SetProp("bus_addr", "0x39", false) != vud::kErrNone ||
      node->SetProp("lux_scale", "1.0", false) != vud::kErrNone ||
      vud::VudRegistryMgr::AddNodeWithPath("/dev/accel/0", &node) != vud::kErrNone ||
      node->SetProp("orientation", "[2,-1,3]", false) != vud::kErrNone) {
    // Stop hard, so that a half-built tree never ends up as a seed.
    std::abort();
  }
  vud::VudString script;
  if (vud::VudRegistryScriptProducer::ProduceRegScript(vud::VudRegistryMgr::GetRootNode(),
                                                       &script) != vud::kErrNone) {
    std::abort();
  }
  // Empty the registry again; the script is a separate string and outlives the tree.
  vud::testing::VudRegistryFuzzEnv::ClearRegistry();
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  // Bad arguments end the run before the framework is started.
  if (!seeds.ok()) return seeds.Finish();
  // Made once and never torn down, as in the fuzz target: the framework's
  // threads may still run while the process ends.
  [[maybe_unused]] static vud::testing::VudRegistryFuzzEnv* const env =
      new vud::testing::VudRegistryFuzzEnv();
  const vud::VudString script = ProducedScript();
  seeds.Write("set_get", SeedSeq({Set("/sensors/accel", {{"rate", "100"}, {"range", "8"}}),
                                  Get("/sensors/accel"), Get("/sensors"), Get("/")}));
  seeds.Write("remove", SeedSeq({Set("/a/b", {{"x", "1"}, {"y", "2"}}), Remove("/a/b", "x"),
                                 Get("/a/b"), Remove("/a", nullptr), Get("/a")}));
  // The loaded script gives /dev and four nodes below it, positions 0 to 4. So 0 and 2 name real
  // nodes and 9 lies past the end.
  seeds.Write("load_produce",
              SeedSeq({Load(script.c_str(), 0, 0), Get("/dev/tcs3701/0"), Produce("/dev"),
                       ProduceNode("/dev", 0), ProduceNode("/dev", 2), ProduceNode("/dev", 9)}));
  // With 0x10 as the device's value the "?+" line matches, so the lines after it are applied too.
  // /c has no properties and is added only by the end of the script.
  seeds.Write("load_conditions",
              SeedSeq({Load("+/dev/a/0\nx=1\n?+ 0x10 0x20\n+/b\ny=2\n&+ 5 7\n+/c\n", 0x10, 5),
                       Produce("/")}));
  // Asks for the same path before and after a property is set below it.
  seeds.Write("persist", SeedSeq({Produce("/persist"), Set("/persist/cal", {{"bias", "0.1"}}),
                                  Produce("/persist")}));
  {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(vud::CreateVudMsgEchoReq(fbb, vud::VudMsgCreateUCString(fbb, "registry")));
    seeds.Write("echo", Record(vud::kVudReqEcho, SeedOf(fbb)));
  }
  return seeds.Finish();
}
