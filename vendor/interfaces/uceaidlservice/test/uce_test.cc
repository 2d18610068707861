// The capability-exchange interface library: record layouts, the stubs'
// answers to raw transactions and the proxies' codes and flags.

#include <aidl/vendor/ovt/ims/uceaidlservice/BnOptionsListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnOptionsService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnPresenceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnPresenceService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnUceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnUceService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BpOptionsListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BpOptionsService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BpPresenceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BpPresenceService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BpUceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BpUceService.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcel_words.h"

namespace {

namespace uce = aidl::vendor::ovt::ims::uceaidlservice;
using vendor_aidl_test::BodyWords;
using vendor_aidl_test::FromWords;
using vendor_aidl_test::Join;
using vendor_aidl_test::ReadBody;
using vendor_aidl_test::Transact;
using vendor_aidl_test::TransactionLog;

// One value serves the whole package: the tests expect it from the service and from the listeners
// alike. It has to change together with the hash built into the interface library.
constexpr const char* kHash = "5f3a2c9e7b41d08a6e93c15b2f7d4a8e0c6b9f21";

// A service that records what reaches it.
class Service : public uce::BnUceService {
 public:
  // Each method that fills a UceStatus answers with its own number, 7 here and 1 or 2 from the
  // create methods, so a test can tell which one ran.
  ndk::ScopedAStatus addUceListener(const std::shared_ptr<uce::IUceListener>& listener,
                                    uce::UceStatus* result) override {
    listener_null = listener == nullptr;
    result->status = 7;
    result->description = "added";
    return ndk::ScopedAStatus::ok();
  }
  // Stores both the handle and the text, so a test can check that arguments keep their order
  // through the parcel. The description is not set and stays as the caller of this method passed
  // it.
  ndk::ScopedAStatus createOptionsService(const std::shared_ptr<uce::IOptionsListener>& listener,
                                          int64_t client, const std::string& icc,
                                          uce::UceStatus* result) override {
    listener_null = listener == nullptr;
    last_handle = client;
    last_text = icc;
    result->status = 1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus createPresenceService(const std::shared_ptr<uce::IPresenceListener>& listener,
                                           int64_t client, const std::string& icc,
                                           uce::UceStatus* result) override {
    listener_null = listener == nullptr;
    last_handle = client;
    last_text = icc;
    result->status = 2;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus destroyOptionsService(int64_t handle) override {
    last_handle = handle;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus destroyPresenceService(int64_t handle) override {
    last_handle = handle;
    return ndk::ScopedAStatus::ok();
  }
  // Reports success with a null service and records nothing, so last_handle still shows the
  // previous create or destroy call.
  ndk::ScopedAStatus getOptionsService(int64_t,
                                       std::shared_ptr<uce::IOptionsService>* result) override {
    *result = nullptr;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getPresenceService(int64_t,
                                        std::shared_ptr<uce::IPresenceService>* result) override {
    *result = nullptr;
    return ndk::ScopedAStatus::ok();
  }
  // These fields show the latest call only. Each method that takes a listener rewrites
  // listener_null, while last_text changes in the two create methods alone, so a test has to check
  // them before its next call.
  bool listener_null = false;
  int64_t last_handle = 0;
  std::string last_text;
};

// Accepts every call, but keeps only the response given to sipResponseReceived, which is what the
// proxy test reads back.
class OptionsListener : public uce::BnOptionsListener {
 public:
  ndk::ScopedAStatus cmdStatus(const uce::OptionsCmdStatus&) override { return ok(); }
  ndk::ScopedAStatus incomingOptions(const std::string&, const uce::OptionsCapabilityInfo&,
                                     char16_t) override {
    return ok();
  }
  ndk::ScopedAStatus onOptionsCreated(int64_t) override { return ok(); }
  ndk::ScopedAStatus serviceAvailable(uce::UceStatusCode) override { return ok(); }
  ndk::ScopedAStatus serviceUnAvailable(uce::UceStatusCode) override { return ok(); }
  ndk::ScopedAStatus sipResponseReceived(const std::string&, const uce::OptionsSipResponse& r,
                                         const uce::OptionsCapabilityInfo&) override {
    response = r;
    return ok();
  }
  static ndk::ScopedAStatus ok() { return ndk::ScopedAStatus::ok(); }
  uce::OptionsSipResponse response;
};

class UceListener : public uce::BnUceListener {
 public:
  ndk::ScopedAStatus onStatusChange(const uce::UceStatus&, const std::string&) override {
    return ndk::ScopedAStatus::ok();
  }
};

// A boolean takes a full 32-bit word in a parcel, so n zero words stand for n false fields.
std::vector<int32_t> Zeros(size_t n) { return std::vector<int32_t>(n, 0); }

// Pins the exact words of a default record. The leading size counts itself in bytes: 4 + 29 * 4
// for the booleans + 2 * 4 for the two array lengths + 8 for the long = 136.
TEST(UceRecordTest, DefaultCapabilityInfoIsTwentyNineFalsesTwoEmptyArraysAndAZeroLong) {
  uce::CapabilityInfo info;
  std::vector<int32_t> words = BodyWords(info);
  EXPECT_EQ(words, Join({{136}, Zeros(29), {0, 0}, {0, 0}}));
  // The target starts with values that differ from the defaults, so the comparison passes only if
  // reading overwrites them.
  uce::CapabilityInfo back;
  back.imSupported = true;
  back.capTimestamp = 9;
  ASSERT_EQ(ReadBody(words, &back), STATUS_OK);
  EXPECT_EQ(back, info);
}

// A sender with a shorter record stays readable: once the stated size is used up, the fields after
// it keep their defaults. The first and last booleans are set to show that all 29 positions line
// up.
TEST(UceRecordTest, CapabilityInfoCutAfterTheBooleansReadsWithEmptyArrays) {
  std::vector<int32_t> booleans = Zeros(29);
  booleans[0] = 1;
  booleans[28] = 1;
  uce::CapabilityInfo info;
  int32_t consumed = 0;
  // The frame is 4 + 29 * 4 = 120 bytes, which is also where the reader has to stop.
  ASSERT_EQ(ReadBody(Join({{4 + 29 * 4}, booleans}), &info, &consumed), STATUS_OK);
  EXPECT_TRUE(info.imSupported);
  EXPECT_TRUE(info.mmtelCallComposerSupported);
  EXPECT_FALSE(info.ftSupported);
  EXPECT_TRUE(info.extensions.empty());
  EXPECT_TRUE(info.featureDescs.empty());
  EXPECT_EQ(info.capTimestamp, 0);
  EXPECT_EQ(consumed, 120);
}

// The words carry no type name, so a record written as one type can be read as the other when the
// fields match in type and order. Only the descriptors tell the two apart.
TEST(UceRecordTest, SipResponsesShareOneWireForm) {
  uce::OptionsSipResponse options;
  options.cmdId = 3;
  options.requestId = 4;
  options.sipResponseCode = 200;
  options.retryAfter = 30;
  options.reasonPhrase = "OK";
  options.reasonHeader = "hdr";
  std::vector<int32_t> words = BodyWords(options);
  uce::PresSipResponse presence;
  ASSERT_EQ(ReadBody(words, &presence), STATUS_OK);
  EXPECT_EQ(presence.cmdId, 3);
  EXPECT_EQ(presence.requestId, 4);
  EXPECT_EQ(presence.sipResponseCode, 200);
  EXPECT_EQ(presence.retryAfter, 30);
  EXPECT_EQ(presence.reasonPhrase, "OK");
  EXPECT_EQ(presence.reasonHeader, "hdr");
  // Writing the copy again covers the opposite direction: identical words mean that neither type
  // adds or reorders a field.
  EXPECT_EQ(BodyWords(presence), words);
  EXPECT_STRNE(uce::OptionsSipResponse::descriptor, uce::PresSipResponse::descriptor);
  EXPECT_STREQ(uce::PresSipResponse::descriptor, "vendor.ovt.ims.uceaidlservice.PresSipResponse");
}

// The framing rules on records of this package: UceStatus (int, String)
// alone and OptionsCmdStatus (int, int, long, OptionsCapabilityInfo) around
// a nested frame.
TEST(UceRecordTest, FramingTable) {
  // Three words: the length 2, then two UTF-16 units and a terminator padded to 8 bytes.
  const std::vector<int32_t> ab = vendor_aidl_test::StringWords(u"ab");
  // The nested flag picks the record type to read: OptionsCmdStatus when true, UceStatus when
  // false.
  struct Case {
    const char* name;
    bool nested;
    std::vector<int32_t> words;
    binder_status_t status;
  };
  // A size below 4 cannot even cover the size word itself. In the overflow row the inner frame
  // starts 24 bytes into the outer one, so adding 0x7fffffff to its start passes the int32 limit.
  // The row with 28 is 4 + 4 + 12 for the size, the status and the string, plus 8 for two unknown
  // words. In the last row the final 0 marks the nested record as absent, which a field that is
  // not nullable refuses.
  const std::vector<Case> cases = {
      {"size 3", false, {3, 5, 0}, STATUS_BAD_VALUE},
      {"size -1", false, {-1, 5, 0}, STATUS_BAD_VALUE},
      {"nested end overflows", true, {40, 1, 2, 0, 0, 1, 0x7fffffff, 0, 0}, STATUS_BAD_VALUE},
      {"trailing fields skipped", false, Join({{28, 5}, ab, {77, 88}}), STATUS_OK},
      {"short body", false, {8, 5}, STATUS_OK},
      {"null nested record", true, {24, 1, 2, 0, 0, 0}, STATUS_UNEXPECTED_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t consumed = 0;
    if (c.nested) {
      uce::OptionsCmdStatus status;
      EXPECT_EQ(ReadBody(c.words, &status, &consumed), c.status);
      continue;
    }
    uce::UceStatus status;
    EXPECT_EQ(ReadBody(c.words, &status, &consumed), c.status);
    // After an error the record may be partly filled, so its fields are looked at only on success.
    if (c.status == STATUS_OK) {
      EXPECT_EQ(status.status, 5);
      // Size 8 ends right after the status, which leaves the description at its default; the
      // larger frame holds the string.
      EXPECT_EQ(status.description, c.words[0] > 8 ? "ab" : "");
      // The reader moves to the end of the frame and not merely past the last field it knows: 28
      // bytes are consumed, including the words 77 and 88.
      EXPECT_EQ(consumed, c.words[0]);
    }
  }
}

// Codes count from 1 in declaration order, so 4 and 5 are the two destroy methods. They return
// nothing, so no word may follow the status in the reply.
TEST(UceInterfaceTest, DestroyRepliesCarryOnlyTheStatus) {
  auto service = ndk::SharedRefBase::make<Service>();
  ndk::SpAIBinder binder = service->asBinder();
  for (transaction_code_t code : {4u, 5u}) {
    // A 64-bit handle takes two words with the low one first, so {42, 0} is 42.
    auto reply = Transact(binder, code, {42, 0});
    ASSERT_EQ(reply.transact, STATUS_OK);
    EXPECT_EQ(reply.Status(), STATUS_OK);
    EXPECT_TRUE(reply.Values().empty());
    EXPECT_EQ(service->last_handle, 42);
  }
}

TEST(UceInterfaceTest, NullListenerReachesTheImplementationEmpty) {
  auto service = ndk::SharedRefBase::make<Service>();
  // The proxy is built directly on the local binder. IUceService::fromBinder would return the
  // service object itself, and the call would skip the parcel that this test is about.
  auto proxy = ndk::SharedRefBase::make<uce::BpUceService>(service->asBinder());
  uce::UceStatus result;
  ASSERT_TRUE(proxy->createOptionsService(nullptr, 11, "icc", &result).isOk());
  EXPECT_TRUE(service->listener_null);
  EXPECT_EQ(service->last_handle, 11);
  EXPECT_EQ(service->last_text, "icc");
  EXPECT_EQ(result.status, 1);
  // A real listener follows the null one, so the flag is seen to go back to false and does not
  // merely keep its earlier value.
  auto listener = ndk::SharedRefBase::make<OptionsListener>();
  ASSERT_TRUE(proxy->createOptionsService(listener, 12, "", &result).isOk());
  EXPECT_FALSE(service->listener_null);
  ASSERT_TRUE(proxy->addUceListener(nullptr, &result).isOk());
  EXPECT_TRUE(service->listener_null);
  EXPECT_EQ(result.description, "added");
}

// Two-way calls go out with flags 0 and the listener callback with FLAG_ONEWAY. The log lists
// calls in sending order, so the indexes below follow the order of the four calls.
TEST(UceInterfaceTest, ProxiesSendFlagsZeroAndOne) {
  auto service = ndk::SharedRefBase::make<Service>();
  auto listener = ndk::SharedRefBase::make<OptionsListener>();
  auto proxy = ndk::SharedRefBase::make<uce::BpUceService>(service->asBinder());
  auto listener_proxy = ndk::SharedRefBase::make<uce::BpOptionsListener>(listener->asBinder());
  TransactionLog log;
  proxy->destroyPresenceService(5);
  uce::OptionsSipResponse response;
  response.reasonPhrase = "Busy";
  listener_proxy->sipResponseReceived("sip:a", response, {});
  int32_t version = 0;
  proxy->getInterfaceVersion(&version);
  std::string hash;
  listener_proxy->getInterfaceHash(&hash);
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].code, 5u);
  EXPECT_EQ(entries[0].flags, 0u);
  EXPECT_EQ(entries[1].code, 6u);
  EXPECT_EQ(entries[1].flags, static_cast<binder_flags_t>(FLAG_ONEWAY));
  // Version and hash use the two highest call codes, 0xffffff and one below it, far from the
  // method codes. They stay two-way even on a listener whose callback is one-way, since they need
  // a reply.
  EXPECT_EQ(entries[2].code, 16777215u);
  EXPECT_EQ(entries[2].flags, 0u);
  EXPECT_EQ(entries[3].code, 16777214u);
  EXPECT_EQ(entries[3].flags, 0u);
  // The listener lives in this process, so even the one-way call has run by the time it returns
  // and the check needs no wait.
  EXPECT_EQ(listener->response.reasonPhrase, "Busy");
  EXPECT_EQ(version, 1);
  EXPECT_EQ(hash, kHash);
}

// Every interface: its version and hash without the implementation, -74
// past its last method and from its default implementation.
TEST(UceInterfaceTest, EveryInterfaceAnswersVersionHashAndUnknownCodes) {
  // The methods count must match the interface: the test sends methods + 1, so a count that is too
  // low would reach a real method.
  struct Stub {
    const char* descriptor;
    ndk::SpAIBinder binder;
    transaction_code_t methods;
  };
  // The temporary shared pointers end with each row, and the stored binder is what keeps the
  // implementation alive.
  const std::vector<Stub> stubs = {
      {uce::IUceService::descriptor, ndk::SharedRefBase::make<Service>()->asBinder(), 7},
      {uce::IOptionsListener::descriptor, ndk::SharedRefBase::make<OptionsListener>()->asBinder(),
       6},
      {uce::IUceListener::descriptor, ndk::SharedRefBase::make<UceListener>()->asBinder(), 1},
  };
  for (const Stub& s : stubs) {
    SCOPED_TRACE(s.descriptor);
    auto version = Transact(s.binder, 16777215, {});
    ASSERT_EQ(version.transact, STATUS_OK);
    EXPECT_EQ(version.Values(), std::vector<int32_t>{1});
    auto hash = Transact(s.binder, 16777214, {});
    ASSERT_EQ(hash.transact, STATUS_OK);
    std::string text;
    // The reply starts with a status header. The string is read from the position just after it,
    // which Status stores in after.
    int32_t after = 0;
    hash.Status(&after);
    AParcel_setDataPosition(hash.parcel.get(), after);
    ASSERT_EQ(ndk::AParcel_readData(hash.parcel.get(), &text), STATUS_OK);
    EXPECT_EQ(text, kHash);
    EXPECT_EQ(Transact(s.binder, s.methods + 1, {}).transact, STATUS_UNKNOWN_TRANSACTION);
  }
  // The default implementation is called directly, with no binder or parcel between.
  uce::IPresenceServiceDefault presence;
  uce::UceStatus result;
  EXPECT_EQ(presence.reEnableService(1, 2, &result).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  // Starting from -1 shows that the default implementation really writes its 0.
  int32_t version = -1;
  EXPECT_TRUE(presence.getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 0);
}

// The proxy keeps the version after the first successful reply, so two queries leave a single
// entry in the log.
TEST(UceInterfaceTest, SecondVersionQueryOnAProxySendsNothing) {
  auto service = ndk::SharedRefBase::make<Service>();
  auto proxy = ndk::SharedRefBase::make<uce::BpUceService>(service->asBinder());
  TransactionLog log;
  int32_t version = 0;
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  EXPECT_EQ(log.Take().size(), 1u);
}

}  // namespace
