// The sound-model listening interface library: unions, the fixed-size
// array, out values and the stub's answers.

#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/BpListenSoundModel.h>
#include <aidl_support/aidl_support.h>
#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "listen_stub.h"
#include "parcel_words.h"

namespace {

using namespace listen_sound_model_test;  // NOLINT: the record names
using aidl::android::hardware::common::Ashmem;
using vendor_aidl_test::BodyWords;
using vendor_aidl_test::Join;
using vendor_aidl_test::ReadBody;
using vendor_aidl_test::Transact;
using vendor_aidl_test::TransactionLog;

// getInterfaceHash must return exactly this text, so it has to be updated together with the
// interface's own hash.
constexpr const char* kHash = "2b7e9d4a0f6c13e58a9b2d7c4e1f0a36b8d5c972";

// Each region owns a duplicate of the stderr descriptor, so destroying it closes the copy and
// leaves stderr open. The size is only a number carried with it; no memory of that size stands
// behind the descriptor.
Ashmem Region(int64_t size) {
  Ashmem a;
  a.fd.set(::dup(STDERR_FILENO));
  a.size = size;
  return a;
}

// Serves just two methods; calls to the others fall through to ListenStub and come back as
// STATUS_UNKNOWN_TRANSACTION.
class Service : public ListenStub {
 public:
  ndk::ScopedAStatus LsmGetBinaryModelSize(const Ashmem& model, int32_t, IntegerValue*,
                                           int32_t* result) override {
    // The out value is left as it came.
    *result = static_cast<int32_t>(model.size);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus LsmVerifyUserRecordingExt(const Ashmem&, int32_t, const std::string& keyword,
                                               const std::vector<ListenEpdParams>& params,
                                               const Ashmem&, int32_t, int32_t,
                                               std::vector<ListenQualityCheckResult>* results,
                                               int32_t* result) override {
    // The vector arrives already sized from the length in the request, so its size at entry is
    // what the caller asked for. The record and result values below are derived from the inputs:
    // two params give keywordStart 2, and "hey" gives result 3.
    seen_length = results->size();
    for (auto& r : *results) r.keywordStart = static_cast<int32_t>(params.size());
    *result = static_cast<int32_t>(keyword.size());
    return ndk::ScopedAStatus::ok();
  }
  // Read directly by the test after the call. It keeps its value between calls, so a test that
  // makes several must reset it.
  size_t seen_length = 0;
};

// Builds the body of a ListenEpdParams with a chosen array length. The leading size word counts
// itself: length 4 gives 16 + 1 + 4 = 21 words, so the size is 4 + 4 * 21 = 88 bytes.
std::vector<int32_t> EpdParamsWords(int32_t fixed_length) {
  // Five floats, an int, two floats, eight ints, then the fixed array.
  std::vector<int32_t> words(16, 0);
  // Sets the one int among the floats, read back as numFrameTransientFrame. The index is relative
  // to the fields, because the size word is inserted in front only later.
  words[5] = 6;
  words.push_back(fixed_length);
  for (int32_t i = 0; i < fixed_length; ++i) words.push_back(100 + i);
  words.insert(words.begin(), static_cast<int32_t>(4 + 4 * words.size()));
  return words;
}

// The body is laid out as size, status 3, the union's marker 1, tag 1, the member's marker 1, then
// the member's own body. The union has no size word of its own, and the edits further down rely on
// the tag being word 3 and the member's marker word 4.
TEST(ListenSoundModelRecordTest, DetectionEventUnion) {
  ListenDetectionEventV2 v2;
  v2.keywordPhrase = "hi";
  v2.highestKeywordConfidence = 9;
  ListenDetectionEventType event;
  event.status = 3;
  event.event.set<ListenDetectionEventType::Event::Tag::eventV2>(v2);
  std::vector<int32_t> v2_body = BodyWords(v2);
  std::vector<int32_t> words = BodyWords(event);
  std::vector<int32_t> expected = Join({{0, 3, 1, 1, 1}, v2_body});
  // The outer size covers the nested body too, so it can be filled in only after the join.
  expected[0] = static_cast<int32_t>(4 * expected.size());
  EXPECT_EQ(words, expected);
  ListenDetectionEventType back;
  ASSERT_EQ(ReadBody(words, &back), STATUS_OK);
  EXPECT_EQ(back, event);
  EXPECT_STREQ(ListenDetectionEventType::Event::descriptor,
               "vendor.ovt.hardware.ListenSoundModelAidl.ListenDetectionEventType.Event");

  words[3] = 2;  // no member has tag 2
  EXPECT_EQ(ReadBody(words, &back), STATUS_BAD_VALUE);
  EXPECT_EQ(back, event);  // left as it was
  // Tag 0 is a valid tag, so the read gets past the tag check that failed above and reaches the
  // marker, which gives a different error.
  words[3] = 0;
  words[4] = 0;  // a member without its marker
  EXPECT_EQ(ReadBody(words, &back), STATUS_UNEXPECTED_NULL);
}

// As a parameter the union gets a marker first: 1, tag 2, the member's marker 1, then the handle's
// body of 12 bytes, which is the size word plus 5 and 6.
TEST(ListenSoundModelRecordTest, SmlModelAsAParameter) {
  ListenRemoteHandleType handle;
  handle.handle = 5;
  handle.size = 6;
  ListenSmlModel model = ListenSmlModel::make<ListenSmlModel::Tag::remoteHandle>(handle);
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(ndk::AParcel_writeData(parcel.get(), model), STATUS_OK);
  EXPECT_EQ(vendor_aidl_test::Words(parcel.get()), (std::vector<int32_t>{1, 2, 1, 12, 5, 6}));

  // A tag-1 member replaces a held tag-0 member and its region.
  ListenEpdModule epd;
  epd.model = Region(64);
  ListenSmlModel held = ListenSmlModel::make<ListenSmlModel::Tag::epdModule>(std::move(epd));
  // Taken before the read, because afterwards the union no longer holds the tag-0 member.
  int old_fd = held.get<ListenSmlModel::Tag::epdModule>().model.fd.get();
  ListenModelType replacement;
  replacement.model = Region(32);
  ListenSmlModel incoming =
      ListenSmlModel::make<ListenSmlModel::Tag::model>(std::move(replacement));
  ndk::ScopedAParcel wire(AParcel_create());
  // writeToParcel writes the union without the parameter's marker, which matches the direct
  // readFromParcel below. The position must be rewound between them, since writing leaves it at
  // the end.
  ASSERT_EQ(incoming.writeToParcel(wire.get()), STATUS_OK);
  AParcel_setDataPosition(wire.get(), 0);
  ASSERT_EQ(held.readFromParcel(wire.get()), STATUS_OK);
  EXPECT_EQ(held.getTag(), ListenSmlModel::Tag::model);
  EXPECT_EQ(held.get<ListenSmlModel::Tag::model>().model.size, 32);
  EXPECT_EQ(::fcntl(old_fd, F_GETFD), -1);  // the old region's descriptor is closed
}

// Framing and null markers: ListenSoundModelInfo (three ints) alone and
// ListenDetectionEventV2's required ListenConfidenceLevels.
TEST(ListenSoundModelRecordTest, FramingTable) {
  struct Case {
    const char* name;
    std::vector<int32_t> words;
    binder_status_t status;
  };
  // A size below 4 cannot even cover its own word and is rejected. A larger one bounds the read:
  // 24 holds three fields and two extra words, while 8 ends after the first field.
  const std::vector<Case> cases = {
      {"size 3", {3, 1, 2, 3}, STATUS_BAD_VALUE},
      {"size -1", {-1, 1, 2, 3}, STATUS_BAD_VALUE},
      {"trailing fields skipped", {24, 1, 2, 3, 44, 55}, STATUS_OK},
      {"short body", {8, 1}, STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, since the short body must show the default 0 for size and not
    // the 3 read in the case before.
    ListenSoundModelInfo info;
    int32_t consumed = 0;
    EXPECT_EQ(ReadBody(c.words, &info, &consumed), c.status);
    if (c.status == STATUS_OK) {
      EXPECT_EQ(info.type, 1);
      EXPECT_EQ(info.size, c.words[0] > 8 ? 3 : 0);
      // The reader ends at the frame's end however many fields it understood, so 24 bytes are
      // consumed even though the fields fill only 16.
      EXPECT_EQ(consumed, c.words[0]);
    }
  }
  // Empty texts, two bytes, then the required levels: absent, or a frame
  // whose end passes the largest position.
  const std::vector<int32_t> head =
      Join({{0}, vendor_aidl_test::StringWords(u""), vendor_aidl_test::StringWords(u""), {1, 2}});
  ListenDetectionEventV2 event;
  std::vector<int32_t> words = Join({head, {0}});
  words[0] = static_cast<int32_t>(4 * words.size());
  EXPECT_EQ(ReadBody(words, &event), STATUS_UNEXPECTED_NULL);
  words = Join({head, {1, 0x7fffffff, 0}});
  words[0] = static_cast<int32_t>(4 * words.size());
  EXPECT_EQ(ReadBody(words, &event), STATUS_BAD_VALUE);
}

TEST(ListenSoundModelRecordTest, FixedArrayTakesExactlyFour) {
  // EpdParamsWords keeps the size word right for every length, so a failure at 3 or 5 comes from
  // the array length and not from bad framing.
  for (int32_t length : {3, 4, 5}) {
    SCOPED_TRACE(length);
    ListenEpdParams params;
    binder_status_t status = ReadBody(EpdParamsWords(length), &params);
    if (length == 4) {
      ASSERT_EQ(status, STATUS_OK);
      EXPECT_EQ(params.numFrameTransientFrame, 6);
      EXPECT_EQ(params.reserved, (std::array<int32_t, 4>{100, 101, 102, 103}));
      EXPECT_EQ(BodyWords(params), EpdParamsWords(4));
    } else {
      EXPECT_NE(status, STATUS_OK);
    }
  }
}

// An empty array is written as length 0, not as the null length -1. The seven zeros include those
// four lengths, and 40 is ten words of 4 bytes.
TEST(ListenSoundModelRecordTest, EmptyHeaderArraysAreFourZeroLengths) {
  ListenSoundModelHeader header;
  header.numKeywords = 2;
  header.model_indicator = 7;
  std::vector<int32_t> words = BodyWords(header);
  EXPECT_EQ(words, (std::vector<int32_t>{40, 2, 0, 0, 0, 0, 0, 0, 0, 7}));
  // The arrays have lengths 2, 3 and 1 while numKeywords stays 2: each carries its own length, and
  // the round trip does not tie them to the count.
  header.langPerKeyword = {u'a', u'b'};
  header.isUserDefinedKeyword = {true, false, true};
  header.keywordPhrases = {"one"};
  ListenSoundModelHeader back;
  ASSERT_EQ(ReadBody(BodyWords(header), &back), STATUS_OK);
  EXPECT_EQ(back, header);
}

// Requests written as the proxy would, into the stub.
template <typename... Args>
vendor_aidl_test::Reply Call(const ndk::SpAIBinder& binder, transaction_code_t code,
                             const Args&... args) {
  vendor_aidl_test::Reply reply;
  AParcel* in = nullptr;
  // Starts the request with the interface header the stub checks. The arguments are then written
  // in order, and the first failure stops further writes and is kept as the status.
  reply.transact = AIBinder_prepareTransaction(binder.get(), &in);
  ((reply.transact = reply.transact == STATUS_OK ? aidl_support::Write(in, args) : reply.transact),
   ...);
  if (reply.transact != STATUS_OK) return reply;
  // The transaction takes ownership of the request parcel, so it must not be used or freed
  // afterwards.
  reply.transact = AIBinder_transact(binder.get(), code, &in, reply.parcel.getR(), 0);
  return reply;
}

// The reply carries the return value 48 first, then the out value: marker 1, size 8 and its
// default 0. A client can therefore read it even though the service never wrote to it.
TEST(ListenSoundModelInterfaceTest, UntouchedOutValueIsStillFramed) {
  auto service = ndk::SharedRefBase::make<Service>();
  auto reply = Call(service->asBinder(), 7, Region(48), int32_t{48});
  ASSERT_EQ(reply.transact, STATUS_OK);
  EXPECT_EQ(reply.Values(), (std::vector<int32_t>{48, 1, 8, 0}));
}

TEST(ListenSoundModelInterfaceTest, ResultArrayLengthTravelsAndSizesTheArray) {
  auto service = ndk::SharedRefBase::make<Service>();
  auto proxy = ndk::SharedRefBase::make<BpListenSoundModel>(service->asBinder());
  // The size chosen here is an input: the proxy sends 3 as the array length, and the reply fills
  // the same three slots.
  std::vector<ListenQualityCheckResult> results(3);
  int32_t result = 0;
  std::vector<ListenEpdParams> params(2);
  TransactionLog log;
  ASSERT_TRUE(proxy
                  ->LsmVerifyUserRecordingExt(Region(1), 1, "hey", params, Region(2), 2, 500,
                                              &results, &result)
                  .isOk());
  EXPECT_EQ(service->seen_length, 3u);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2].keywordStart, 2);
  EXPECT_EQ(result, 3);
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].code, 37u);
  EXPECT_EQ(entries[0].flags, 0x10000000u);

  // The same request by hand: -1, too large, the limit.
  for (int32_t length : {-1, 1000001, 1000000}) {
    SCOPED_TRACE(length);
    service->seen_length = 0;
    // One capture per length, so the message logged for 1000001 cannot appear in the check for
    // 1000000.
    vek::android_log::ScopedCapture capture;
    auto reply = Call(service->asBinder(), 37, Region(1), int32_t{1}, std::string("k"), params,
                      Region(2), int32_t{2}, int32_t{0}, length);
    if (length < 0) {
      // A negative length means a null array, which this parameter does not accept, so the request
      // fails before the implementation runs.
      EXPECT_EQ(reply.transact, STATUS_UNEXPECTED_NULL);
    } else if (length > 1000000) {
      EXPECT_EQ(reply.transact, STATUS_NO_MEMORY);
      EXPECT_EQ(capture.Texts("aidl_support"),
                std::vector<std::string>{"Parcel vector size too large"});
    } else {
      // Taken: the implementation gets a million records (whose reply is
      // then more than a parcel holds).
      EXPECT_EQ(service->seen_length, 1000000u);
      EXPECT_TRUE(capture.Texts("aidl_support").empty());
    }
  }
}

TEST(ListenSoundModelInterfaceTest, VersionHashAndUnknownCodes) {
  auto service = ndk::SharedRefBase::make<Service>();
  ndk::SpAIBinder binder = service->asBinder();
  // The interface's methods end at code 37, so 38 is the first code with no method behind it.
  EXPECT_EQ(Transact(binder, 38, {}).transact, STATUS_UNKNOWN_TRANSACTION);
  auto version = Transact(binder, 16777215, {});
  EXPECT_EQ(version.Values(), std::vector<int32_t>{1});
  auto proxy = ndk::SharedRefBase::make<BpListenSoundModel>(binder);
  // Opened after the raw version request, so it records just the proxy's calls. Four calls leave
  // two entries because the proxy keeps the hash and version after first fetching them.
  TransactionLog log;
  std::string hash;
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  int32_t v = 0;
  ASSERT_TRUE(proxy->getInterfaceVersion(&v).isOk());
  ASSERT_TRUE(proxy->getInterfaceVersion(&v).isOk());
  EXPECT_EQ(hash, kHash);
  EXPECT_EQ(v, 1);
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].flags, 0x10000000u);
  EXPECT_EQ(entries[1].flags, 0x10000000u);
  // A method the implementation does not serve.
  IntegerValue size;
  int32_t result = 0;
  // The inherited stub answer reaches the client as the same status that an unknown code gives, so
  // the two cases look alike from outside.
  EXPECT_EQ(proxy->LsmGetUserKeywordModelSize(Region(1), 1, "", "", &size, &result).getStatus(),
            STATUS_UNKNOWN_TRANSACTION);
}

}  // namespace
