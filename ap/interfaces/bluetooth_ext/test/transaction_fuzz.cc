// Incoming transactions of the Bluetooth extension interfaces: the first
// byte picks the interface (stubs.h), the second the method (codes 1 to 8,
// then the version and hash codes), the rest are its arguments as they
// follow the interface token. Seeds: bluetooth_ext_transaction_fuzz_seeds
// (test/transaction_corpus).

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stubs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const ndk::SpAIBinder& binder = bluetooth_ext_fuzz::Stubs()[data[0] % bluetooth_ext_fuzz::kStubs];
  const uint32_t selector = data[1] % 10u;
  const transaction_code_t code =
      selector < 8 ? FIRST_CALL_TRANSACTION + selector : (selector == 8 ? 16777214u : 16777215u);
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
