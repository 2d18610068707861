// Sensor requests from a peer, handed to a sensor through the server
// manager as a transport would. The input is a sequence of records (see
// vud_fuzz_records.h): the selector picks the request type, the payload is
// the request table. Sampling ids start at 1 for every input, so a start
// followed by a reconfiguration, flush or stop of sampling 1 reaches the
// same reporter. Between requests the virtual clock moves 10 ms, so the
// sensor's timer delivers samples through whatever was started; every
// reporter is removed after the input. Seeds: vud_sensor_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_fuzz_records.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor_mgr.h"
#include "vud_sensor_req_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Env = vud::testing::VudSensorFuzzEnv;
  static Env* env = new Env();
  vud::testing::TestAccel* sensor = env->sensor_.get();
  vud::testing::ApTransport* transport = env->ap_.get();
  vud::VudSensorMgr::SetNextSamplingIdForTest(1);
  vud::testing::ForEachFuzzRequest(
      data, size, vud::testing::kSensorFuzzReqTypes,
      [&](int32_t type, int32_t id, const uint8_t* req, size_t req_size) {
        transport->Deliver(type, sensor->handle(), id, req, req_size);
        Env::Settle();
        env->AdvanceMs(10);
      });
  while (!sensor->reporters().empty()) {
    (void)sensor->RemoveSampleReporter(
        vud::VudSampleReporter::FromEntry(sensor->reporters().head()));
  }
  Env::Settle();
  (void)transport->TakeResponses();
  (void)transport->TakeBatches();
  (void)transport->TakeEvents();
  return 0;
}
