// Incoming IHealthServices transactions: the first byte picks the method
// (codes 1 to 32, then the version and hash codes), the rest are its
// arguments as they follow the interface token. Seeds:
// healthservices_transaction_fuzz_seeds (test/transaction_corpus).

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include HEALTH_SERVICES_FUZZ_TARGET_HEADER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static std::shared_ptr<::aidl::vendor::norvale_hathwick::healthservices::IHealthServices>
      service = HealthServicesFuzzTarget();
  ndk::SpAIBinder binder = service->asBinder();
  uint32_t selector = data[0] % 34u;
  transaction_code_t code =
      selector < 32 ? FIRST_CALL_TRANSACTION + selector : (selector == 32 ? 16777214u : 16777215u);
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(binder.get(), &in) != STATUS_OK) return 0;
  for (size_t i = 1; i < size; i += 4) {
    int32_t word = 0;
    std::memcpy(&word, data + i, size - i < 4 ? size - i : 4);
    AParcel_writeInt32(in, word);
  }
  AParcel* out = nullptr;
  AIBinder_transact(binder.get(), code, &in, &out, 0);
  AParcel_delete(out);
  return 0;
}
