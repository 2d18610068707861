// The platform interfaces of the stand-ins (statistics, network daemon,
// health HAL) as their peers were built with them: every proxy's request
// (transaction code, flags and bytes), every stub's reply, the version and
// hash a proxy reads and the stability a stub's binder carries, compared
// with the bytes recorded from the interface code those peers used.

#include <aidl/android/frameworks/stats/BnStats.h>
#include <aidl/android/frameworks/stats/BpStats.h>
#include <aidl/android/hardware/health/IHealth.h>
#include <aidl/android/system/net/netd/INetd.h>
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <binder_ndk/testing.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace stats = ::aidl::android::frameworks::stats;
namespace health = ::aidl::android::hardware::health;
namespace netd = ::aidl::android::system::net::netd;

// The 32-bit words of a parcel from its start, in hex ("0000002a ...").
std::string Words(const AParcel* parcel) {
  int32_t end = AParcel_getDataSize(parcel);
  // The position is put back at the end, so that dumping a parcel doesn't disturb whoever reads it
  // next.
  int32_t saved = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, 0);
  std::string out;
  int32_t word = 0;
  // The read status ends the loop as well, so a failed read can't make it spin.
  while (AParcel_getDataPosition(parcel) < end && AParcel_readInt32(parcel, &word) == STATUS_OK) {
    // Room for a blank, eight hex digits and the terminating zero.
    char text[10];
    std::snprintf(text, sizeof(text), "%s%08x", out.empty() ? "" : " ",
                  static_cast<uint32_t>(word));
    out += text;
  }
  AParcel_setDataPosition(parcel, saved);
  return out;
}

// A binder of an interface's descriptor that records every request and
// answers with a reply the test gives (a status header and its values).
class Recorder {
 public:
  // The binder and the observer both keep this object's address, so a Recorder must stay where it
  // was built and outlive the calls made to it.
  explicit Recorder(const char* descriptor) {
    clazz_ = AIBinder_Class_define(
        descriptor, [](void* args) { return args; }, [](void*) {},
        [](AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
          auto* self = static_cast<Recorder*>(AIBinder_getUserData(binder));
          self->codes.push_back(code);
          self->requests.push_back(Words(in));
          // With no reply set the call succeeds and the reply parcel stays empty, which is enough
          // for a one-way call.
          return self->reply ? self->reply(out) : STATUS_OK;
        });
    binder = ndk::SpAIBinder(AIBinder_new(clazz_, this));
    // The transaction callback above isn't given the flags, so they are collected through this
    // observer.
    vek::binder_ndk::SetTransactionObserver(
        [this](AIBinder* target, transaction_code_t, binder_flags_t sent) {
          // Transactions to other binders must not be counted, or flags and codes would no longer
          // pair up.
          if (target == binder.get()) flags.push_back(sent);
        });
  }
  // The observer captures this, so it must not stay installed after the object is gone.
  ~Recorder() { vek::binder_ndk::SetTransactionObserver(nullptr); }

  // "<code> <flags>: <request words>" of the last request.
  std::string Last() const {
    // Unequal counts mean that a request lacks its flags; "none" then fails the comparison instead
    // of pairing the wrong entries.
    if (codes.empty() || flags.size() != codes.size()) return "none";
    char head[32];
    std::snprintf(head, sizeof(head), "%u %x: ", codes.back(), flags.back());
    return head + requests.back();
  }

  ndk::SpAIBinder binder;
  std::vector<transaction_code_t> codes;
  std::vector<binder_flags_t> flags;
  std::vector<std::string> requests;
  // A plain function pointer, so a lambda assigned here can't capture anything.
  binder_status_t (*reply)(AParcel* out) = nullptr;

 private:
  AIBinder_Class* clazz_ = nullptr;
};

binder_status_t ReplyOk(AParcel* out) {
  // A proxy reads the status first and the out values after it, so each reply has to start with
  // this header.
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  return AParcel_writeStatusHeader(out, ok.get());
}

// "<status>: <reply words>" of a request of 'code' to a stub's binder,
// made by 'write' after the interface token.
template <typename Write>
std::string Serve(const ndk::SpAIBinder& stub, transaction_code_t code, Write write) {
  AParcel* in = nullptr;
  // Prepares a request that already starts with the interface token, so 'write' adds just the
  // arguments.
  if (AIBinder_prepareTransaction(stub.get(), &in) != STATUS_OK) return "no transaction";
  write(in);
  ndk::ScopedAParcel reply;
  // Takes over the request parcel whatever the outcome, so it isn't freed here.
  binder_status_t status = AIBinder_transact(stub.get(), code, &in, reply.getR(), 0);
  // This status says whether the transaction got through; an error returned by the method itself
  // shows up in the reply words.
  return std::to_string(status) + ": " + (reply.get() ? Words(reply.get()) : "");
}

// The stability word a binder carries in a parcel.
int32_t Stability(const ndk::SpAIBinder& binder) {
  ndk::ScopedAParcel parcel(AParcel_create());
  if (AParcel_writeStrongBinder(parcel.get(), binder.get()) != STATUS_OK) return -1;
  // Skips the first word, the object's kind, to reach the stability behind it.
  AParcel_setDataPosition(parcel.get(), 4);
  int32_t stability = -1;
  AParcel_readInt32(parcel.get(), &stability);
  return stability;
}

// ---- statistics ----

stats::VendorAtom SampleAtom() {
  stats::VendorAtom atom;
  atom.reverseDomainName = "com.norvale.zandrel";
  atom.atomId = 100206;
  using Tag = stats::VendorAtomValue::Tag;
  atom.values.push_back(stats::VendorAtomValue::make<Tag::intValue>(-3));
  // Both halves are non-zero and differ, so swapped words would show in the comparison.
  atom.values.push_back(stats::VendorAtomValue::make<Tag::longValue>(int64_t{0x123456789a}));
  atom.values.push_back(stats::VendorAtomValue::make<Tag::floatValue>(0.5f));
  atom.values.push_back(stats::VendorAtomValue::make<Tag::stringValue>("a b"));
  atom.values.push_back(stats::VendorAtomValue::make<Tag::boolValue>(true));
  return atom;
}

class Stats : public stats::BnStats {
 public:
  // Keeps a copy, so the test can compare the atom after the call has ended.
  ndk::ScopedAStatus reportVendorAtom(const stats::VendorAtom& atom) override {
    atoms.push_back(atom);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<stats::VendorAtom> atoms;
};

TEST(PlatformInterfacesWire, Statistics) {
  EXPECT_STREQ(stats::IStats::descriptor, "android.frameworks.stats.IStats");
  EXPECT_EQ(stats::IStats::version, 1);
  EXPECT_EQ(stats::IStats::hash, "32bcbfec3f7c693729b3e5bb5170251899e75a6f");

  Recorder recorder(stats::IStats::descriptor);
  // Built directly instead of through IStats::fromBinder, so the calls are certain to go through a
  // proxy.
  auto proxy = ndk::SharedRefBase::make<stats::BpStats>(recorder.binder);
  ASSERT_TRUE(proxy->reportVendorAtom(SampleAtom()).isOk());
  const std::string request = recorder.Last();
  // The flags end in 1 because the call is one-way. After the interface token come a presence mark
  // and the atom's size: 00000080 is 128 bytes, the 32 words from the size itself to the end. Then
  // follow the 19 characters of the name (00000013), the id 100206 (0001876e) and the value count
  // 5. Each value has a presence mark, its tag and its data: -3 is fffffffd, 0.5 is 3f000000, and
  // the long has its low word 3456789a before 00000012.
  EXPECT_EQ(request,
            "1 10000001: 00000000 ffffffff 56454b42 0000001f 006e0061 00720064 0069006f "
            "002e0064 00720066 006d0061 00770065 0072006f 0073006b 0073002e 00610074 00730074 "
            "0049002e 00740053 00740061 00000073 00000001 00000080 00000013 006f0063 002e006d "
            "006f006e 00760072 006c0061 002e0065 0061007a 0064006e 00650072 0000006c 0001876e "
            "00000005 00000001 00000000 fffffffd 00000001 00000001 3456789a 00000012 00000001 "
            "00000002 3f000000 00000001 00000003 00000003 00200061 00000062 00000001 00000004 "
            "00000001");

  // The stub takes the same bytes and hands the implementation the atom.
  auto stub = ndk::SharedRefBase::make<Stats>();
  // The result isn't looked at, since a one-way call has no answer to compare; the atom kept by
  // the stub is the evidence.
  Serve(stub->asBinder(), stats::IStats::TRANSACTION_reportVendorAtom,
        [](AParcel* in) { ndk::AParcel_writeData(in, SampleAtom()); });
  ASSERT_EQ(stub->atoms.size(), 1u);
  EXPECT_TRUE(stub->atoms[0] == SampleAtom());

  // The proxy now talks to a real stub, so version and hash travel through a transaction on the
  // binder.
  auto client = ndk::SharedRefBase::make<stats::BpStats>(stub->asBinder());
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(client->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(client->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 1);
  EXPECT_EQ(hash, "32bcbfec3f7c693729b3e5bb5170251899e75a6f");
  // createBinder marks the stub with VINTF stability, which is carried as 3f.
  EXPECT_EQ(Stability(stub->asBinder()), 0x3f);
}

// ---- network daemon ----

class Netd : public netd::BnNetd {
 public:
  // The handle needs more than 32 bits and the mark is negative, so a truncated or unsigned
  // transfer would be noticed.
  ndk::ScopedAStatus createNetwork(int64_t* handle, int32_t* mark) override {
    *handle = 0x1122334455;
    *mark = -7;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus destroyNetwork(int64_t handle) override { return Note(handle, ""); }
  ndk::ScopedAStatus addInterfaceToNetwork(int64_t handle, const std::string& iface) override {
    return Note(handle, iface);
  }
  ndk::ScopedAStatus removeInterfaceFromNetwork(int64_t handle, const std::string& iface) override {
    return Note(handle, iface);
  }
  ndk::ScopedAStatus setIpForwardEnable(bool enable) override {
    return Note(enable ? 1 : 0, "forward");
  }
  // Notes the arguments as text and then refuses, so one call shows both that the arguments
  // arrived and how an error is returned.
  ndk::ScopedAStatus Note(int64_t handle, const std::string& text) {
    calls.push_back(std::to_string(handle) + " " + text);
    return ndk::ScopedAStatus::fromServiceSpecificError(5);
  }
  std::vector<std::string> calls;
};

TEST(PlatformInterfacesWire, NetworkDaemon) {
  EXPECT_STREQ(netd::INetd::descriptor, "android.system.net.netd.INetd");
  EXPECT_EQ(netd::INetd::version, 1);
  EXPECT_EQ(netd::INetd::hash, "8f6a0a2c5a4d8e5b6c1f3e2d7a9b0c4d5e6f7a8b");

  Recorder recorder(netd::INetd::descriptor);
  // The out values have to be written in the order of the method's parameters, handle before mark.
  recorder.reply = [](AParcel* out) {
    binder_status_t status = ReplyOk(out);
    if (status == STATUS_OK) status = AParcel_writeInt64(out, 0x1122334455);
    if (status == STATUS_OK) status = AParcel_writeInt32(out, -7);
    return status;
  };
  auto proxy = ndk::SharedRefBase::make<netd::BpNetd>(recorder.binder);
  int64_t handle = 0;
  int32_t mark = 0;
  ASSERT_TRUE(proxy->createNetwork(&handle, &mark).isOk());
  EXPECT_EQ(handle, 0x1122334455);
  EXPECT_EQ(mark, -7);
  // Begins each request to this interface; 0000001d is the 29 characters of the descriptor, which
  // follow two to a word.
  const std::string token =
      "00000000 ffffffff 56454b42 0000001d 006e0061 00720064 0069006f 002e0064 00790073 "
      "00740073 006d0065 006e002e 00740065 006e002e 00740065 002e0064 004e0049 00740065 "
      "00000064";
  // createNetwork has out parameters only, so nothing follows the token. The flags end in 0, as
  // the caller waits for a reply.
  EXPECT_EQ(recorder.Last(), "1 10000000: " + token);
  // The remaining calls return no values, so a bare status is a complete reply.
  recorder.reply = ReplyOk;
  ASSERT_TRUE(proxy->destroyNetwork(0x1122334455).isOk());
  // A 64-bit value crosses low word first: 0x1122334455 becomes 22334455 00000011.
  EXPECT_EQ(recorder.Last(), "2 10000000: " + token + " 22334455 00000011");
  ASSERT_TRUE(proxy->addInterfaceToNetwork(-2, "wlan0").isOk());
  // -2 fills both words with its sign. The string is its length 5 and then 16-bit characters, two
  // to a word: 006c0077 is "wl", and the last word holds "0" and the terminating zero.
  EXPECT_EQ(recorder.Last(),
            "3 10000000: " + token + " fffffffe ffffffff 00000005 006c0077 006e0061 00000030");
  ASSERT_TRUE(proxy->removeInterfaceFromNetwork(3, "rmnet").isOk());
  EXPECT_EQ(recorder.Last(),
            "4 10000000: " + token + " 00000003 00000000 00000005 006d0072 0065006e 00000074");
  ASSERT_TRUE(proxy->setIpForwardEnable(true).isOk());
  EXPECT_EQ(recorder.Last(), "5 10000000: " + token + " 00000001");

  // The stub's replies: the out values after the status; a refusal's
  // service-specific error.
  auto stub = ndk::SharedRefBase::make<Netd>();
  // The leading 0 is the transaction's status and the first word the method's ok; then come the
  // handle and the mark, -7 as fffffff9.
  EXPECT_EQ(Serve(stub->asBinder(), netd::INetd::TRANSACTION_createNetwork, [](AParcel*) {}),
            "0: 00000000 22334455 00000011 fffffff9");
  // The transaction itself succeeds while the method refuses: fffffff8 is -8, EX_SERVICE_SPECIFIC,
  // and the last word is the error 5 given in Note.
  EXPECT_EQ(Serve(stub->asBinder(), netd::INetd::TRANSACTION_addInterfaceToNetwork,
                  [](AParcel* in) {
                    AParcel_writeInt64(in, 9);
                    AParcel_writeString(in, "eth1", 4);
                  }),
            "0: fffffff8 00000000 00000000 00000000 00000005");
  // A request of one bool, which Netd notes as "0 forward".
  EXPECT_EQ(Serve(stub->asBinder(), netd::INetd::TRANSACTION_setIpForwardEnable,
                  [](AParcel* in) { AParcel_writeBool(in, false); }),
            "0: fffffff8 00000000 00000000 00000000 00000005");
  // The refused calls did reach the implementation, in order and with their arguments intact.
  EXPECT_EQ(stub->calls, (std::vector<std::string>{"9 eth1", "0 forward"}));

  auto client = ndk::SharedRefBase::make<netd::BpNetd>(stub->asBinder());
  int32_t version = 0;
  std::string hash;
  ASSERT_TRUE(client->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(client->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 1);
  EXPECT_EQ(hash, "8f6a0a2c5a4d8e5b6c1f3e2d7a9b0c4d5e6f7a8b");
  EXPECT_EQ(Stability(stub->asBinder()), 0x3f);
}

// ---- health HAL ----

class Callback : public health::BnHealthInfoCallback {
 public:
  // Copies the info, because the reference is valid just for the duration of the call.
  ndk::ScopedAStatus healthInfoChanged(const health::HealthInfo& info) override {
    infos.push_back(info);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<health::HealthInfo> infos;
};

class Health : public health::BnHealth {
 public:
  ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<health::IHealthInfoCallback>& callback) override {
    // Sharing ownership keeps the received callback usable after the call returns.
    callbacks.push_back(callback);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<std::shared_ptr<health::IHealthInfoCallback>> callbacks;
};

// Alternates set and unset charger flags, so that a swap of neighbouring fields would be noticed.
health::HealthInfo SampleInfo() {
  health::HealthInfo info;
  info.chargerUsbOnline = true;
  info.chargerDockOnline = true;
  info.batteryStatus = health::BatteryStatus::NOT_CHARGING;
  return info;
}

TEST(PlatformInterfacesWire, Health) {
  EXPECT_STREQ(health::IHealth::descriptor, "android.hardware.health.IHealth");
  EXPECT_STREQ(health::IHealthInfoCallback::descriptor,
               "android.hardware.health.IHealthInfoCallback");
  EXPECT_EQ(health::IHealth::version, 1);
  EXPECT_EQ(health::IHealth::hash, "notfrozen");
  EXPECT_EQ(health::IHealthInfoCallback::version, 1);
  EXPECT_EQ(health::IHealthInfoCallback::hash, "notfrozen");

  Recorder hal(health::IHealth::descriptor);
  hal.reply = ReplyOk;
  auto proxy = ndk::SharedRefBase::make<health::BpHealth>(hal.binder);
  auto callback = ndk::SharedRefBase::make<Callback>();
  ASSERT_TRUE(proxy->registerCallback(callback).isOk());
  // The callback crosses as a binder object: its kind, then its stability
  // (VINTF, 3f; the interface code before marked none, 0, which no peer
  // reads).
  EXPECT_EQ(hal.Last(),
            "1 10000000: 00000000 ffffffff 56454b42 0000001f 006e0061 00720064 0069006f "
            "002e0064 00610068 00640072 00610077 00650072 0068002e 00610065 0074006c 002e0068 "
            "00480049 00610065 0074006c 00000068 00000001 0000003f");

  Recorder sink(health::IHealthInfoCallback::descriptor);
  sink.reply = ReplyOk;
  auto to_client = ndk::SharedRefBase::make<health::BpHealthInfoCallback>(sink.binder);
  ASSERT_TRUE(to_client->healthInfoChanged(SampleInfo()).isOk());
  // After the token and the presence mark comes the size: 00000018 is 24 bytes, the six words from
  // the size itself to the end. The four charger flags follow as one word each, 0 1 0 1, and the
  // battery status last.
  EXPECT_EQ(sink.Last(),
            "1 10000000: 00000000 ffffffff 56454b42 0000002b 006e0061 00720064 0069006f "
            "002e0064 00610068 00640072 00610077 00650072 0068002e 00610065 0074006c 002e0068 "
            "00480049 00610065 0074006c 00490068 0066006e 0043006f 006c0061 0062006c 00630061 "
            "0000006b 00000001 00000018 00000000 00000001 00000000 00000001 00000004");

  // The stubs read what the proxies wrote.
  auto hal_stub = ndk::SharedRefBase::make<Health>();
  auto hal_client = ndk::SharedRefBase::make<health::BpHealth>(hal_stub->asBinder());
  ASSERT_TRUE(hal_client->registerCallback(callback).isOk());
  ASSERT_EQ(hal_stub->callbacks.size(), 1u);
  // Sent within one process, the callback must arrive as the very same object and not as a proxy
  // around it.
  EXPECT_EQ(hal_stub->callbacks[0].get(), callback.get());
  // Wraps the local callback in an explicit proxy, so the info is really written to a parcel and
  // read back.
  auto client_of_callback =
      ndk::SharedRefBase::make<health::BpHealthInfoCallback>(callback->asBinder());
  ASSERT_TRUE(client_of_callback->healthInfoChanged(SampleInfo()).isOk());
  ASSERT_EQ(callback->infos.size(), 1u);
  // The two flags that SampleInfo leaves alone must arrive as false, next to those it sets.
  EXPECT_FALSE(callback->infos[0].chargerAcOnline);
  EXPECT_TRUE(callback->infos[0].chargerUsbOnline);
  EXPECT_FALSE(callback->infos[0].chargerWirelessOnline);
  EXPECT_TRUE(callback->infos[0].chargerDockOnline);
  EXPECT_EQ(callback->infos[0].batteryStatus, health::BatteryStatus::NOT_CHARGING);

  EXPECT_EQ(Stability(hal_stub->asBinder()), 0x3f);
  EXPECT_EQ(Stability(callback->asBinder()), 0x3f);
}

}  // namespace
