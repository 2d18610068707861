// Transform and data-injection requests from a peer, handed to a sensor
// through the server manager as a transport would. The input is a sequence
// of records (see vud_fuzz_records.h): the selector picks the request (or
// lets time pass), the payload is the request table; injected batches are
// read by the compact batch reader. Each input ends with the injection
// stopped, the transforms cleared and every reporter removed.
// Seeds: vud_transform_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_fuzz_records.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor_mgr.h"
#include "vud_transform_req_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Env = vud::testing::VudTransformFuzzEnv;
  static Env* env = new Env();
  vud::VudSensor* sensor = env->sensor_.get();
  vud::VudSensorMgr::SetNextSamplingIdForTest(1);
  vud::testing::FuzzRecordReader records(data, size, 16);
  vud::testing::FuzzRecord r;
  int32_t req_id = 0;
  while (records.Next(&r)) {
    const int sel = r.selector % vud::testing::kTransformFuzzSelectorCount;
    if (sel == vud::testing::kTransformFuzzReqTypeCount) {
      env->AdvanceMs(r.size > 0 ? r.data[0] % 64 : 1);
      continue;
    }
    env->ap_->Deliver(vud::testing::kTransformFuzzReqTypes[sel], sensor->handle(), ++req_id, r.data,
                      r.size);
    Env::Settle();
  }
  env->ap_->Deliver(vud::kVudReqStopDataInjection, sensor->handle(), ++req_id, nullptr, 0);
  // The sensor's worker handles requests; it is idle before the harness
  // touches the sensor itself.
  Env::Settle();
  for (int8_t level = 0; level <= vud::kVudTransformLevelRuntime; ++level) {
    (void)sensor->ClearTransform(level);
  }
  while (!sensor->reporters().empty()) {
    (void)sensor->RemoveSampleReporter(
        vud::VudSampleReporter::FromEntry(sensor->reporters().head()));
  }
  Env::Settle();
  (void)env->ap_->TakeResponses();
  (void)env->ap_->TakeBatches();
  (void)env->ap_->TakeEvents();
  return 0;
}
