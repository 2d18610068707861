// The DSP low-power session interface library: record layouts, out arrays,
// the stubs' answers to raw transactions and the proxies' codes and flags.

#include <aidl/vendor/ovt/hardware/vexlp/BnVexlp.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpCallbacks.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpCallbacksV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpService.h>
#include <aidl/vendor/ovt/hardware/vexlp/BnVexlpV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/BpVexlp.h>
#include <aidl/vendor/ovt/hardware/vexlp/BpVexlpCallbacks.h>
#include <aidl/vendor/ovt/hardware/vexlp/BpVexlpCallbacksV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/BpVexlpService.h>
#include <aidl/vendor/ovt/hardware/vexlp/BpVexlpV2.h>
#include <android/hardware_buffer.h>
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcel_words.h"

namespace {

namespace vx = aidl::vendor::ovt::hardware::vexlp;
using vendor_aidl_test::BodyWords;
using vendor_aidl_test::Join;
using vendor_aidl_test::ReadBody;
using vendor_aidl_test::Transact;
using vendor_aidl_test::TransactionLog;

// The one hash that all five interfaces have to report, since they belong to the same package. It
// changes together with the interface definition, as does the version number 2 expected further
// down.
constexpr const char* kHash = "9c41e0b7d25a6f83c17e4b92a0d5f6c38e1b7a04";
// Flags as the log records them. The two constants differ in the lowest bit, which is the one-way
// flag.
constexpr binder_flags_t kTwoWay = 0x10000000;
constexpr binder_flags_t kOneway = 0x10000001;

// Returns a new object each time because ScopedAStatus cannot be copied.
ndk::ScopedAStatus Ok() { return ndk::ScopedAStatus::ok(); }

// A first-generation session that succeeds at everything and notes what reached it, so that a test
// can compare the arguments on the server side with what was sent. Methods that leave their out
// values alone send back whatever the generated code prepared.
class Session : public vx::BnVexlp {
 public:
  ndk::ScopedAStatus LoadExtensions(const std::vector<std::string>& names,
                                    std::vector<int32_t>* ids, vx::VexlpError* result) override {
    // The generated stub has already sized the vector to the length in the request, so this is the
    // caller's length as it arrived.
    seen_length = ids->size();
    // Writes into the prepared array and does not resize it. The check is needed because a length
    // of 0 is possible. With three names and a length of 2 the array becomes 3, 0.
    if (!ids->empty()) (*ids)[0] = static_cast<int32_t>(names.size());
    *result = vx::VexlpError::BUSY;
    return Ok();
  }
  ndk::ScopedAStatus UnloadExtensions(const std::vector<std::string>&, std::vector<int32_t>*,
                                      vx::VexlpError*) override {
    return Ok();
  }
  ndk::ScopedAStatus CreateSession(const vx::VexlpCreateSessionParams& params,
                                   const std::optional<vx::VexlpCustomElements>& elements,
                                   vx::VexlpError*) override {
    // Absent arguments are what the test sends, so both facts are kept as plain flags.
    callbacks_null = params.callbacks == nullptr;
    elements_present = elements.has_value();
    return Ok();
  }
  ndk::ScopedAStatus DestroySession(vx::VexlpError*) override { return Ok(); }
  ndk::ScopedAStatus OpenSession(const vx::VexlpSessionDescriptionParams&,
                                 const vx::VexlpCustomElements&, vx::VexlpSessionResponse*,
                                 vx::VexlpError*) override {
    return Ok();
  }
  ndk::ScopedAStatus CloseSession(vx::VexlpError*) override { return Ok(); }
  ndk::ScopedAStatus SendProcessingParameters(const vx::VexlpSPPBuffer&,
                                              const std::optional<vx::VexlpCustomElements>&,
                                              vx::VexlpError*) override {
    return Ok();
  }
  ndk::ScopedAStatus SendMultipleProcessingParameters(const std::vector<vx::VexlpSPPBuffer>&,
                                                      const std::optional<vx::VexlpCustomElements>&,
                                                      vx::VexlpError*) override {
    return Ok();
  }
  ndk::ScopedAStatus ReconfigureSession(const vx::VexlpSessionDescriptionParams&,
                                        const std::optional<vx::VexlpCustomElements>&,
                                        vx::VexlpError*) override {
    return Ok();
  }
  ndk::ScopedAStatus FlushSession(vx::VexlpError*) override { return Ok(); }
  ndk::ScopedAStatus DrainSession(vx::VexlpError*) override { return Ok(); }
  ndk::ScopedAStatus PreMapBuffers(const std::vector<vx::VexlpMemBuffer>&, std::vector<int32_t>*,
                                   vx::VexlpError*) override {
    return Ok();
  }
  ndk::ScopedAStatus UnMapBuffers(const std::vector<int32_t>&, std::vector<int32_t>*,
                                  vx::VexlpError*) override {
    return Ok();
  }
  // The flags start at the opposite of what EmptyResultsReadBackEmpty expects, so a CreateSession
  // that does not arrive fails the test instead of passing on the defaults.
  size_t seen_length = 0;
  bool callbacks_null = false;
  bool elements_present = true;
};

// A second-generation session whose every method is the default one but
// SendProcessingParameters, which returns no value.
class SessionV2 : public vx::BnVexlpV2 {
 public:
  ndk::ScopedAStatus CreateSession(const vx::VexlpCreateSessionParamsV2&) override { return Ok(); }
  ndk::ScopedAStatus DestroySession() override { return Ok(); }
  ndk::ScopedAStatus OpenSession(const vx::VexlpSessionDescriptionParamsV2&,
                                 vx::VexlpSessionResponseV2*) override {
    return Ok();
  }
  ndk::ScopedAStatus CloseSession() override { return Ok(); }
  // The optional is left as the stub hands it over, without a value, and goes back as a null
  // marker.
  ndk::ScopedAStatus SendProcessingParameters(const vx::VexlpSPPBufferV2&,
                                              std::optional<vx::VexlpSPPReturnedInfoV2>*) override {
    return Ok();
  }
  ndk::ScopedAStatus ReconfigureSession(const vx::VexlpSessionDescriptionParamsV2&) override {
    return Ok();
  }
  ndk::ScopedAStatus FlushSession() override { return Ok(); }
  ndk::ScopedAStatus DrainSession() override { return Ok(); }
  ndk::ScopedAStatus PreMapBuffers(const std::vector<vx::VexlpMemBufferV2>&) override {
    return Ok();
  }
  ndk::ScopedAStatus UnMapBuffers(const std::vector<int64_t>&) override { return Ok(); }
};

// Covers both kinds of returned interface: a null session for the first generation and a real
// object for the second.
class Service : public vx::BnVexlpService {
 public:
  ndk::ScopedAStatus AcquireVexlpSession(int32_t, std::shared_ptr<vx::IVexlp>* result) override {
    *result = nullptr;
    return Ok();
  }
  // Makes a new SessionV2 for each call; the returned pointer keeps it alive.
  ndk::ScopedAStatus AcquireVexlpSessionV2(int32_t, const std::optional<std::string>& usecase,
                                           std::shared_ptr<vx::IVexlpV2>* result) override {
    usecase_present = usecase.has_value();
    *result = ndk::SharedRefBase::make<SessionV2>();
    return Ok();
  }
  ndk::ScopedAStatus QueryVexlpInfo(const std::string&,
                                    std::vector<vx::VexlpInfoV2>* infos) override {
    // Fills the elements that the caller asked for and adds none: a length of 2 gives info0 and
    // info1.
    for (size_t i = 0; i < infos->size(); ++i) (*infos)[i].name = "info" + std::to_string(i);
    return Ok();
  }
  ndk::ScopedAStatus QueryVexlpUsecaseInfo(const std::string&,
                                           std::vector<vx::VexlpUsecaseInfoV2>*) override {
    return Ok();
  }
  // Starts true so that the absent use case sent by the test has to change it.
  bool usecase_present = true;
};

class Callbacks : public vx::BnVexlpCallbacks {
 public:
  ndk::ScopedAStatus OnDrainDone(vx::VexlpError) override { return Ok(); }
  // Keeps the last error, which starts as NONE so that a delivered TIMED_OUT can be seen.
  ndk::ScopedAStatus OnError(vx::VexlpError e) override {
    error = e;
    return Ok();
  }
  ndk::ScopedAStatus OnFlushDone(vx::VexlpError) override { return Ok(); }
  ndk::ScopedAStatus OnReconfigDone(vx::VexlpError, const vx::VexlpSessionResponse&) override {
    return Ok();
  }
  ndk::ScopedAStatus OnInputBufferDone(const std::vector<vx::VexlpReturnedBufferInfo>&) override {
    return Ok();
  }
  ndk::ScopedAStatus OnInputBuffersDone(const std::vector<vx::VexlpReturnedBufferInfo>&) override {
    return Ok();
  }
  ndk::ScopedAStatus OnOutputBufferDone(const vx::VexlpOBDInfo&) override { return Ok(); }
  ndk::ScopedAStatus OnOutputBuffersDone(const std::vector<vx::VexlpOBDInfo>&) override {
    return Ok();
  }
  ndk::ScopedAStatus OnSPPCustomResponse(const vx::VexlpCustomElements&) override { return Ok(); }
  vx::VexlpError error = vx::VexlpError::NONE;
};

class CallbacksV2 : public vx::BnVexlpCallbacksV2 {
 public:
  // Copies the tokens, because the record belongs to the generated stub and lasts only for the
  // call.
  ndk::ScopedAStatus OnSPPDone(const vx::VexlpSPPDoneInfoV2& i) override {
    info_tokens = i.bufferTokens;
    return Ok();
  }
  ndk::ScopedAStatus OnFlushDone(vx::VexlpError) override { return Ok(); }
  ndk::ScopedAStatus OnDrainDone(vx::VexlpError) override { return Ok(); }
  ndk::ScopedAStatus OnReconfigDone(const vx::VexlpSessionResponseV2&) override { return Ok(); }
  ndk::ScopedAStatus OnError(vx::VexlpError) override { return Ok(); }
  std::vector<int64_t> info_tokens;
};

// The size word counts bytes and includes itself: nine words of 4 bytes make 36, and the eight
// zeros are the lengths of empty arrays.
TEST(VexlpRecordTest, EmptyCustomElementsAreASizeWordAndEightZeroLengths) {
  EXPECT_EQ(BodyWords(vx::VexlpCustomElements{}),
            (std::vector<int32_t>{36, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Absent is written as -1 and empty as 0, and both have to survive a round trip as different
// states.
TEST(VexlpRecordTest, AbsentAndEmptyFenceArraysStayApart) {
  vx::VexlpMemBuffer absent;
  absent.bufferId = 4;
  std::vector<int32_t> words = BodyWords(absent);
  // size word, 2 ints, 0 (no handle), 3 ints, -1 (no fences).
  EXPECT_EQ(words, (std::vector<int32_t>{32, 4, 0, 0, 0, 0, 0, -1}));
  vx::VexlpMemBuffer back;
  // Starts with fences present, so the read has to clear them; without this line a reader that
  // ignored the -1 would pass.
  back.fences.emplace();
  ASSERT_EQ(ReadBody(words, &back), STATUS_OK);
  EXPECT_FALSE(back.handle.has_value());
  EXPECT_FALSE(back.fences.has_value());

  vx::VexlpMemBuffer empty;
  empty.fences.emplace();
  words = BodyWords(empty);
  // The fences are the last field, so the final word is their length: 0 here where the absent case
  // ended in -1.
  EXPECT_EQ(words.back(), 0);
  ASSERT_EQ(ReadBody(words, &back), STATUS_OK);
  ASSERT_TRUE(back.fences.has_value());
  EXPECT_TRUE(back.fences->empty());

  // An absent element keeps its place.
  vx::VexlpMemBuffer holes;
  holes.fences.emplace();
  holes.fences->push_back(std::nullopt);
  vx::VexlpFence fence;
  fence.fenceId = 9;
  fence.handle.ints = {1, 2};
  holes.fences->push_back(std::move(fence));
  words = BodyWords(holes);
  ASSERT_EQ(ReadBody(words, &back), STATUS_OK);
  // Has to be exactly 2: a reader that dropped the null element would return one fence and shift
  // the second to the front.
  ASSERT_EQ(back.fences->size(), 2u);
  EXPECT_FALSE((*back.fences)[0].has_value());
  ASSERT_TRUE((*back.fences)[1].has_value());
  EXPECT_EQ((*back.fences)[1]->fenceId, 9);
  EXPECT_EQ((*back.fences)[1]->handle.ints, (std::vector<int32_t>{1, 2}));
}

TEST(VexlpRecordTest, SecondGenerationLayouts) {
  vx::VexlpSPPReturnedInfoV2 info;
  std::vector<int32_t> words = BodyWords(info);
  // Three words make 12 bytes; the two -1 are the absent fence arrays.
  EXPECT_EQ(words, (std::vector<int32_t>{12, -1, -1}));
  info.outputFences.emplace();
  // The words are written before the read starts, so info can be both source and target.
  ASSERT_EQ(ReadBody(BodyWords(info), &info), STATUS_OK);
  EXPECT_FALSE(info.inputFences.has_value());
  ASSERT_TRUE(info.outputFences.has_value());
  EXPECT_TRUE(info.outputFences->empty());

  vx::VexlpPortParamV2 port;
  port.portId = 1;
  port.portType = 2;
  EXPECT_EQ(BodyWords(port), (std::vector<int32_t>{16, 1, 2, 0}));

  // An older writer that stops after field 7 of a memory buffer.
  vx::VexlpMemBufferV2 buffer;
  // The sum is 40 bytes, ten words with the size word included, and that is how many are given.
  // The reader reaches the end of the record before the handle, the hardware buffer and the
  // fences, so these stay absent; the 1 and 7 near the end become cached and flags.
  ASSERT_EQ(ReadBody({4 + 4 * 4 + 8 + 8 + 4, 1, 2, 0, 3, 4, 5, 1, 7, 0}, &buffer), STATUS_OK);
  EXPECT_EQ(buffer.bufferId, 1);
  EXPECT_TRUE(buffer.cached);
  EXPECT_EQ(buffer.flags, 7);
  EXPECT_FALSE(buffer.handle.has_value());
  EXPECT_FALSE(buffer.hardwareBuffer.has_value());
  EXPECT_FALSE(buffer.fences.has_value());

  // A present hardware-buffer field without a buffer cannot be written.
  buffer.hardwareBuffer.emplace();
  // Starts as STATUS_OK, so the error can only have come from writing the record.
  binder_status_t status = STATUS_OK;
  BodyWords(buffer, &status);
  EXPECT_EQ(status, STATUS_BAD_VALUE);
}

// Framing and null markers on records of this package.
TEST(VexlpRecordTest, FramingTable) {
  // One row per framing rule. A size below the 4 bytes of the size word is refused, and a larger
  // or smaller one than the full 20 bytes is accepted.
  struct Case {
    const char* name;
    std::vector<int32_t> words;
    binder_status_t status;
  };
  // VexlpFenceConfigurationParamsV2 is int, int, long; the session
  // configuration wraps two of them.
  const std::vector<Case> cases = {
      {"size 3", {3, 1, 2, 0, 0}, STATUS_BAD_VALUE},
      {"size -1", {-1, 1, 2, 0, 0}, STATUS_BAD_VALUE},
      {"trailing fields skipped", {24, 1, 2, 3, 0, 99}, STATUS_OK},
      {"short body", {8, 1}, STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx::VexlpFenceConfigurationParamsV2 fence;
    int32_t consumed = 0;
    EXPECT_EQ(ReadBody(c.words, &fence, &consumed), c.status);
    if (c.status == STATUS_OK) {
      EXPECT_EQ(fence.fenceType, 1);
      // With size 24 all fields are read and count is 2. With size 8 the record ends after the
      // size word and fenceType, so count keeps its default of 0.
      EXPECT_EQ(fence.count, c.words[0] > 8 ? 2 : 0);
      // The reader moves to the end given by the size and not to the end of the fields it knows:
      // 24 bytes for the first accepted row, with the 99 skipped, and 8 for the second.
      EXPECT_EQ(consumed, c.words[0]);
    }
  }
  vx::VexlpSessionConfigurationParamsV2 config;
  // The fourth word is the null marker of a nested record. Here it is 0, and the field is not
  // nullable, so the read fails.
  EXPECT_EQ(ReadBody({16, 0, 0, 0}, &config), STATUS_UNEXPECTED_NULL);
  // Now the marker is 1 and a size follows. 0x7fffffff added to a start offset above zero would
  // pass the int32 limit, so it is refused before anything is skipped.
  EXPECT_EQ(ReadBody({32, 0, 0, 1, 0x7fffffff, 0, 0, 0}, &config), STATUS_BAD_VALUE);
  vx::VexlpFence fence;
  // The last 0 is the null marker of the handle, which a fence must have.
  EXPECT_EQ(ReadBody({16, 1, 2, 0}, &fence), STATUS_UNEXPECTED_NULL);
}

// Out-array lengths as LoadExtensions' stub takes them: after the names.
TEST(VexlpInterfaceTest, OutArrayLengths) {
  auto session = ndk::SharedRefBase::make<Session>();
  ndk::SpAIBinder binder = session->asBinder();
  struct Case {
    int32_t length;
    binder_status_t transact;
    size_t log_lines;
  };
  // The accepted lengths end at 1000000: one more gives STATUS_NO_MEMORY and a log line, while -1,
  // the mark of a null array, is refused without one.
  for (const Case& c : std::vector<Case>{{-1, STATUS_UNEXPECTED_NULL, 0},
                                         {1000001, STATUS_NO_MEMORY, 1},
                                         {1000000, STATUS_OK, 0},
                                         {3, STATUS_OK, 0}}) {
    SCOPED_TRACE(c.length);
    // Lives for one pass of the loop, so the line count belongs to this row alone.
    vek::android_log::ScopedCapture capture;
    session->seen_length = 0;
    // Code 1 is LoadExtensions. The words are a list of one name, then the out length, which is
    // sent without any elements.
    auto reply = Transact(binder, 1, Join({{1}, vendor_aidl_test::StringWords(u"a"), {c.length}}));
    EXPECT_EQ(reply.transact, c.transact);
    EXPECT_EQ(capture.Texts("aidl_support").size(), c.log_lines);
    if (c.log_lines != 0) {
      EXPECT_EQ(capture.Texts("aidl_support")[0], "Parcel vector size too large");
    }
    // A refused transaction has no reply values to look at.
    if (c.transact != STATUS_OK) continue;
    EXPECT_EQ(session->seen_length, static_cast<size_t>(c.length));
    std::vector<int32_t> values = reply.Values();
    // The result comes first, then the out array with its length. For length 3 that makes five
    // words: BUSY, 3, 1, 0, 0.
    ASSERT_EQ(values.size(), static_cast<size_t>(c.length) + 2);
    EXPECT_EQ(values[0], static_cast<int32_t>(vx::VexlpError::BUSY));
    EXPECT_EQ(values[1], c.length);
    EXPECT_EQ(values[2], 1);
  }
  // The proxy sends the caller's length and reads the sized array back.
  auto proxy = ndk::SharedRefBase::make<vx::BpVexlp>(binder);
  std::vector<int32_t> ids(2, -5);
  vx::VexlpError error = vx::VexlpError::NONE;
  ASSERT_TRUE(proxy->LoadExtensions({"x", "y", "z"}, &ids, &error).isOk());
  EXPECT_EQ(session->seen_length, 2u);
  // The -5 values were not sent, just the length 2. The session wrote 3 for three names, and the
  // second element comes back as the zero that the stub prepared.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 0}));
  EXPECT_EQ(error, vx::VexlpError::BUSY);
}

// The binders are local, so even a one-way call has run by the time it returns and the fields of
// the callback objects can be read without waiting.
TEST(VexlpInterfaceTest, CallbacksAreOnewayButTheirQueriesAreNot) {
  auto callbacks = ndk::SharedRefBase::make<Callbacks>();
  auto callbacks_v2 = ndk::SharedRefBase::make<CallbacksV2>();
  auto proxy = ndk::SharedRefBase::make<vx::BpVexlpCallbacks>(callbacks->asBinder());
  auto proxy_v2 = ndk::SharedRefBase::make<vx::BpVexlpCallbacksV2>(callbacks_v2->asBinder());
  TransactionLog log;
  EXPECT_TRUE(proxy->OnError(vx::VexlpError::TIMED_OUT).isOk());
  vx::VexlpSPPDoneInfoV2 done;
  done.bufferTokens = {5, 6};
  EXPECT_TRUE(proxy_v2->OnSPPDone(done).isOk());
  int32_t version = 0;
  std::string hash;
  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(proxy_v2->getInterfaceHash(&hash).isOk());
  // Entries stand in call order: OnError is code 2 of the first generation, OnSPPDone code 1 of
  // the second, then one query on each proxy.
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].code, 2u);
  EXPECT_EQ(entries[0].flags, kOneway);
  EXPECT_EQ(entries[1].code, 1u);
  EXPECT_EQ(entries[1].flags, kOneway);
  EXPECT_EQ(entries[2].code, 16777215u);
  EXPECT_EQ(entries[2].flags, kTwoWay);
  EXPECT_EQ(entries[3].code, 16777214u);
  EXPECT_EQ(entries[3].flags, kTwoWay);
  EXPECT_EQ(callbacks->error, vx::VexlpError::TIMED_OUT);
  EXPECT_EQ(callbacks_v2->info_tokens, (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(version, 2);
  EXPECT_EQ(hash, kHash);
  // A one-way call has no reply to read.
  auto reply = Transact(callbacks->asBinder(), 2, {1}, FLAG_ONEWAY);
  EXPECT_EQ(reply.transact, STATUS_OK);
}

TEST(VexlpInterfaceTest, EmptyResultsReadBackEmpty) {
  auto service = ndk::SharedRefBase::make<Service>();
  auto proxy = ndk::SharedRefBase::make<vx::BpVexlpService>(service->asBinder());
  // Holds a real session beforehand, so the null that follows must have been written by the call.
  std::shared_ptr<vx::IVexlp> session = ndk::SharedRefBase::make<Session>();
  ASSERT_TRUE(proxy->AcquireVexlpSession(1, &session).isOk());
  EXPECT_EQ(session, nullptr);

  std::shared_ptr<vx::IVexlpV2> v2;
  ASSERT_TRUE(proxy->AcquireVexlpSessionV2(1, std::nullopt, &v2).isOk());
  EXPECT_FALSE(service->usecase_present);
  ASSERT_NE(v2, nullptr);
  // Wraps the returned session in a proxy so that its null answer crosses a parcel as well.
  auto v2_proxy = ndk::SharedRefBase::make<vx::BpVexlpV2>(v2->asBinder());
  std::optional<vx::VexlpSPPReturnedInfoV2> returned;
  // Given a value first, so that the reply has to remove it.
  returned.emplace();
  ASSERT_TRUE(v2_proxy->SendProcessingParameters({}, &returned).isOk());
  EXPECT_FALSE(returned.has_value());
  // Code 5 is SendProcessingParameters; the leading 1 marks the record as present and 16 is its
  // size. The reply then holds one word, the 0 that stands for a null record.
  auto raw = Transact(v2->asBinder(), 5, {1, 16, 0, 0, 0, 0});
  ASSERT_EQ(raw.transact, STATUS_OK);
  EXPECT_EQ(raw.Values(), std::vector<int32_t>{0});

  // A CreateSession without custom elements and without callbacks.
  auto s = ndk::SharedRefBase::make<Session>();
  auto s_proxy = ndk::SharedRefBase::make<vx::BpVexlp>(s->asBinder());
  vx::VexlpError error;
  // The default parameters have null callbacks, which must be accepted and must arrive as null.
  ASSERT_TRUE(s_proxy->CreateSession({}, std::nullopt, &error).isOk());
  EXPECT_TRUE(s->callbacks_null);
  EXPECT_FALSE(s->elements_present);
}

TEST(VexlpInterfaceTest, EveryInterfaceAnswersVersionHashAndUnknownCodes) {
  struct Stub {
    const char* descriptor;
    ndk::SpAIBinder binder;
    // The number of methods, which is also the highest method code because codes run from 1
    // without gaps.
    transaction_code_t methods;
  };
  const std::vector<Stub> stubs = {
      {vx::IVexlpService::descriptor, ndk::SharedRefBase::make<Service>()->asBinder(), 4},
      {vx::IVexlp::descriptor, ndk::SharedRefBase::make<Session>()->asBinder(), 13},
      {vx::IVexlpCallbacks::descriptor, ndk::SharedRefBase::make<Callbacks>()->asBinder(), 9},
      {vx::IVexlpV2::descriptor, ndk::SharedRefBase::make<SessionV2>()->asBinder(), 10},
      {vx::IVexlpCallbacksV2::descriptor, ndk::SharedRefBase::make<CallbacksV2>()->asBinder(), 5},
  };
  for (const Stub& s : stubs) {
    SCOPED_TRACE(s.descriptor);
    auto version = Transact(s.binder, 16777215, {});
    ASSERT_EQ(version.transact, STATUS_OK);
    EXPECT_EQ(version.Values(), std::vector<int32_t>{2});
    auto hash = Transact(s.binder, 16777214, {});
    int32_t after = 0;
    // Status reports where the status header ends; the read position is set there so that the hash
    // can be read as a string.
    hash.Status(&after);
    AParcel_setDataPosition(hash.parcel.get(), after);
    std::string text;
    ASSERT_EQ(ndk::AParcel_readData(hash.parcel.get(), &text), STATUS_OK);
    EXPECT_EQ(text, kHash);
    // The first code past the methods, for instance 14 for IVexlp. A method added to an interface
    // needs its count raised above, or this line fails.
    EXPECT_EQ(Transact(s.binder, s.methods + 1, {}).transact, STATUS_UNKNOWN_TRANSACTION);
  }
  // The generated default implementation refuses the call and leaves the caller's values alone:
  // ids still holds 7 and error is still BUSY.
  vx::IVexlpDefault session;
  std::vector<int32_t> ids{7};
  vx::VexlpError error = vx::VexlpError::BUSY;
  EXPECT_EQ(session.LoadExtensions({}, &ids, &error).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(ids, std::vector<int32_t>{7});
  EXPECT_EQ(error, vx::VexlpError::BUSY);
  // Records carry a descriptor like interfaces do, with the package name in front.
  EXPECT_STREQ(vx::VexlpMemBufferV2::descriptor, "vendor.ovt.hardware.vexlp.VexlpMemBufferV2");
}

}  // namespace
