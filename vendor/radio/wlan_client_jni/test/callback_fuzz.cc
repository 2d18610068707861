// Incoming IWLAN service callbacks into the client's response and indication
// objects: the first byte picks the object (bit 7) and the method (codes 1
// to 6, then the version and hash codes), the rest are its arguments as they
// follow the interface token. The client is bound to an IWLAN service
// stand-in in this process, whose registered callback objects receive the
// transactions; events are queued and taken by the slot's event thread (no
// Java VM here: it drops them after parsing). Seeds:
// wlan_jni_callback_fuzz_seeds (test/callback_corpus).

#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "aidl_client.h"
#include "fake_iwlan.h"

namespace {

struct Target {
  std::shared_ptr<iwlan_fake::FakeIWlan> service;
  iwlan_jni::AidlClient* client;
};

Target* Make() {
  auto* t = new Target{ndk::SharedRefBase::make<iwlan_fake::FakeIWlan>(), nullptr};
  std::string name = std::string(iwlan_fake::iwlan::IIWlan::descriptor) + "/slot1";
  AServiceManager_addService(t->service->asBinder().get(), name.c_str());
  t->client = new iwlan_jni::AidlClient(0, nullptr);
  t->client->initialize();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Target* target = Make();
  const bool indication = (data[0] & 0x80) != 0;
  ndk::SpAIBinder binder = indication ? target->service->Indication()->asBinder()
                                      : target->service->Response()->asBinder();
  uint32_t selector = (data[0] & 0x7f) % 8u;
  transaction_code_t code =
      selector < 6 ? FIRST_CALL_TRANSACTION + selector : (selector == 6 ? 16777214u : 16777215u);
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(binder.get(), &in) != STATUS_OK) return 0;
  for (size_t i = 1; i < size; i += 4) {
    int32_t word = 0;
    std::memcpy(&word, data + i, size - i < 4 ? size - i : 4);
    AParcel_writeInt32(in, word);
  }
  AParcel* out = nullptr;
  AIBinder_transact(binder.get(), code, &in, &out, FLAG_ONEWAY);
  AParcel_delete(out);
  return 0;
}
