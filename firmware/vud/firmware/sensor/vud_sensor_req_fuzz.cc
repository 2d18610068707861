// Sensor requests from a peer: the first byte picks the request type, the
// rest is its payload, handed to a sensor through the server manager as a
// transport would. A sample follows every request so that whatever was
// started also delivers; every request is stopped after the input.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_sample_reporter.h"

namespace {

class Env : public vud::testing::SensorFixture {
 public:
  Env() { SetUp(); }
  void TestBody() override {}
  using SensorFixture::Settle;
  using SensorFixture::ap_;
  using SensorFixture::sensor_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  static uint64_t t = 0;
  if (size < 1) return 0;
  static const int32_t kTypes[] = {
      vud::kVudReqSensorInfo,  vud::kVudReqStartSampling, vud::kVudReqStopSampling,
      vud::kVudReqReconfigSampling, vud::kVudReqFlush,    vud::kVudReqSelfTest,
      vud::kVudReqUsbChargingCurrent};
  vud::testing::TestAccel* sensor = env->sensor_.get();
  vud::testing::ApTransport* transport = env->ap_.get();
  transport->Deliver(kTypes[data[0] % 7], sensor->handle(), 1, data + 1, size - 1);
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
  (void)transport->TakeResponses();
  (void)transport->TakeBatches();
  return 0;
}
