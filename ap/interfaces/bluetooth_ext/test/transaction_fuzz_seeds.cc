// Seeds of bluetooth_ext_transaction_fuzz: the arguments of each method,
// written as the proxy writes them, after the interface and method bytes.
//   bluetooth_ext_transaction_fuzz_seeds ap/interfaces/bluetooth_ext/test/transaction_corpus
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <string>

#include "fuzz_testing/seed_writer.h"
#include "stubs.h"

namespace {

using namespace bluetooth_ext_fuzz;  // NOLINT: the stub names

vek::fuzz::SeedWriter writer;
// Set by Write and never cleared, so one bad seed makes the whole run fail at the end of main.
bool failed = false;

// The values are indices into Stubs(): kSar is 3, the fourth binder there. They become the first
// byte of a seed.
enum Stub : uint8_t { kCcc, kCccCallback, kChannelAvoidance, kSar, kExt, kEwp, kFinder };

// Writes the arguments to a fresh parcel and copies its bytes behind the two selector bytes. No
// interface token goes in, since the fuzz target gets one from AIBinder_prepareTransaction. For
// ewp_enable the single int32_t takes 4 bytes, so the seed has 6 and begins with 5, the value of
// kEwp.
template <typename... Args>
void Write(const std::string& name, Stub stub, transaction_code_t code, const Args&... args) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // The fold below runs left to right and keeps the first error, skipping the arguments after it.
  binder_status_t status = STATUS_OK;
  ((status = status == STATUS_OK ? ndk::AParcel_writeData(parcel.get(), args) : status), ...);
  size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
  vek::fuzz::Seed seed(2 + size);
  seed[0] = stub;
  // Undoes the target's addition of FIRST_CALL_TRANSACTION. This works for offsets 0 to 7; an
  // offset of 8 would select the version code there instead of a ninth method.
  seed[1] = static_cast<uint8_t>(code - FIRST_CALL_TRANSACTION);
  // A method without arguments leaves the parcel empty, so there is nothing to marshal and its
  // seed is just the two selector bytes, the shortest input the target accepts.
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
  // Takes 12 bytes in a parcel: a 4-byte length, the 6 bytes and 2 of padding. The ccc_unregister
  // seed is therefore 14 bytes long.
  const Bytes address = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const std::vector<ext::LmpEventId> ids = {ext::LmpEventId::CONNECT_IND,
                                            ext::LmpEventId::LL_PHY_UPDATE_IND};
  // A parcel that holds a binder is not marshalled: the callbacks go null.
  const std::shared_ptr<ext::IBluetoothCccCallback> callback;
  // The values are matched to fields by position, so a change in the field order of the parcelable
  // has to be followed here.
  ext::ConfidenceReportConfiguration configuration{10, -12, 2, 2, 6, 6, 8, 3, 1};
  ext::Timestamp timestamp{1000, 2000};
  using C = ext::IBluetoothCcc;
  Write("ccc_register", kCcc, C::TRANSACTION_registerForLmpEvents, callback, address, ids);
  Write("ccc_unregister", kCcc, C::TRANSACTION_unregisterLmpEvents, address);
  // The argument types are spelled out because Write picks the parcel writer from the deduced
  // type; a bare -60 would be written as an int and not as the method's byte.
  Write("ccc_start_presence", kCcc, C::TRANSACTION_startPresenceReport, callback, address,
        int8_t{0}, int8_t{-60}, true);
  Write("ccc_stop_presence", kCcc, C::TRANSACTION_stopPresenceReport, address, int8_t{0});
  Write("ccc_start_confidence", kCcc, C::TRANSACTION_startConfidenceReport, callback, int32_t{0x40},
        configuration);
  Write("ccc_stop_confidence", kCcc, C::TRANSACTION_stopConfidenceReport, int32_t{0x40});
  Write("ccc_register_type", kCcc, C::TRANSACTION_registerForLmpEventsWithType, callback, address,
        int8_t{1}, ids);
  Write("ccc_unregister_type", kCcc, C::TRANSACTION_unregisterLmpEventsWithType, address,
        int8_t{1});
  using B = ext::IBluetoothCccCallback;
  Write("callback_event", kCccCallback, B::TRANSACTION_onEventGenerated, timestamp, address,
        ext::Direction::RX, ext::LmpEventId::CONNECT_IND, int32_t{7});
  Write("callback_registered", kCccCallback, B::TRANSACTION_onRegistered, true);
  Write("callback_presence", kCccCallback, B::TRANSACTION_onPresenceReportGenerated, address,
        int8_t{0}, ext::PresenceReport::PRESENCE);
  Write("callback_confidence", kCccCallback, B::TRANSACTION_onConfidenceReportGenerated,
        int32_t{0x40}, ext::ConfidenceLevel::HIGH);
  Write("channel_map", kChannelAvoidance,
        ext::IBTChannelAvoidance::TRANSACTION_setBluetoothChannelStatus,
        Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  using S = ext::IBluetoothSar;
  Write("sar_cap", kSar, S::TRANSACTION_setBluetoothTxPowerCap, int8_t{40});
  Write("sar_tech", kSar, S::TRANSACTION_setBluetoothTechBasedTxPowerCap, int8_t{40}, int8_t{60},
        int8_t{100});
  Write("sar_mode", kSar, S::TRANSACTION_setBluetoothModeBasedTxPowerCap, Bytes{1, 2, 3},
        Bytes{4, 5, 6}, Bytes{7, 8, 9, 10, 11, 12});
  // Lengths 4, 4 and 8 fill whole words, while the 3, 3 and 6 of the seed before need padding.
  // Both come to 28 bytes of arguments.
  Write("sar_mode_hr", kSar, S::TRANSACTION_setBluetoothModeBasedTxPowerCapPlusHR,
        Bytes{1, 2, 3, 4}, Bytes{5, 6, 7, 8}, Bytes{9, 10, 11, 12, 13, 14, 15, 16});
  Write("sar_area", kSar, S::TRANSACTION_setBluetoothAreaCode, int32_t{840});
  Write("inject", kExt, ext::IBluetoothExt::TRANSACTION_setBluetoothCmdPacket, int32_t{0xFC4C},
        Bytes{1, 2});
  Write("ewp_enable", kEwp, ext::IBluetoothEwp::TRANSACTION_enableEwp, int32_t{0x1234});
  Write("ewp_disable", kEwp, ext::IBluetoothEwp::TRANSACTION_disableEwp);
  Write("finder_mode", kFinder, ext::IBluetoothFinder::TRANSACTION_setPoweredOffMode, true);
  // The parentheses make 40 bytes of 0xA5; braces would make a vector of just the two bytes 40 and
  // 0xA5.
  Write("finder_keys", kFinder, ext::IBluetoothFinder::TRANSACTION_sendPrecomputedKeys,
        Bytes(40, 0xA5));
  // A failed seed gives exit code 1 without calling Finish; the 2 above is kept for a writer that
  // did not open.
  return failed ? 1 : writer.Finish();
}
