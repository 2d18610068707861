// Seeds of modem_aidl_request_fuzz: the arguments of each request, written
// as the proxy writes them, after the selector byte of its code.
//   modem_aidl_request_fuzz_seeds vendor/radio/modem_aidl/test/request_corpus
#include <aidl/android/hardware/radio/modem/IRadioModem.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

namespace modem = ::aidl::android::hardware::radio::modem;

vek::fuzz::SeedWriter writer;
bool failed = false;

// Writes the arguments in order; after the first failure the fold keeps that status and skips the
// rest. The interface token is left out because the fuzz target's AIBinder_prepareTransaction adds
// it.
template <typename... Args>
void Write(const std::string& name, transaction_code_t code, const Args&... args) {
  ndk::ScopedAParcel parcel(AParcel_create());
  binder_status_t status = STATUS_OK;
  ((status = status == STATUS_OK ? ndk::AParcel_writeData(parcel.get(), args) : status), ...);
  // Zero for a request without arguments, such as response_acknowledgement; its seed is then the
  // selector byte alone and marshalling is skipped.
  size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
  vek::fuzz::Seed seed(1 + size);
  // Inverse of the target's mapping, valid for codes 1 to 18: code 6 is stored as 5.
  seed[0] = static_cast<uint8_t>(code - FIRST_CALL_TRANSACTION);
  if (status != STATUS_OK ||
      (size != 0 && AParcel_marshal(parcel.get(), seed.data() + 1, 0, size) != STATUS_OK)) {
    failed = true;
    return;
  }
  writer.Add(name, seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (!writer.Open(argc, argv)) return 2;
  using I = modem::IRadioModem;
  modem::RadioCapability rc{1, 2, 0x4000, "modem0", 0};
  // The int32_t and the bool take four parcel bytes each, so this seed is nine bytes long with its
  // selector.
  Write("enable_modem", I::TRANSACTION_enableModem, int32_t{1}, true);
  Write("get_baseband_version", I::TRANSACTION_getBasebandVersion, int32_t{2});
  Write("get_hardware_config", I::TRANSACTION_getHardwareConfig, int32_t{3});
  Write("get_imei", I::TRANSACTION_getImei, int32_t{4});
  Write("nv_write_item", I::TRANSACTION_nvWriteItem, int32_t{5}, modem::NvWriteItem{7, "value"});
  Write("nv_write_cdma_prl", I::TRANSACTION_nvWriteCdmaPrl, int32_t{6},
        std::vector<uint8_t>{1, 2, 3});
  Write("send_device_state", I::TRANSACTION_sendDeviceState, int32_t{7},
        modem::DeviceStateType::CHARGING_STATE, true);
  Write("set_radio_capability", I::TRANSACTION_setRadioCapability, int32_t{8}, rc);
  Write("set_radio_power", I::TRANSACTION_setRadioPower, int32_t{9}, true, false, true);
  Write("response_acknowledgement", I::TRANSACTION_responseAcknowledgement);
  // AParcel_marshal refuses parcels holding live binder objects, so both interfaces are passed as
  // null.
  Write("set_response_functions_null", I::TRANSACTION_setResponseFunctions,
        std::shared_ptr<modem::IRadioModemResponse>(),
        std::shared_ptr<modem::IRadioModemIndication>());
  // One failed seed makes the whole run return 1, and Finish is then not called.
  return failed ? 1 : writer.Finish();
}
