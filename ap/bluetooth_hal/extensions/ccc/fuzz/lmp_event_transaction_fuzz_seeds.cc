// Seeds of lmp_event_transaction_fuzz: the arguments of each method, written
// as the proxy writes them, after the far-end and method bytes.
//   lmp_event_transaction_fuzz_seeds ap/bluetooth_hal/extensions/ccc/fuzz/lmp_event_corpus
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/lmp_event/IBluetoothLmpEvent.h"
#include "aidl/android/hardware/bluetooth/lmp_event/IBluetoothLmpEventCallback.h"
#include "fuzz_testing/seed_writer.h"

namespace {

namespace lmp = ::aidl::android::hardware::bluetooth::lmp_event;
using Bytes = std::vector<uint8_t>;

vek::fuzz::SeedWriter writer;
// Set by a failed Write and never cleared; later seeds are still added.
bool failed = false;

// The values must match FarEnd of the fuzz target, which reads them from byte 0.
enum FarEnd : uint8_t { kService, kCallback };

// Writes the arguments in the order given, which must be the method's own, as the parcel holds no
// names.
template <typename... Args>
void Write(const std::string& name, FarEnd far_end, transaction_code_t code, const Args&... args) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // The fold below keeps the first error and skips the arguments after it.
  binder_status_t status = STATUS_OK;
  ((status = status == STATUS_OK ? ndk::AParcel_writeData(parcel.get(), args) : status), ...);
  const size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
  vek::fuzz::Seed seed(2 + size);
  seed[0] = far_end;
  // The target adds FIRST_CALL_TRANSACTION back: the first method is stored as 0, the second as 1.
  seed[1] = static_cast<uint8_t>(code - FIRST_CALL_TRANSACTION);
  // An empty parcel needs no marshalling and leaves a seed of two bytes.
  if (status != STATUS_OK ||
      (size != 0 && AParcel_marshal(parcel.get(), seed.data() + 2, 0, size) != STATUS_OK)) {
    failed = true;
    return;
  }
  writer.Add(name, seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (!writer.Open(argc, argv)) return 2;
  const Bytes address = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const std::vector<lmp::LmpEventId> ids = {lmp::LmpEventId::CONNECT_IND,
                                            lmp::LmpEventId::LL_PHY_UPDATE_IND};
  // A parcel that holds a binder is not marshalled: the callback goes null.
  const std::shared_ptr<lmp::IBluetoothLmpEventCallback> callback;
  using S = lmp::IBluetoothLmpEvent;
  Write("register", kService, S::TRANSACTION_registerForLmpEvents, callback,
        lmp::AddressType::RANDOM, address, ids);
  Write("unregister", kService, S::TRANSACTION_unregisterLmpEvents, lmp::AddressType::PUBLIC,
        address);
  using C = lmp::IBluetoothLmpEventCallback;
  Write("callback_event", kCallback, C::TRANSACTION_onEventGenerated, lmp::Timestamp{1000, 2000},
        lmp::AddressType::RANDOM, address, lmp::Direction::RX, lmp::LmpEventId::LL_PHY_UPDATE_IND,
        int32_t{7});
  Write("callback_registered", kCallback, C::TRANSACTION_onRegistered, true);
  // Finish is reached only when every Write succeeded; a failed Write ends in 1, a failed Open in
  // 2.
  return failed ? 1 : writer.Finish();
}
