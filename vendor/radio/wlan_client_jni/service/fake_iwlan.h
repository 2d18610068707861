/*
 * Answers IWLAN requests within the call itself: a request method first records a line of text,
 * then sends a fixed success answer through the stored response callback, and then returns.
 * setResponseFunctions() has to come first, since a request made before it is recorded but gets no
 * answer. One mutex guards the callbacks and the record, and it is not held while a callback runs.
 */
#pragma once

// A stand-in of the vendor's IWLAN data service for one slot: records each
// request and answers as a service with one WLAN data call would.

#include <aidl/vendor/ovt/hardware/iwlan/BnIWlan.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace iwlan_fake {

namespace iwlan = ::aidl::vendor::ovt::hardware::iwlan;
namespace data = ::aidl::android::hardware::radio::data;

class FakeIWlan : public iwlan::BnIWlan {
 public:
  using S = ndk::ScopedAStatus;

  S setResponseFunctions(const std::shared_ptr<iwlan::IIWlanResponse>& response,
                         const std::shared_ptr<iwlan::IIWlanIndication>& indication) override {
    std::lock_guard lock(mutex_);
    response_ = response;
    indication_ = indication;
    // Pushed directly because mutex_ is already held; Add() would lock it a second time and hang.
    calls_.push_back("setResponseFunctions");
    return S::ok();
  }
  S setupDataCall(int32_t serial, int32_t access_network, const data::DataProfileInfo&, bool,
                  int32_t, const std::vector<data::LinkAddress>& addresses,
                  const std::vector<std::string>& dnses, int32_t, const data::SliceInfo&,
                  bool) override {
    // Serial 7, network 5, one address and no DNS server give "setupDataCall 7 network=5
    // addresses=1 dns=". Of several servers just the first is recorded.
    Add("setupDataCall " + std::to_string(serial) + " network=" + std::to_string(access_network) +
        " addresses=" + std::to_string(addresses.size()) +
        " dns=" + (dnses.empty() ? std::string() : dnses[0]));
    data::SetupDataCallResult result;
    result.cause = 0;
    result.suggestedRetryTime = -1;
    // The call id is fixed, so a second setup reports 1 as well.
    result.cid = 1;
    result.active = 2;
    result.ifname = "wlan0";
    result.dnses = dnses;
    // The caller's serial is echoed so that it can match the answer to its request.
    if (auto r = Response()) r->setupDataCallResponse({0, serial, 0}, result);
    return S::ok();
  }
  S deactivateDataCall(int32_t serial, int32_t cid, int32_t) override {
    Add("deactivateDataCall " + std::to_string(serial) + " " + std::to_string(cid));
    if (auto r = Response()) r->deactivateDataCallResponse({0, serial, 0});
    return S::ok();
  }
  S getDataCallList(int32_t serial) override {
    Add("getDataCallList " + std::to_string(serial));
    // No state is kept between requests: the list is empty even after a setup.
    if (auto r = Response()) r->getDataCallListResponse({0, serial, 0}, {});
    return S::ok();
  }
  S getDataRegistrationState(int32_t serial) override {
    Add("getDataRegistrationState " + std::to_string(serial));
    if (auto r = Response()) r->getDataRegistrationStateResponse({0, serial, 0}, {1, 0});
    return S::ok();
  }
  S getAllQualifiedNetworks(int32_t serial) override {
    Add("getAllQualifiedNetworks " + std::to_string(serial));
    if (auto r = Response()) r->getAllQualifiedNetworksResponse({0, serial, 0}, {});
    return S::ok();
  }
  S responseAcknowledgement() override {
    Add("responseAcknowledgement");
    return S::ok();
  }

  // Returns a copy, so the callback object stays alive during the answer even if
  // setResponseFunctions() replaces it meanwhile.
  std::shared_ptr<iwlan::IIWlanResponse> Response() {
    std::lock_guard lock(mutex_);
    return response_;
  }
  std::shared_ptr<iwlan::IIWlanIndication> Indication() {
    std::lock_guard lock(mutex_);
    return indication_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::shared_ptr<iwlan::IIWlanResponse> response_;
  std::shared_ptr<iwlan::IIWlanIndication> indication_;
  std::vector<std::string> calls_;
};

}  // namespace iwlan_fake
