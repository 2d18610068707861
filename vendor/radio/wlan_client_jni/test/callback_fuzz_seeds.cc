// Seeds of wlan_jni_callback_fuzz: the arguments of each service callback,
// written as the proxy writes them, after the selector byte (bit 7: the
// indication object).
//   wlan_jni_callback_fuzz_seeds vendor/radio/wlan_client_jni/test/callback_corpus
#include <aidl/vendor/ovt/hardware/iwlan/IIWlanIndication.h>
#include <aidl/vendor/ovt/hardware/iwlan/IIWlanResponse.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

namespace iwlan = ::aidl::vendor::ovt::hardware::iwlan;
namespace data = ::aidl::android::hardware::radio::data;

// Builds one fuzz input per sample callback: a selector byte followed by the marshalled arguments.
// The main function opens the writer before the first Write, and each Write encodes one call and
// adds it under its name. An encoding error sets the shared flag and skips that seed, while the
// later ones are still tried; the flag then makes the program return 1 without calling Finish.
vek::fuzz::SeedWriter writer;
bool failed = false;

template <typename... Args>
void Write(const std::string& name, bool indication, transaction_code_t code, const Args&... args) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // The fold below writes the arguments from left to right and, after the first failure, writes no
  // more and keeps that status.
  binder_status_t status = STATUS_OK;
  ((status = status == STATUS_OK ? ndk::AParcel_writeData(parcel.get(), args) : status), ...);
  size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
  vek::fuzz::Seed seed(1 + size);
  // The fuzz target adds the offset back to FIRST_CALL_TRANSACTION. The third method of the
  // indication object, for example, has offset 2 and gives 0x82.
  seed[0] = static_cast<uint8_t>((code - FIRST_CALL_TRANSACTION) | (indication ? 0x80 : 0));
  // A callback without arguments leaves the parcel empty; there is nothing to marshal and the seed
  // is the selector byte alone.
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
  using R = iwlan::IIWlanResponse;
  using I = iwlan::IIWlanIndication;
  data::SetupDataCallResult call;
  call.cid = 1;
  call.ifname = "wlan0";
  call.addresses = {data::LinkAddress{"192.0.2.7/24", 0, -1, -1}};
  call.dnses = {"192.0.2.53"};
  iwlan::IWlanResponseInfo info{0, 5, 0};
  Write("acknowledge_request", false, R::TRANSACTION_acknowledgeRequest, int32_t{5});
  Write("setup_data_call_response", false, R::TRANSACTION_setupDataCallResponse, info, call);
  Write("get_data_call_list_response", false, R::TRANSACTION_getDataCallListResponse, info,
        std::vector<data::SetupDataCallResult>{call, call});
  Write("get_data_registration_state_response", false,
        R::TRANSACTION_getDataRegistrationStateResponse, info,
        iwlan::IWlanDataRegStateResult{1, 0});
  Write("get_all_qualified_networks_response", false,
        R::TRANSACTION_getAllQualifiedNetworksResponse, info,
        std::vector<iwlan::QualifiedNetworks>{iwlan::QualifiedNetworks{17, {5, 3}}});
  Write("data_call_list_changed", true, I::TRANSACTION_dataCallListChanged, int32_t{1},
        std::vector<data::SetupDataCallResult>{call});
  Write("unthrottle_apn", true, I::TRANSACTION_unthrottleApn, int32_t{1}, data::DataProfileInfo{});
  Write("modem_support_not_present", true, I::TRANSACTION_modemSupportNotPresent);
  return failed ? 1 : writer.Finish();
}
