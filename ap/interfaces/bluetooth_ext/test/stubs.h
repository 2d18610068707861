/*
 * Provides an in-process binder for each interface of the Bluetooth extension package. The classes
 * derive from the server stubs and answer ok without looking at their arguments, so a transaction
 * exercises the unpacking of its parcel and no behaviour behind it. Stubs() builds the objects at
 * first use and returns their binders in a fixed order, which the fuzz target indexes with an
 * input byte and the seed writer mirrors in its Stub enum. The stubs keep no state, so one input
 * can't affect the next through them.
 */
#pragma once

// Stubs of every interface of the package that accept every call: the far
// end of the transaction fuzz target and its seeds. Interface k of kStubs
// is the k-th of Stubs().

#include <aidl/vendor/norvale/bluetooth_ext/BnBTChannelAvoidance.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothCcc.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothCccCallback.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothEwp.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothExt.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothFinder.h>
#include <aidl/vendor/norvale/bluetooth_ext/BnBluetoothSar.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace bluetooth_ext_fuzz {

namespace ext = ::aidl::vendor::norvale::bluetooth_ext;
using Bytes = std::vector<uint8_t>;
using Callback = std::shared_ptr<ext::IBluetoothCccCallback>;

inline ndk::ScopedAStatus Ok() { return ndk::ScopedAStatus::ok(); }

// The parameters are unnamed because they are ignored; the base stub has already read them from
// the parcel when a method runs. With override, a changed interface signature fails to compile
// here.
class Ccc : public ext::BnBluetoothCcc {
 public:
  ndk::ScopedAStatus registerForLmpEvents(const Callback&, const Bytes&,
                                          const std::vector<ext::LmpEventId>&) override {
    return Ok();
  }
  ndk::ScopedAStatus unregisterLmpEvents(const Bytes&) override { return Ok(); }
  ndk::ScopedAStatus startPresenceReport(const Callback&, const Bytes&, int8_t, int8_t,
                                         bool) override {
    return Ok();
  }
  ndk::ScopedAStatus stopPresenceReport(const Bytes&, int8_t) override { return Ok(); }
  ndk::ScopedAStatus startConfidenceReport(const Callback&, int32_t,
                                           const ext::ConfidenceReportConfiguration&) override {
    return Ok();
  }
  ndk::ScopedAStatus stopConfidenceReport(int32_t) override { return Ok(); }
  ndk::ScopedAStatus registerForLmpEventsWithType(const Callback&, const Bytes&, int8_t,
                                                  const std::vector<ext::LmpEventId>&) override {
    return Ok();
  }
  ndk::ScopedAStatus unregisterLmpEventsWithType(const Bytes&, int8_t) override { return Ok(); }
};

// Callbacks are incoming transactions too, for the process that registered them, so their parsing
// is exercised like that of the other interfaces.
class CccCallback : public ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ext::Timestamp&, const Bytes&, ext::Direction,
                                      ext::LmpEventId, int32_t) override {
    return Ok();
  }
  ndk::ScopedAStatus onRegistered(bool) override { return Ok(); }
  ndk::ScopedAStatus onPresenceReportGenerated(const Bytes&, int8_t, ext::PresenceReport) override {
    return Ok();
  }
  ndk::ScopedAStatus onConfidenceReportGenerated(int32_t, ext::ConfidenceLevel) override {
    return Ok();
  }
};

class ChannelAvoidance : public ext::BnBTChannelAvoidance {
 public:
  ndk::ScopedAStatus setBluetoothChannelStatus(const Bytes&) override { return Ok(); }
};

class Sar : public ext::BnBluetoothSar {
 public:
  ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t) override { return Ok(); }
  ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t, int8_t, int8_t) override {
    return Ok();
  }
  // The three arrays are taken at any length, empty ones included; no relation between their sizes
  // is checked here.
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(const Bytes&, const Bytes&,
                                                     const Bytes&) override {
    return Ok();
  }
  ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(const Bytes&, const Bytes&,
                                                           const Bytes&) override {
    return Ok();
  }
  ndk::ScopedAStatus setBluetoothAreaCode(int32_t) override { return Ok(); }
};

class Ext : public ext::BnBluetoothExt {
 public:
  // The one stub method with an output. It is set before ok is returned, because a successful
  // reply carries the value back to the caller.
  ndk::ScopedAStatus setBluetoothCmdPacket(int32_t, const Bytes&, bool* result) override {
    *result = true;
    return Ok();
  }
};

class Ewp : public ext::BnBluetoothEwp {
 public:
  ndk::ScopedAStatus enableEwp(int32_t) override { return Ok(); }
  ndk::ScopedAStatus disableEwp() override { return Ok(); }
};

class Finder : public ext::BnBluetoothFinder {
 public:
  ndk::ScopedAStatus setPoweredOffMode(bool) override { return Ok(); }
  ndk::ScopedAStatus sendPrecomputedKeys(const Bytes&) override { return Ok(); }
};

// Also the divisor that turns an input byte into an index: byte 9 gives 9 % 7 = 2, the
// ChannelAvoidance stub. A count above the number of binders listed below would leave null ones at
// the end; a smaller count would not compile.
inline constexpr size_t kStubs = 7;

// The binders of the seven stubs, made once.
inline const std::array<ndk::SpAIBinder, kStubs>& Stubs() {
  // The array is never deleted, so no destructor takes the binders away at exit. Each make returns
  // a temporary, and the stored binder is what keeps its stub alive afterwards. Changing the order
  // changes which interface an existing corpus file reaches, and the Stub enum has to change with
  // it.
  static const auto* stubs = new std::array<ndk::SpAIBinder, kStubs>{
      ndk::SharedRefBase::make<Ccc>()->asBinder(),
      ndk::SharedRefBase::make<CccCallback>()->asBinder(),
      ndk::SharedRefBase::make<ChannelAvoidance>()->asBinder(),
      ndk::SharedRefBase::make<Sar>()->asBinder(),
      ndk::SharedRefBase::make<Ext>()->asBinder(),
      ndk::SharedRefBase::make<Ewp>()->asBinder(),
      ndk::SharedRefBase::make<Finder>()->asBinder()};
  return *stubs;
}

}  // namespace bluetooth_ext_fuzz
