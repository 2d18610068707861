// Sensor requests from a peer: the first byte picks the request type, the
// rest is its payload, handed to a sensor through the server manager as a
// transport would. A sample follows every request so that whatever was
// started also delivers; every request is stopped after the input.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_sample_reporter.h"

namespace {

class NullTransport : public vud::VudTransport {
 public:
  NullTransport() : vud::VudTransport(vud::kVudTransportKindAp) {}
  vud::VudErr SendMsg(vud::VudTxMsg*) override { return vud::kErrNone; }
  vud::VudErr FlushTxMsgQueue() override { return vud::kErrNone; }
};

class Env : public vud::testing::SensorFixture {
 public:
  Env() { SetUp(); }
  void TestBody() override {}
  using SensorFixture::Settle;
  using SensorFixture::sensor_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  static NullTransport* transport = [] {
    auto* t = new NullTransport();
    (void)t->Init();
    return t;
  }();
  static uint64_t t = 0;
  if (size < 1) return 0;
  static const int32_t kTypes[] = {
      vud::kVudReqSensorInfo,  vud::kVudReqStartSampling, vud::kVudReqStopSampling,
      vud::kVudReqReconfigSampling, vud::kVudReqFlush,    vud::kVudReqSelfTest,
      vud::kVudReqUsbChargingCurrent};
  vud::testing::TestAccel* sensor = env->sensor_.get();
  flatbuffers::FlatBufferBuilder req(256);
  auto payload = req.CreateVector(data + 1, size - 1);
  req.Finish(vud::CreateVudMsgReq(req, kTypes[data[0] % 7], 1,
                                  static_cast<int32_t>(sensor->handle()), payload));
  vud::VudTxMsg msg;
  msg.SetMsgType(vud::VudMsgType::Req);
  msg.SetData(req.GetBufferPointer(), req.GetSize());
  const vud::VudMsg* in = nullptr;
  if (vud::VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in) != vud::kErrNone) return 0;
  (void)vud::VudServerMgr::ProcessReq(transport, in);
  Env::Settle();
  const float v[3] = {1, 2, 3};
  t += 10000000;
  (void)sensor->ProcessSampleEvent(v, 3, vud::VudGetCurrentTimeNs() + t, vud::kVudSampleAccuracyHigh);
  Env::Settle();
  while (!sensor->reporters().empty()) {
    (void)sensor->RemoveSampleReporter(
        vud::VudSampleReporter::FromEntry(sensor->reporters().head()));
  }
  Env::Settle();
  return 0;
}
