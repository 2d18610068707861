// Writes the seed corpus of vud_msg_rx_fuzz: link messages made by the
// framework's own builders, each preceded by its length byte. To regenerate
// the checked-in corpus, from the source tree:
//   build/host/firmware/vud/firmware/msg/vud_msg_rx_fuzz_seeds
//   firmware/vud/firmware/msg/fuzz_corpus
#include <cstdint>
#include <string>
#include <vector>

#include "vud/testing/vud_fuzz_seeds.h"
#include "vud/vud_msg_frag.h"
#include "vud/vud_tx_msg.h"
#include "vud_msg_rx_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;

// Length-prefixed records of the target's input.
SeedBytes Records(const std::vector<SeedBytes>& msgs) {
  SeedBytes out;
  for (const SeedBytes& m : msgs) {
    if (m.size() > 255) std::abort();
    out.push_back(static_cast<uint8_t>(m.size()));
    vud::testing::SeedAppend(&out, m);
  }
  return out;
}

SeedBytes Echo(int32_t id, const char* text) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgEchoReq(fbb, vud::VudMsgCreateUCString(fbb, text)));
  return vud::testing::SeedReqMsg(vud::kVudReqEcho, vud::kVudServerMgrHandle, id,
                                  vud::testing::SeedOf(fbb));
}

SeedBytes GetServer(const vud::VudUuid& uuid) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgGetServerReq(
      fbb, fbb.CreateVector(reinterpret_cast<const uint8_t*>(&uuid), sizeof(uuid))));
  return vud::testing::SeedReqMsg(vud::kVudReqGetServer, vud::kVudServerMgrHandle, 2,
                                  vud::testing::SeedOf(fbb));
}

SeedBytes Envelope(vud::VudMsgType type, const SeedBytes& data) {
  vud::VudTxMsg msg;
  msg.SetMsgType(type);
  msg.SetData(data.data(), data.size());
  return vud::testing::SeedOf(msg.GetBufferPointer(), msg.GetSize());
}

SeedBytes Event(const SeedBytes& payload) {
  flatbuffers::FlatBufferBuilder fbb(64);
  fbb.Finish(vud::CreateVudMsgEvent(fbb, vud::VudMsgEventType{}, fbb.CreateVector(payload)));
  return Envelope(vud::VudMsgType::Event, vud::testing::SeedOf(fbb));
}

SeedBytes Batch(const std::vector<SeedBytes>& msgs) {
  vud::VudTxMsgBatch batch;
  if (batch.Init(static_cast<int>(msgs.size())) != vud::kErrNone) std::abort();
  std::vector<vud::VudTxMsg> entries(msgs.size());
  for (size_t i = 0; i < msgs.size(); ++i) {
    // Each entry is the payload of a message of the entry's own type.
    const vud::VudMsg* m = nullptr;
    if (vud::VudMsgGet(msgs[i].data(), msgs[i].size(), &m) != vud::kErrNone) std::abort();
    entries[i].SetMsgType(m->msg_type());
    entries[i].SetData(m->data()->data(), m->data()->size());
    if (batch.AddMsg(&entries[i]) != vud::kErrNone) std::abort();
  }
  return vud::testing::SeedOf(batch.GetBufferPointer(), batch.GetSize());
}

std::vector<SeedBytes> Frags(const SeedBytes& whole, size_t max) {
  std::vector<SeedBytes> out;
  if (vud::VudMsgSplitIntoFrags(whole.data(), whole.size(), max, [&](const uint8_t* p, size_t n) {
        out.emplace_back(p, p + n);
        return vud::kErrNone;
      }) != vud::kErrNone) {
    std::abort();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  // Made once and never torn down, as in the fuzz target: the framework's
  // threads may still run while the process ends.
  static vud::testing::VudMsgRxFuzzEnv* const env = new vud::testing::VudMsgRxFuzzEnv();
  const uint32_t reg = env->registry_handle;
  using vud::testing::SeedReqMsg;
  const SeedBytes set = SeedReqMsg(
      vud::kVudReqRegistrySet, reg, 3,
      vud::testing::SeedRegistrySet("/sensors/accel", {{"rate", "100"}, {"axes", "[1,2,3]"}}));
  const SeedBytes get =
      SeedReqMsg(vud::kVudReqRegistryGet, reg, 4, vud::testing::SeedRegistryGet("/sensors"));
  const SeedBytes remove = SeedReqMsg(vud::kVudReqRegistryRemove, reg, 5,
                                      vud::testing::SeedRegistryRemove("/sensors/accel", "rate"));

  seeds.Write("echo", Records({Echo(1, "hello")}));
  seeds.Write("get_server", Records({GetServer(vud::kVudRegistryServerUuid)}));
  seeds.Write("registry_set_get_remove", Records({set, get, remove, get}));
  seeds.Write("event", Records({Event({1, 2, 3, 4})}));
  seeds.Write("compact_batch",
              Records({Envelope(vud::VudMsgType::CompactSampleBatch, SeedBytes(24, 0x11))}));
  seeds.Write("batch", Records({Batch({get, Event({5})})}));
  seeds.Write("fragmented_set", Records(Frags(set, vud::VudMsgFragOverhead() + 24)));
  // A fragmented batch: reassembly, then unpacking.
  seeds.Write("fragmented_batch",
              Records(Frags(Batch({Echo(6, "in a batch"), get}), vud::VudMsgFragOverhead() + 40)));
  // A fragment left unfinished before a whole message.
  std::vector<SeedBytes> part = Frags(set, vud::VudMsgFragOverhead() + 24);
  seeds.Write("abandoned_frag", Records({part[0], Echo(7, "after")}));
  return seeds.Finish();
}
