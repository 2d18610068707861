#pragma once

// The test client of the radio modem interface: records every response and
// indication as one line of text.

#include <aidl/android/hardware/radio/modem/BnRadioModemIndication.h>
#include <aidl/android/hardware/radio/modem/BnRadioModemResponse.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace modem_test {

namespace modem = aidl::android::hardware::radio::modem;
namespace radio = aidl::android::hardware::radio;

// What the client heard, one line per call.
class Recorder {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= count; });
    return lines_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

std::string Text(const radio::RadioResponseInfo& info) {
  return "serial=" + std::to_string(info.serial) +
         " error=" + std::to_string(static_cast<int>(info.error));
}

class Response : public modem::BnRadioModemResponse {
 public:
  explicit Response(Recorder& r) : r_(r) {}
  using S = ndk::ScopedAStatus;
  using I = radio::RadioResponseInfo;
  S acknowledgeRequest(int32_t) override { return S::ok(); }
  S enableModemResponse(const I& i) override { return Add("enableModem", i); }
  S getBasebandVersionResponse(const I& i, const std::string& v) override {
    return Add("getBasebandVersion", i, v);
  }
  S getDeviceIdentityResponse(const I& i, const std::string& imei, const std::string&,
                              const std::string&, const std::string&) override {
    return Add("getDeviceIdentity", i, imei);
  }
  S getHardwareConfigResponse(const I& i, const std::vector<modem::HardwareConfig>& c) override {
    return Add("getHardwareConfig", i, std::to_string(c.size()));
  }
  S getModemActivityInfoResponse(const I& i, const modem::ActivityStatsInfo& a) override {
    return Add("getModemActivityInfo", i, std::to_string(a.sleepModeTimeMs));
  }
  S getModemStackStatusResponse(const I& i, bool on) override {
    return Add("getModemStackStatus", i, on ? "true" : "false");
  }
  S getRadioCapabilityResponse(const I& i, const modem::RadioCapability& rc) override {
    return Add("getRadioCapability", i, rc.logicalModemUuid);
  }
  S nvReadItemResponse(const I& i, const std::string&) override { return Add("nvReadItem", i); }
  S nvResetConfigResponse(const I& i) override { return Add("nvResetConfig", i); }
  S nvWriteCdmaPrlResponse(const I& i) override { return Add("nvWriteCdmaPrl", i); }
  S nvWriteItemResponse(const I& i) override { return Add("nvWriteItem", i); }
  S requestShutdownResponse(const I& i) override { return Add("requestShutdown", i); }
  S sendDeviceStateResponse(const I& i) override { return Add("sendDeviceState", i); }
  S setRadioCapabilityResponse(const I& i, const modem::RadioCapability&) override {
    return Add("setRadioCapability", i);
  }
  S setRadioPowerResponse(const I& i) override { return Add("setRadioPower", i); }
  S getImeiResponse(const I& i, const modem::ImeiInfo& info) override {
    return Add("getImei", i, std::to_string(info.type) + ":" + info.imei);
  }

 private:
  S Add(const std::string& name, const I& i, const std::string& data = "") {
    r_.Add(name + " " + Text(i) + (data.empty() ? "" : " " + data));
    return S::ok();
  }
  Recorder& r_;
};

class Indication : public modem::BnRadioModemIndication {
 public:
  explicit Indication(Recorder& r) : r_(r) {}
  using S = ndk::ScopedAStatus;
  using T = radio::RadioIndicationType;
  S hardwareConfigChanged(T, const std::vector<modem::HardwareConfig>&) override {
    return Add("hardwareConfigChanged");
  }
  S modemReset(T t, const std::string& reason) override { return Add("modemReset", t, reason); }
  S radioCapabilityIndication(T t, const modem::RadioCapability& rc) override {
    return Add("radioCapabilityIndication", t, rc.logicalModemUuid);
  }
  S radioStateChanged(T t, modem::RadioState s) override {
    return Add("radioStateChanged", t, std::to_string(static_cast<int>(s)));
  }
  S rilConnected(T t) override { return Add("rilConnected", t); }
  S onImeiMappingChanged(T t, const modem::ImeiInfo& info) override {
    return Add("onImeiMappingChanged", t, info.imei);
  }

 private:
  S Add(const std::string& name, T t = T::UNSOLICITED, const std::string& data = "") {
    r_.Add(name + " type=" + std::to_string(static_cast<int>(t)) +
           (data.empty() ? "" : " " + data));
    return S::ok();
  }
  Recorder& r_;
};

}  // namespace modem_test
