// Transform and data-injection requests from a peer. The first byte picks
// the request; start-injection settings and injected batches are built
// around the fuzzer's bytes so that the compact batch reader sees them, the
// other requests get the bytes as their payload. Each input ends with the
// injection stopped and the transforms cleared.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_sensor_transform.h"

namespace {

class Env : public vud::testing::SensorFixture {
 public:
  Env() { SetUp(); }
  void TestBody() override {}
  using SensorFixture::AdvanceMs;
  using SensorFixture::Settle;
  using SensorFixture::ap_;
  using SensorFixture::sensor_;
};

Env* env = nullptr;

void Send(int32_t type, const uint8_t* data, size_t size) {
  env->ap_->Deliver(type, env->sensor_->handle(), 1, data, size);
  Env::Settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (env == nullptr) env = new Env();
  if (size < 1) return 0;
  vud::VudSensor* sensor = env->sensor_.get();
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  flatbuffers::FlatBufferBuilder fbb(256);
  switch (data[0] % 8) {
    case 0: {  // start injection, then the rest as injected batches
      uint64_t words[3] = {};
      std::memcpy(words, rest, n < sizeof(words) ? n : sizeof(words));
      fbb.Finish(vud::CreateVudMsgStartSampleInjectionReq(
          fbb, static_cast<int32_t>(words[0] % 8), static_cast<int64_t>(words[1]),
          static_cast<int64_t>(words[2] % 4000000000ull), false, 0, words[0] >> 48, false));
      Send(vud::kVudReqStartDataInjection, fbb.GetBufferPointer(), fbb.GetSize());
      [[fallthrough]];
    }
    case 1: {
      flatbuffers::FlatBufferBuilder b(256);
      b.Finish(vud::CreateVudMsgSampleInjectionReq(b, b.CreateVector(rest, n)));
      Send(vud::kVudReqDataInjection, b.GetBufferPointer(), b.GetSize());
      Send(vud::kVudReqDataInjectionRepeated, nullptr, 0);
      env->AdvanceMs(30);
      break;
    }
    case 2:
      Send(vud::kVudReqSetSampleTransform, rest, n);
      break;
    case 3:
      Send(vud::kVudReqClearSampleTransform, rest, n);
      break;
    case 4:
      Send(vud::kVudReqGetSampleTransform, rest, n);
      break;
    case 5:
      Send(vud::kVudReqDataInjectionStatus, rest, n);
      break;
    case 6:
      Send(vud::kVudReqDataInjectionRepeated, rest, n);
      break;
    default:
      Send(vud::kVudReqStartDataInjection, rest, n);
      break;
  }
  Send(vud::kVudReqStopDataInjection, nullptr, 0);
  for (int8_t level = 0; level <= vud::kVudTransformLevelRuntime; ++level) {
    (void)sensor->ClearTransform(level);
  }
  Env::Settle();
  (void)env->ap_->TakeResponses();
  (void)env->ap_->TakeBatches();
  return 0;
}
