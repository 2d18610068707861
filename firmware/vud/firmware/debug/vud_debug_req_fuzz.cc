// Debug-log requests from a peer: the first byte says how many records to
// log first (a ring of 64 bytes, so records are evicted), the rest is the
// request payload, handed to the debug server through the server manager as
// a transport would.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_test_env.h"
#include "vud/vud_debug.h"
#include "vud/vud_startup_mgr.h"

namespace {

class NullTransport : public vud::VudTransport {
 public:
  NullTransport() : vud::VudTransport(vud::kVudTransportKindAp) {}
  vud::VudErr SendMsg(vud::VudTxMsg*) override { return vud::kErrNone; }
  vud::VudErr FlushTxMsgQueue() override { return vud::kErrNone; }
};

class Env : public vud::testing::VudTestEnv {
 public:
  Env() {
    SetUp();
    vud::VudStartupMgr::Init();
    vud::VudServerMgr::Init();
    vud::VudRegistryMgr::Init();
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    if (vud::VudRegistryMgr::AddNodeWithPath("/debug", &node) == vud::kErrNone) {
      (void)node->SetProp("sensor_event_log_size", 64, false);
    }
    vud::VudDebugMgr::Init();
    vud::VudDebugMgr::InitServer();
    (void)vud::VudServerMgr::FindServer(&vud::kVudDebugServerUuid, &server);
  }
  void TestBody() override {}
  using VudTestEnv::Settle;
  refcount::reffed_ptr<vud::VudServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  static NullTransport* transport = new NullTransport();
  if (size < 1 || !env->server) return 0;
  vud::VudDebugTable* table = vud::VudDebugMgr::GetTable();
  for (uint8_t i = 0; table != nullptr && i < (data[0] & 7); ++i) {
    if (i & 1) {
      table->AddEvent(vud::VudDebugStopSamplingEvent(i, i, 0));
    } else {
      table->AddEvent(vud::VudDebugConfigSamplingEvent(i, i, 0, 0, 0));
    }
  }
  flatbuffers::FlatBufferBuilder req(256);
  auto payload = req.CreateVector(data + 1, size - 1);
  req.Finish(vud::CreateVudMsgReq(req, vud::kVudReqDebugBuffer, 1,
                                  static_cast<int32_t>(env->server->handle()), payload));
  vud::VudTxMsg msg;
  msg.SetMsgType(vud::VudMsgType::Req);
  msg.SetData(req.GetBufferPointer(), req.GetSize());
  const vud::VudMsg* in = nullptr;
  if (vud::VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in) != vud::kErrNone) return 0;
  (void)vud::VudServerMgr::ProcessReq(transport, in);
  Env::Settle();
  return 0;
}
