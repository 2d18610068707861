// Test messages (type 7) from a peer into the bandwidth consumer. The
// input is a sequence of records (see vud_fuzz_records.h): a message whose
// data is the payload, through the transport's receive path to the
// consumer, or a new consumer whose repetition count and payload size are
// the payload's first two bytes. Seeds: vud_test_msg_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_fuzz_records.h"
#include "vud_test_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* env = new vud::testing::VudTestFuzzEnv();
  vud::testing::FuzzRecordReader records(data, size, 64);
  vud::testing::FuzzRecord r;
  while (records.Next(&r)) {
    if (r.selector % vud::testing::kTestMsgFuzzActionCount == vud::testing::kTestMsgFuzzMessage) {
      env->DeliverTestMsg(r.data, r.size);
    } else {
      env->ResetConsumer(r.size > 0 ? r.data[0] : 0, r.size > 1 ? r.data[1] : 0);
    }
  }
  env->ResetConsumer(vud::testing::kTestFuzzConsumerRepetitions,
                     vud::testing::kTestFuzzConsumerSize);
  return 0;
}
