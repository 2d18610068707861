// Incoming transactions of the vexlp interfaces: the first byte picks the
// interface, the second the code (1 to 14, then the version and hash
// codes), the rest are the request's words after the interface token.
// Seeds: test/transaction_corpus, one request of each kind.

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stubs.h"

namespace {

const std::vector<ndk::SpAIBinder>& Stubs() {
  static const std::vector<ndk::SpAIBinder> stubs = {
      ndk::SharedRefBase::make<vexlp_test::VexlpServiceStub>()->asBinder(),
      ndk::SharedRefBase::make<vexlp_test::VexlpStub>()->asBinder(),
      ndk::SharedRefBase::make<vexlp_test::VexlpCallbacksStub>()->asBinder(),
      ndk::SharedRefBase::make<vexlp_test::VexlpV2Stub>()->asBinder(),
      ndk::SharedRefBase::make<vexlp_test::VexlpCallbacksV2Stub>()->asBinder(),
  };
  return stubs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const ndk::SpAIBinder& binder = Stubs()[data[0] % Stubs().size()];
  const uint32_t selector = data[1] % 16u;
  const transaction_code_t code =
      selector < 14 ? selector + 1 : (selector == 14 ? 16777214u : 16777215u);
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(binder.get(), &in) != STATUS_OK) return 0;
  for (size_t i = 2; i < size; i += 4) {
    int32_t word = 0;
    std::memcpy(&word, data + i, size - i < 4 ? size - i : 4);
    AParcel_writeInt32(in, word);
  }
  AParcel* out = nullptr;
  AIBinder_transact(binder.get(), code, &in, &out, 0);
  AParcel_delete(out);
  return 0;
}
