// Incoming transactions of the LMP-event interface and its callback: the
// first byte picks the far end (lmp_event_transaction_fuzz.h), the second
// the method (codes 1 and 2, then the version and hash codes), the rest are
// its arguments as they follow the interface token. Seeds:
// lmp_event_transaction_fuzz_seeds (fuzz/lmp_event_corpus).

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lmp_event_transaction_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const ndk::SpAIBinder& binder = bluetooth_hal::extensions::ccc::fuzz::Binder(data[0]);
  const uint32_t selector = data[1] % 4u;
  const transaction_code_t code =
      selector < 2 ? FIRST_CALL_TRANSACTION + selector : (selector == 2 ? 16777214u : 16777215u);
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
