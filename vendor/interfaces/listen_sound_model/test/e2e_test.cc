// Two processes on the Binder stand-in: the server (e2e_server.cc) and this
// client, which calls every method of every interface with populated values
// (e2e_fixtures.h) and checks the values that come back, the codes and flags
// each call sends and the version and hash of every interface.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <string>

#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/IListenSoundModel.h>
#include "e2e_fixtures.h"
#include "parcel_words.h"
#include "test_util.h"

namespace {

using namespace e2e;  // NOLINT: the fixtures
using vendor_aidl_test::TransactionLog;

// Turns an AIDL interface class into a proxy for its "default" instance. The service name is the
// descriptor, a slash and "default", which is the form AIDL services register under, so the server
// must publish under exactly that string. The wait blocks until the name is registered, so the
// test needs no sleep or retry after starting the child.
template <typename I>
std::shared_ptr<I> Remote() {
  std::string name = std::string(I::descriptor) + "/default";
  // The wait call hands back a strong reference and SpAIBinder adopts it, so the count is dropped
  // when this local goes away. The proxy made from it below holds its own reference.
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  // A local binder would let calls reach the implementation directly, and the test would pass
  // without parcelling anything. This is an EXPECT because gtest's ASSERT macros return nothing
  // and so do not compile in a function that returns a value.
  EXPECT_TRUE(AIBinder_isRemote(binder.get())) << name;
  // Yields nullptr when the binder is null or carries another descriptor. The caller has to test
  // for that before its first call.
  return I::fromBinder(binder);
}

// Checks that the call just made sent exactly one transaction, with the given code and flags. It
// must run once after each proxy call and before the next one, because two calls without a check
// between them would leave two entries and fail the size test. The method name is only a label in
// failure messages and is not compared with anything.
void ExpectSent(TransactionLog* log, transaction_code_t code, binder_flags_t flags,
                const char* method) {
  // Taking the entries also has to empty the log, as each later check again expects a single
  // entry. It happens before the assertions, so a mismatch here does not spill into the next
  // method's check.
  auto entries = log->Take();
  // Guards the entries[0] reads below. A failed ASSERT returns from this helper only, so the test
  // body carries on with the value checks and the remaining methods.
  ASSERT_EQ(entries.size(), 1u) << method;
  EXPECT_EQ(entries[0].code, code) << method;
  EXPECT_EQ(entries[0].flags, flags) << method;
}

// One block per method, in transaction code order. Fixture seeds follow a rule: code times 10 for
// the first argument, one more for each further argument including the out ones, and code times 10
// plus 9 for the result. Code 2 thus uses 20 to 25 for inputs, 26 for its output and 29 for the
// result. A method added as code 38 would start at 380 and return 389. The server has to use the
// same seeds, so a change on one side needs the same change on the other.
TEST(ListenSoundModelCrossProcessTest, EveryMethodAcrossTwoProcesses) {
  // Called for its effect alone, ahead of the thread pool, the child process and the first service
  // lookup.
  vek::binder_ndk::testing::TestRoot();
  // Binder delivers incoming calls, such as notices that a service has registered, on these pool
  // threads. Starting them before the lookup means such a notice can be handled while the main
  // thread waits.
  ABinderProcess_startThreadPool();
  // A named object, so the child lives for the whole test instead of ending with this statement.
  // It is declared before the proxy and the log, and locals are destroyed in reverse order, so
  // both are gone before it is.
  vek::binder_ndk::testing::ChildProcess server({LISTEN_SOUND_MODEL_E2E_SERVER});
  std::shared_ptr<IListenSoundModel> listenSoundModel = Remote<IListenSoundModel>();
  // This has to be an ASSERT: every block below dereferences the pointer, so the test must end
  // here if no proxy was made.
  ASSERT_NE(listenSoundModel, nullptr);
  // Shared by all blocks. Nothing from the service lookup above may show up in it, since the first
  // check already demands exactly one entry.
  TransactionLog log;

  // IListenSoundModel
  {
    // AIDL does not allow primitives as out parameters, so a float or int handed back this way
    // travels in a small parcelable such as FloatValue or IntegerValue.
    FloatValue out_quality{};
    // The method's own return value, which the NDK backend delivers through a last pointer
    // argument. It is separate from the ScopedAStatus, which tells whether the call itself went
    // through. Starting from zero makes an unwritten result differ from a nonzero fixture.
    int32_t result{};
    // Each input is a temporary that lives until the end of this full statement, so it stays valid
    // for the whole synchronous call. Any descriptor inside is released right after.
    ndk::ScopedAStatus call = listenSoundModel->LsmCheckRecordingsQuality(
        Expect<::aidl::android::hardware::common::Ashmem>(10), Expect<int32_t>(11),
        Expect<std::vector<ListenEpdParams>>(12), Expect<int32_t>(13),
        Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(14),
        Expect<std::vector<int32_t>>(15), &out_quality, &result);
    // An EXPECT keeps the test going after a failed call, so the log is still emptied below and
    // the later methods are still exercised.
    EXPECT_TRUE(call.isOk()) << "LsmCheckRecordingsQuality: " << call.getDescription();
    // AIDL numbers methods from 1 in declaration order, so these codes pin the order of the
    // interface. Inserting or moving a method would shift the codes after it and break peers built
    // against the old order. The flags value is the same for every call in this test.
    ExpectSent(&log, 1, 0x10000000u, "IListenSoundModel.LsmCheckRecordingsQuality");
    // The expected value is built afresh from its seed in this process and compared with what the
    // server sent, so both processes must derive equal content from equal seeds.
    EXPECT_TRUE(Same(out_quality, Expect<FloatValue>(16))) << "LsmCheckRecordingsQuality";
    // The seed jumps from 16 to 19 because results end in 9 whatever the number of arguments.
    EXPECT_TRUE(Same(result, Expect<int32_t>(19))) << "LsmCheckRecordingsQuality";
  }
  {
    FloatValue out_quality{};
    int32_t result{};
    // The outputs have the same types as in the call before, but the seeds are 26 and 29 in place
    // of 16 and 19, so a reply meant for the other method would not match.
    ndk::ScopedAStatus call = listenSoundModel->LsmCheckUserRecording(
        Expect<::aidl::android::hardware::common::Ashmem>(20), Expect<int32_t>(21),
        Expect<std::vector<ListenEpdParams>>(22),
        Expect<::aidl::android::hardware::common::Ashmem>(23), Expect<int32_t>(24),
        Expect<int32_t>(25), &out_quality, &result);
    EXPECT_TRUE(call.isOk()) << "LsmCheckUserRecording: " << call.getDescription();
    ExpectSent(&log, 2, 0x10000000u, "IListenSoundModel.LsmCheckUserRecording");
    EXPECT_TRUE(Same(out_quality, Expect<FloatValue>(26))) << "LsmCheckUserRecording";
    EXPECT_TRUE(Same(result, Expect<int32_t>(29))) << "LsmCheckUserRecording";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    IntegerValue out_matchingScore{};
    int32_t result{};
    // Eleven inputs take seeds 30 to 40, so the outputs run past the block of ten and use 41 and
    // 42. Seeds 40 to 42 turn up again in the next method; blocks do not depend on each other, so
    // that overlap is harmless to the order of calls.
    ndk::ScopedAStatus call = listenSoundModel->LsmCreateUserDefinedKeywordModel(
        Expect<::aidl::android::hardware::common::Ashmem>(30), Expect<int32_t>(31),
        Expect<std::string>(32), Expect<std::string>(33), Expect<std::vector<ListenEpdParams>>(34),
        Expect<int32_t>(35), Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(36),
        Expect<std::vector<int32_t>>(37), Expect<::aidl::android::hardware::common::Ashmem>(38),
        Expect<int32_t>(39), Expect<int32_t>(40), &out_output, &out_matchingScore, &result);
    EXPECT_TRUE(call.isOk()) << "LsmCreateUserDefinedKeywordModel: " << call.getDescription();
    ExpectSent(&log, 3, 0x10000000u, "IListenSoundModel.LsmCreateUserDefinedKeywordModel");
    // An Ashmem carries a file descriptor, and Binder gives the receiver its own descriptor, whose
    // number may differ from the sender's. Equality can therefore not rest on the descriptor
    // number, which is why a helper does the comparison.
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(41)))
        << "LsmCreateUserDefinedKeywordModel";
    EXPECT_TRUE(Same(out_matchingScore, Expect<IntegerValue>(42)))
        << "LsmCreateUserDefinedKeywordModel";
    // The result keeps to the code times 10 plus 9 rule, 3 * 10 + 9 = 39, although the argument
    // seeds have already passed it.
    EXPECT_TRUE(Same(result, Expect<int32_t>(39))) << "LsmCreateUserDefinedKeywordModel";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    IntegerValue out_matchingScore{};
    int32_t result{};
    // Nine inputs use 40 to 48, so the outputs are 49 and 50.
    ndk::ScopedAStatus call = listenSoundModel->LsmCreateUserKeywordModel(
        Expect<::aidl::android::hardware::common::Ashmem>(40), Expect<int32_t>(41),
        Expect<std::string>(42), Expect<std::string>(43), Expect<std::vector<ListenEpdParams>>(44),
        Expect<int32_t>(45), Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(46),
        Expect<std::vector<int32_t>>(47), Expect<int32_t>(48), &out_output, &out_matchingScore,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmCreateUserKeywordModel: " << call.getDescription();
    ExpectSent(&log, 4, 0x10000000u, "IListenSoundModel.LsmCreateUserKeywordModel");
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(49)))
        << "LsmCreateUserKeywordModel";
    EXPECT_TRUE(Same(out_matchingScore, Expect<IntegerValue>(50))) << "LsmCreateUserKeywordModel";
    // Seed 49 serves twice here, as an Ashmem for the output and as an int32_t for the result. The
    // template argument selects the fixture type, so a seed only means something together with its
    // type.
    EXPECT_TRUE(Same(result, Expect<int32_t>(49))) << "LsmCreateUserKeywordModel";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmDeleteFromModel(
        Expect<::aidl::android::hardware::common::Ashmem>(50), Expect<int32_t>(51),
        Expect<std::string>(52), Expect<std::string>(53), Expect<int32_t>(54), &out_output,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmDeleteFromModel: " << call.getDescription();
    ExpectSent(&log, 5, 0x10000000u, "IListenSoundModel.LsmDeleteFromModel");
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(55)))
        << "LsmDeleteFromModel";
    EXPECT_TRUE(Same(result, Expect<int32_t>(59))) << "LsmDeleteFromModel";
  }
  {
    IntegerValue out_endPosition{};
    int32_t result{};
    // The recording and its length come after the keyword string, and the seeds follow the
    // argument order: 60 to 64 go in and 65 comes back.
    ndk::ScopedAStatus call = listenSoundModel->LsmFindKeywordEndPosition(
        Expect<::aidl::android::hardware::common::Ashmem>(60), Expect<int32_t>(61),
        Expect<std::string>(62), Expect<::aidl::android::hardware::common::Ashmem>(63),
        Expect<int32_t>(64), &out_endPosition, &result);
    EXPECT_TRUE(call.isOk()) << "LsmFindKeywordEndPosition: " << call.getDescription();
    ExpectSent(&log, 6, 0x10000000u, "IListenSoundModel.LsmFindKeywordEndPosition");
    EXPECT_TRUE(Same(out_endPosition, Expect<IntegerValue>(65))) << "LsmFindKeywordEndPosition";
    EXPECT_TRUE(Same(result, Expect<int32_t>(69))) << "LsmFindKeywordEndPosition";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmGetBinaryModelSize(
        Expect<::aidl::android::hardware::common::Ashmem>(70), Expect<int32_t>(71), &out_size,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetBinaryModelSize: " << call.getDescription();
    ExpectSent(&log, 7, 0x10000000u, "IListenSoundModel.LsmGetBinaryModelSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(72))) << "LsmGetBinaryModelSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(79))) << "LsmGetBinaryModelSize";
  }
  {
    IntegerValue out_count{};
    // For an out array AIDL sends the caller's length along with the request, so the vector is
    // sized before the call. An empty one would tell the server that there is no room for
    // elements.
    std::vector<StringValue> out_phrases(2);
    int32_t result{};
    // AIDL's char maps to char16_t in C++, so this argument needs its own fixture type. Passing an
    // int32_t fixture here would convert silently and test a different value.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetKeywordPhrases(
        Expect<::aidl::android::hardware::common::Ashmem>(80), Expect<int32_t>(81),
        Expect<char16_t>(82), &out_count, &out_phrases, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetKeywordPhrases: " << call.getDescription();
    ExpectSent(&log, 8, 0x10000000u, "IListenSoundModel.LsmGetKeywordPhrases");
    EXPECT_TRUE(Same(out_count, Expect<IntegerValue>(83))) << "LsmGetKeywordPhrases";
    EXPECT_TRUE(Same(out_phrases, Expect<std::vector<StringValue>>(84))) << "LsmGetKeywordPhrases";
    EXPECT_TRUE(Same(result, Expect<int32_t>(89))) << "LsmGetKeywordPhrases";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    // The count comes first here, ahead of the models and their sizes, so the char16_t fixture
    // takes the first seed, 90.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetMergedModelSize(
        Expect<char16_t>(90), Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(91),
        Expect<std::vector<int32_t>>(92), &out_size, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetMergedModelSize: " << call.getDescription();
    ExpectSent(&log, 9, 0x10000000u, "IListenSoundModel.LsmGetMergedModelSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(93))) << "LsmGetMergedModelSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(99))) << "LsmGetMergedModelSize";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    // The seed rule carries on unchanged into three digits: code 10 gives 100 to 104 and a result
    // of 109.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetSizeAfterDeleting(
        Expect<::aidl::android::hardware::common::Ashmem>(100), Expect<int32_t>(101),
        Expect<std::string>(102), Expect<std::string>(103), &out_size, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetSizeAfterDeleting: " << call.getDescription();
    ExpectSent(&log, 10, 0x10000000u, "IListenSoundModel.LsmGetSizeAfterDeleting");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(104))) << "LsmGetSizeAfterDeleting";
    EXPECT_TRUE(Same(result, Expect<int32_t>(109))) << "LsmGetSizeAfterDeleting";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    // This method has the same parameter types as LsmGetBinaryModelSize and
    // LsmGetStrippedUserKeywordModelSize, so the compiler cannot notice a mix-up among them. The
    // code (7, 11 or 13) and the size seed (72, 112 or 132) tell them apart.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetSortedKeywordStatesUserKeywordModelSize(
        Expect<::aidl::android::hardware::common::Ashmem>(110), Expect<int32_t>(111), &out_size,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetSortedKeywordStatesUserKeywordModelSize: "
                             << call.getDescription();
    ExpectSent(&log, 11, 0x10000000u,
               "IListenSoundModel.LsmGetSortedKeywordStatesUserKeywordModelSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(112)))
        << "LsmGetSortedKeywordStatesUserKeywordModelSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(119)))
        << "LsmGetSortedKeywordStatesUserKeywordModelSize";
  }
  {
    // Sized to two elements up front, as with the phrases above, but here the elements are whole
    // header structures, so nested fields have to survive the trip too.
    std::vector<ListenSoundModelHeader> out_headers(2);
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmGetSoundModelHeader(
        Expect<::aidl::android::hardware::common::Ashmem>(120), Expect<int32_t>(121), &out_headers,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetSoundModelHeader: " << call.getDescription();
    ExpectSent(&log, 12, 0x10000000u, "IListenSoundModel.LsmGetSoundModelHeader");
    EXPECT_TRUE(Same(out_headers, Expect<std::vector<ListenSoundModelHeader>>(122)))
        << "LsmGetSoundModelHeader";
    EXPECT_TRUE(Same(result, Expect<int32_t>(129))) << "LsmGetSoundModelHeader";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmGetStrippedUserKeywordModelSize(
        Expect<::aidl::android::hardware::common::Ashmem>(130), Expect<int32_t>(131), &out_size,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetStrippedUserKeywordModelSize: " << call.getDescription();
    ExpectSent(&log, 13, 0x10000000u, "IListenSoundModel.LsmGetStrippedUserKeywordModelSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(132))) << "LsmGetStrippedUserKeywordModelSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(139))) << "LsmGetStrippedUserKeywordModelSize";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    // The two strings precede the first Ashmem in this signature, so 140 and 141 are strings and
    // 142 is the model.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetUserDefinedKeywordApproxSize(
        Expect<std::string>(140), Expect<std::string>(141),
        Expect<::aidl::android::hardware::common::Ashmem>(142), Expect<int32_t>(143),
        Expect<int32_t>(144), &out_size, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetUserDefinedKeywordApproxSize: " << call.getDescription();
    ExpectSent(&log, 14, 0x10000000u, "IListenSoundModel.LsmGetUserDefinedKeywordApproxSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(145))) << "LsmGetUserDefinedKeywordApproxSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(149))) << "LsmGetUserDefinedKeywordApproxSize";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    // Ten inputs fill 150 to 159, which pushes the output to 160. The result stays at 159 and so
    // shares its seed and type with the last input.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetUserDefinedKeywordSize(
        Expect<::aidl::android::hardware::common::Ashmem>(150), Expect<int32_t>(151),
        Expect<std::string>(152), Expect<std::string>(153),
        Expect<std::vector<ListenEpdParams>>(154), Expect<int32_t>(155),
        Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(156),
        Expect<std::vector<int32_t>>(157), Expect<::aidl::android::hardware::common::Ashmem>(158),
        Expect<int32_t>(159), &out_size, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetUserDefinedKeywordSize: " << call.getDescription();
    ExpectSent(&log, 15, 0x10000000u, "IListenSoundModel.LsmGetUserDefinedKeywordSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(160))) << "LsmGetUserDefinedKeywordSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(159))) << "LsmGetUserDefinedKeywordSize";
  }
  {
    IntegerValue out_size{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmGetUserKeywordModelSize(
        Expect<::aidl::android::hardware::common::Ashmem>(160), Expect<int32_t>(161),
        Expect<std::string>(162), Expect<std::string>(163), &out_size, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetUserKeywordModelSize: " << call.getDescription();
    ExpectSent(&log, 16, 0x10000000u, "IListenSoundModel.LsmGetUserKeywordModelSize");
    EXPECT_TRUE(Same(out_size, Expect<IntegerValue>(164))) << "LsmGetUserKeywordModelSize";
    EXPECT_TRUE(Same(result, Expect<int32_t>(169))) << "LsmGetUserKeywordModelSize";
  }
  {
    IntegerValue out_count{};
    std::vector<StringValue> out_names(2);
    int32_t result{};
    // Same parameter types as LsmGetKeywordPhrases. Only the code, 17 instead of 8, and the seeds,
    // 173 and 174 instead of 83 and 84, show that the right method answered.
    ndk::ScopedAStatus call = listenSoundModel->LsmGetUserNames(
        Expect<::aidl::android::hardware::common::Ashmem>(170), Expect<int32_t>(171),
        Expect<char16_t>(172), &out_count, &out_names, &result);
    EXPECT_TRUE(call.isOk()) << "LsmGetUserNames: " << call.getDescription();
    ExpectSent(&log, 17, 0x10000000u, "IListenSoundModel.LsmGetUserNames");
    EXPECT_TRUE(Same(out_count, Expect<IntegerValue>(173))) << "LsmGetUserNames";
    EXPECT_TRUE(Same(out_names, Expect<std::vector<StringValue>>(174))) << "LsmGetUserNames";
    EXPECT_TRUE(Same(result, Expect<int32_t>(179))) << "LsmGetUserNames";
  }
  {
    int32_t result{};
    // Nothing but the result comes back, so the seeds go straight from 181 to 189.
    ndk::ScopedAStatus call = listenSoundModel->LsmLoadConfParams(Expect<std::vector<uint8_t>>(180),
                                                                  Expect<int32_t>(181), &result);
    EXPECT_TRUE(call.isOk()) << "LsmLoadConfParams: " << call.getDescription();
    ExpectSent(&log, 18, 0x10000000u, "IListenSoundModel.LsmLoadConfParams");
    EXPECT_TRUE(Same(result, Expect<int32_t>(189))) << "LsmLoadConfParams";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmMergeModels(
        Expect<char16_t>(190), Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(191),
        Expect<std::vector<int32_t>>(192), Expect<int32_t>(193), &out_output, &result);
    EXPECT_TRUE(call.isOk()) << "LsmMergeModels: " << call.getDescription();
    ExpectSent(&log, 19, 0x10000000u, "IListenSoundModel.LsmMergeModels");
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(194)))
        << "LsmMergeModels";
    EXPECT_TRUE(Same(result, Expect<int32_t>(199))) << "LsmMergeModels";
  }
  {
    std::vector<ListenDetectionEventType> out_events(2);
    int32_t result{};
    // Seed 202 is an input although it follows the data and its size directly; the parsed events
    // come back separately under 203.
    ndk::ScopedAStatus call = listenSoundModel->LsmParseDetectionEventData(
        Expect<::aidl::android::hardware::common::Ashmem>(200), Expect<int32_t>(201),
        Expect<std::vector<ListenEventPayload>>(202), &out_events, &result);
    EXPECT_TRUE(call.isOk()) << "LsmParseDetectionEventData: " << call.getDescription();
    ExpectSent(&log, 20, 0x10000000u, "IListenSoundModel.LsmParseDetectionEventData");
    EXPECT_TRUE(Same(out_events, Expect<std::vector<ListenDetectionEventType>>(203)))
        << "LsmParseDetectionEventData";
    EXPECT_TRUE(Same(result, Expect<int32_t>(209))) << "LsmParseDetectionEventData";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_epdModel{};
    // Three model and size pairs alternate and a model type follows. With two inputs and seven
    // outputs the seeds run from 210 to 218 and the result takes 219, so this block is exactly
    // full; one more argument would share the result's seed.
    IntegerValue out_epdModelSize{};
    ::aidl::android::hardware::common::Ashmem out_userModel{};
    IntegerValue out_userModelSize{};
    ::aidl::android::hardware::common::Ashmem out_pdkModel{};
    IntegerValue out_pdkModelSize{};
    IntegerValue out_modelType{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmParseFromBigSoundModel(
        Expect<::aidl::android::hardware::common::Ashmem>(210), Expect<int32_t>(211), &out_epdModel,
        &out_epdModelSize, &out_userModel, &out_userModelSize, &out_pdkModel, &out_pdkModelSize,
        &out_modelType, &result);
    EXPECT_TRUE(call.isOk()) << "LsmParseFromBigSoundModel: " << call.getDescription();
    ExpectSent(&log, 21, 0x10000000u, "IListenSoundModel.LsmParseFromBigSoundModel");
    // Neighbouring outputs share their types, so swapped pointers would still compile. Distinct
    // seeds expose that: the user model must match 214 and the pdk model 216.
    EXPECT_TRUE(Same(out_epdModel, Expect<::aidl::android::hardware::common::Ashmem>(212)))
        << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(out_epdModelSize, Expect<IntegerValue>(213))) << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(out_userModel, Expect<::aidl::android::hardware::common::Ashmem>(214)))
        << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(out_userModelSize, Expect<IntegerValue>(215))) << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(out_pdkModel, Expect<::aidl::android::hardware::common::Ashmem>(216)))
        << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(out_pdkModelSize, Expect<IntegerValue>(217))) << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(out_modelType, Expect<IntegerValue>(218))) << "LsmParseFromBigSoundModel";
    EXPECT_TRUE(Same(result, Expect<int32_t>(219))) << "LsmParseFromBigSoundModel";
  }
  {
    std::vector<ListenSoundModelInfo> out_infos(2);
    int32_t result{};
    ndk::ScopedAStatus call =
        listenSoundModel->LsmQuerySoundModel(Expect<::aidl::android::hardware::common::Ashmem>(220),
                                             Expect<int32_t>(221), &out_infos, &result);
    EXPECT_TRUE(call.isOk()) << "LsmQuerySoundModel: " << call.getDescription();
    ExpectSent(&log, 22, 0x10000000u, "IListenSoundModel.LsmQuerySoundModel");
    EXPECT_TRUE(Same(out_infos, Expect<std::vector<ListenSoundModelInfo>>(222)))
        << "LsmQuerySoundModel";
    EXPECT_TRUE(Same(result, Expect<int32_t>(229))) << "LsmQuerySoundModel";
  }
  {
    int32_t result{};
    // The headers sent here come from seed 230, not from the reply of LsmGetSoundModelHeader. No
    // block uses data from an earlier one.
    ndk::ScopedAStatus call = listenSoundModel->LsmReleaseSoundModelHeader(
        Expect<std::vector<ListenSoundModelHeader>>(230), &result);
    EXPECT_TRUE(call.isOk()) << "LsmReleaseSoundModelHeader: " << call.getDescription();
    ExpectSent(&log, 23, 0x10000000u, "IListenSoundModel.LsmReleaseSoundModelHeader");
    EXPECT_TRUE(Same(result, Expect<int32_t>(239))) << "LsmReleaseSoundModelHeader";
  }
  {
    // Bytes go in as a plain uint8_t vector but come back as a vector of ByteValue parcelables, so
    // the two directions need different fixtures.
    std::vector<ByteValue> out_data(2);
    IntegerValue out_dataSize{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlGet(
        Expect<std::vector<ListenSmlModel>>(240), Expect<int32_t>(241),
        Expect<std::vector<uint8_t>>(242), Expect<int32_t>(243), &out_data, &out_dataSize, &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlGet: " << call.getDescription();
    ExpectSent(&log, 24, 0x10000000u, "IListenSoundModel.LsmSmlGet");
    EXPECT_TRUE(Same(out_data, Expect<std::vector<ByteValue>>(244))) << "LsmSmlGet";
    EXPECT_TRUE(Same(out_dataSize, Expect<IntegerValue>(245))) << "LsmSmlGet";
    EXPECT_TRUE(Same(result, Expect<int32_t>(249))) << "LsmSmlGet";
  }
  {
    int32_t result{};
    // Two byte vectors, each followed by an int32_t, are mixed with other integers of the same
    // type. Different seeds for 252, 253 and 255 make the three integers distinguishable.
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlGetReqMem(
        Expect<int32_t>(250), Expect<std::vector<uint8_t>>(251), Expect<int32_t>(252),
        Expect<int32_t>(253), Expect<std::vector<uint8_t>>(254), Expect<int32_t>(255), &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlGetReqMem: " << call.getDescription();
    ExpectSent(&log, 25, 0x10000000u, "IListenSoundModel.LsmSmlGetReqMem");
    EXPECT_TRUE(Same(result, Expect<int32_t>(259))) << "LsmSmlGetReqMem";
  }
  {
    std::vector<ByteValue> out_data(2);
    IntegerValue out_dataSize{};
    int32_t result{};
    // The v2 form takes a single ListenSmlModel where LsmSmlGet takes a vector. They are separate
    // methods with their own codes, 26 and 24, not overloads.
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlGet_v2(
        Expect<ListenSmlModel>(260), Expect<int32_t>(261), Expect<std::vector<uint8_t>>(262),
        Expect<int32_t>(263), &out_data, &out_dataSize, &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlGet_v2: " << call.getDescription();
    ExpectSent(&log, 26, 0x10000000u, "IListenSoundModel.LsmSmlGet_v2");
    EXPECT_TRUE(Same(out_data, Expect<std::vector<ByteValue>>(264))) << "LsmSmlGet_v2";
    EXPECT_TRUE(Same(out_dataSize, Expect<IntegerValue>(265))) << "LsmSmlGet_v2";
    EXPECT_TRUE(Same(result, Expect<int32_t>(269))) << "LsmSmlGet_v2";
  }
  {
    std::vector<ListenSmlModel> out_models(2);
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlInit(
        Expect<int32_t>(270), Expect<std::vector<uint8_t>>(271), Expect<int32_t>(272),
        Expect<std::vector<uint8_t>>(273), Expect<int32_t>(274), &out_models, &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlInit: " << call.getDescription();
    ExpectSent(&log, 27, 0x10000000u, "IListenSoundModel.LsmSmlInit");
    EXPECT_TRUE(Same(out_models, Expect<std::vector<ListenSmlModel>>(275))) << "LsmSmlInit";
    EXPECT_TRUE(Same(result, Expect<int32_t>(279))) << "LsmSmlInit";
  }
  {
    // A single structure needs no size beforehand, unlike the two-element vector for LsmSmlInit.
    // The fourth argument differs as well: an Ashmem here, a byte vector there.
    ListenSmlModel out_model{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlInit_v2(
        Expect<int32_t>(280), Expect<std::vector<uint8_t>>(281), Expect<int32_t>(282),
        Expect<::aidl::android::hardware::common::Ashmem>(283), Expect<int32_t>(284), &out_model,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlInit_v2: " << call.getDescription();
    ExpectSent(&log, 28, 0x10000000u, "IListenSoundModel.LsmSmlInit_v2");
    EXPECT_TRUE(Same(out_model, Expect<ListenSmlModel>(285))) << "LsmSmlInit_v2";
    EXPECT_TRUE(Same(result, Expect<int32_t>(289))) << "LsmSmlInit_v2";
  }
  {
    std::vector<ByteValue> out_output(2);
    IntegerValue out_outputFilled{};
    IntegerValue out_status{};
    int32_t result{};
    // The filled size and the status are both IntegerValue and sit side by side, so 295 against
    // 296 is what reveals a swap.
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlProcess(
        Expect<std::vector<ListenSmlModel>>(290), Expect<std::vector<uint8_t>>(291),
        Expect<int32_t>(292), Expect<int32_t>(293), &out_output, &out_outputFilled, &out_status,
        &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlProcess: " << call.getDescription();
    ExpectSent(&log, 29, 0x10000000u, "IListenSoundModel.LsmSmlProcess");
    EXPECT_TRUE(Same(out_output, Expect<std::vector<ByteValue>>(294))) << "LsmSmlProcess";
    EXPECT_TRUE(Same(out_outputFilled, Expect<IntegerValue>(295))) << "LsmSmlProcess";
    EXPECT_TRUE(Same(out_status, Expect<IntegerValue>(296))) << "LsmSmlProcess";
    EXPECT_TRUE(Same(result, Expect<int32_t>(299))) << "LsmSmlProcess";
  }
  {
    std::vector<ByteValue> out_output(2);
    IntegerValue out_outputFilled{};
    IntegerValue out_status{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlProcess_v2(
        Expect<ListenSmlModel>(300), Expect<std::vector<uint8_t>>(301), Expect<int32_t>(302),
        Expect<int32_t>(303), &out_output, &out_outputFilled, &out_status, &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlProcess_v2: " << call.getDescription();
    ExpectSent(&log, 30, 0x10000000u, "IListenSoundModel.LsmSmlProcess_v2");
    EXPECT_TRUE(Same(out_output, Expect<std::vector<ByteValue>>(304))) << "LsmSmlProcess_v2";
    EXPECT_TRUE(Same(out_outputFilled, Expect<IntegerValue>(305))) << "LsmSmlProcess_v2";
    EXPECT_TRUE(Same(out_status, Expect<IntegerValue>(306))) << "LsmSmlProcess_v2";
    EXPECT_TRUE(Same(result, Expect<int32_t>(309))) << "LsmSmlProcess_v2";
  }
  {
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlSet(
        Expect<std::vector<ListenSmlModel>>(310), Expect<int32_t>(311),
        Expect<std::vector<uint8_t>>(312), Expect<int32_t>(313), &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlSet: " << call.getDescription();
    ExpectSent(&log, 31, 0x10000000u, "IListenSoundModel.LsmSmlSet");
    EXPECT_TRUE(Same(result, Expect<int32_t>(319))) << "LsmSmlSet";
  }
  {
    int32_t result{};
    // Matches LsmSmlSet except for the first argument, which is one model and not a vector.
    ndk::ScopedAStatus call = listenSoundModel->LsmSmlSet_v2(
        Expect<ListenSmlModel>(320), Expect<int32_t>(321), Expect<std::vector<uint8_t>>(322),
        Expect<int32_t>(323), &result);
    EXPECT_TRUE(call.isOk()) << "LsmSmlSet_v2: " << call.getDescription();
    ExpectSent(&log, 32, 0x10000000u, "IListenSoundModel.LsmSmlSet_v2");
    EXPECT_TRUE(Same(result, Expect<int32_t>(329))) << "LsmSmlSet_v2";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmSortKeywordStatesOfUserKeywordModel(
        Expect<::aidl::android::hardware::common::Ashmem>(330), Expect<int32_t>(331),
        Expect<int32_t>(332), &out_output, &result);
    EXPECT_TRUE(call.isOk()) << "LsmSortKeywordStatesOfUserKeywordModel: " << call.getDescription();
    ExpectSent(&log, 33, 0x10000000u, "IListenSoundModel.LsmSortKeywordStatesOfUserKeywordModel");
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(333)))
        << "LsmSortKeywordStatesOfUserKeywordModel";
    EXPECT_TRUE(Same(result, Expect<int32_t>(339))) << "LsmSortKeywordStatesOfUserKeywordModel";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    IntegerValue out_outputSize{};
    int32_t result{};
    // The stripped model and its size are separate outputs, checked under 342 and 343.
    ndk::ScopedAStatus call = listenSoundModel->LsmStripUserKeywordModel(
        Expect<::aidl::android::hardware::common::Ashmem>(340), Expect<int32_t>(341), &out_output,
        &out_outputSize, &result);
    EXPECT_TRUE(call.isOk()) << "LsmStripUserKeywordModel: " << call.getDescription();
    ExpectSent(&log, 34, 0x10000000u, "IListenSoundModel.LsmStripUserKeywordModel");
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(342)))
        << "LsmStripUserKeywordModel";
    EXPECT_TRUE(Same(out_outputSize, Expect<IntegerValue>(343))) << "LsmStripUserKeywordModel";
    EXPECT_TRUE(Same(result, Expect<int32_t>(349))) << "LsmStripUserKeywordModel";
  }
  {
    ::aidl::android::hardware::common::Ashmem out_output{};
    IntegerValue out_outputSize{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmTuneUserDefinedKeywordModelThreshold(
        Expect<::aidl::android::hardware::common::Ashmem>(350), Expect<int32_t>(351),
        Expect<std::string>(352), Expect<::aidl::android::hardware::common::Ashmem>(353),
        Expect<int32_t>(354), &out_output, &out_outputSize, &result);
    EXPECT_TRUE(call.isOk()) << "LsmTuneUserDefinedKeywordModelThreshold: "
                             << call.getDescription();
    ExpectSent(&log, 35, 0x10000000u, "IListenSoundModel.LsmTuneUserDefinedKeywordModelThreshold");
    EXPECT_TRUE(Same(out_output, Expect<::aidl::android::hardware::common::Ashmem>(355)))
        << "LsmTuneUserDefinedKeywordModelThreshold";
    EXPECT_TRUE(Same(out_outputSize, Expect<IntegerValue>(356)))
        << "LsmTuneUserDefinedKeywordModelThreshold";
    EXPECT_TRUE(Same(result, Expect<int32_t>(359))) << "LsmTuneUserDefinedKeywordModelThreshold";
  }
  {
    IntegerValue out_confidence{};
    int32_t result{};
    ndk::ScopedAStatus call = listenSoundModel->LsmVerifyUserRecording(
        Expect<::aidl::android::hardware::common::Ashmem>(360), Expect<int32_t>(361),
        Expect<std::string>(362), Expect<std::vector<ListenEpdParams>>(363),
        Expect<::aidl::android::hardware::common::Ashmem>(364), Expect<int32_t>(365),
        &out_confidence, &result);
    EXPECT_TRUE(call.isOk()) << "LsmVerifyUserRecording: " << call.getDescription();
    ExpectSent(&log, 36, 0x10000000u, "IListenSoundModel.LsmVerifyUserRecording");
    EXPECT_TRUE(Same(out_confidence, Expect<IntegerValue>(366))) << "LsmVerifyUserRecording";
    EXPECT_TRUE(Same(result, Expect<int32_t>(369))) << "LsmVerifyUserRecording";
  }
  {
    std::vector<ListenQualityCheckResult> out_results(2);
    int32_t result{};
    // One more int32_t input than LsmVerifyUserRecording moves the output to the eighth place,
    // seed 377. It is also a vector of result structures here instead of a single IntegerValue.
    ndk::ScopedAStatus call = listenSoundModel->LsmVerifyUserRecordingExt(
        Expect<::aidl::android::hardware::common::Ashmem>(370), Expect<int32_t>(371),
        Expect<std::string>(372), Expect<std::vector<ListenEpdParams>>(373),
        Expect<::aidl::android::hardware::common::Ashmem>(374), Expect<int32_t>(375),
        Expect<int32_t>(376), &out_results, &result);
    EXPECT_TRUE(call.isOk()) << "LsmVerifyUserRecordingExt: " << call.getDescription();
    ExpectSent(&log, 37, 0x10000000u, "IListenSoundModel.LsmVerifyUserRecordingExt");
    EXPECT_TRUE(Same(out_results, Expect<std::vector<ListenQualityCheckResult>>(377)))
        << "LsmVerifyUserRecordingExt";
    EXPECT_TRUE(Same(result, Expect<int32_t>(379))) << "LsmVerifyUserRecordingExt";
  }
  {
    // Version and hash are calls every versioned AIDL interface answers besides its own methods.
    // The starting values are replaced by the replies before they are compared.
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(listenSoundModel->getInterfaceVersion(&version).isOk());
    // The repeated call is deliberate input to the count below: the proxy keeps the version after
    // the first reply, so this one must succeed without a transaction. Three calls therefore leave
    // two log entries.
    ASSERT_TRUE(listenSoundModel->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(listenSoundModel->getInterfaceHash(&hash).isOk());
    // The left side comes from the server and the right side is the constant compiled into this
    // client, so both must be built from the same version of the interface.
    EXPECT_EQ(version, IListenSoundModel::version);
    EXPECT_EQ(hash, IListenSoundModel::hash);
    // The log is read directly because ExpectSent accepts only a single entry.
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    // Entries are in sending order: the first version call, then the hash call. Their codes sit
    // far above the method codes 1 to 37 and count downwards, so new methods do not run into them.
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0x10000000u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0x10000000u);
  }
  // Stopping comes last because the proxy has no one to answer it afterwards. The zero is part of
  // the test, so a server that ends with another value fails it even if every reply matched.
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
