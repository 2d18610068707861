// The server of the cross-process test: every interface of the package
// registered under "<descriptor>/default"; every method compares what
// arrives with the values the client was to send (e2e_fixtures.h) and
// answers with the values the client expects back. Exits, once its input
// closes and every method has been called once, with the number of calls
// whose values differed.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/BnListenSoundModel.h>
#include "e2e_counter.h"
#include "e2e_fixtures.h"

namespace {

using namespace e2e;  // NOLINT: the fixtures

// Keeps no data of its own, so its methods can run on several binder threads at once; what they
// share is Counter. They follow one pattern: compare the inputs, fill the outputs, report to
// Counter. Seeds come in blocks of ten by position in the class, from 10 for the first method to
// 370 for the last. Inputs take the first numbers in parameter order, outputs the next ones, and
// the return value the block's start plus nine. The client has to use the same numbers, so a
// parameter added in the middle shifts the seeds on both sides.
class ListenSoundModelServer : public BnListenSoundModel {
 public:
  // Inputs take seeds 10 to 15, out_quality 16 and the return value 19, with 17 and 18 left free.
  // in_numRecordings is just a seeded number and need not match the length of in_recordings.
  ndk::ScopedAStatus LsmCheckRecordingsQuality(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::vector<ListenEpdParams>& in_epdParams, int32_t in_numRecordings,
      const std::vector<::aidl::android::hardware::common::Ashmem>& in_recordings,
      const std::vector<int32_t>& in_recordingSizes, FloatValue* out_quality,
      int32_t* _aidl_return) override {
    // same only ever goes from true to false. Once it is false, && skips the later comparisons,
    // and the expected values for them are not even built.
    bool same = true;
    // Expect is given the parameter's own type, because the type selects the Same overload that
    // compares the two. A region has to be judged by content: the descriptor that binder delivers
    // belongs to this process, and its number says nothing about the sender's.
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(10));
    same = same && Same(in_modelSize, Expect<int32_t>(11));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(12));
    same = same && Same(in_numRecordings, Expect<int32_t>(13));
    same = same &&
           Same(in_recordings, Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(14));
    same = same && Same(in_recordingSizes, Expect<std::vector<int32_t>>(15));
    // Outputs are filled whether or not the inputs matched. The client can then check the way back
    // by itself, and an error in one direction does not hide one in the other.
    Fill(out_quality, 16);
    // The value the AIDL method returns is one more output behind a pointer; the C++ result of the
    // function is the binder status.
    Fill(_aidl_return, 19);
    // Reporting comes last, when the outputs are ready. The status that Call gives back becomes
    // the status of the method, and the generated stub writes the outputs into the reply only when
    // that status is ok.
    return Counter::Get().Call("IListenSoundModel.LsmCheckRecordingsQuality", same);
  }
  // A single region follows the vector of records here, where the previous method sends a vector
  // of regions. The inputs take seeds 20 to 25, and in_maxSilence, the last of them, is followed
  // directly by out_quality with 26.
  ndk::ScopedAStatus LsmCheckUserRecording(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::vector<ListenEpdParams>& in_epdParams,
      const ::aidl::android::hardware::common::Ashmem& in_recording, int32_t in_recordingSize,
      int32_t in_maxSilence, FloatValue* out_quality, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(20));
    same = same && Same(in_modelSize, Expect<int32_t>(21));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(22));
    same = same && Same(in_recording, Expect<::aidl::android::hardware::common::Ashmem>(23));
    same = same && Same(in_recordingSize, Expect<int32_t>(24));
    same = same && Same(in_maxSilence, Expect<int32_t>(25));
    Fill(out_quality, 26);
    Fill(_aidl_return, 29);
    return Counter::Get().Call("IListenSoundModel.LsmCheckUserRecording", same);
  }
  // Eleven inputs run past the block of ten: they take seeds 30 to 40, and the outputs 41 and 42.
  // The next method uses 40 to 42 again for its own inputs, which does not disturb the comparison,
  // since a value is checked only within its own call.
  ndk::ScopedAStatus LsmCreateUserDefinedKeywordModel(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::string& in_user,
      const std::vector<ListenEpdParams>& in_epdParams, int32_t in_numRecordings,
      const std::vector<::aidl::android::hardware::common::Ashmem>& in_recordings,
      const std::vector<int32_t>& in_recordingSizes,
      const ::aidl::android::hardware::common::Ashmem& in_language, int32_t in_languageSize,
      int32_t in_outputSize, ::aidl::android::hardware::common::Ashmem* out_output,
      IntegerValue* out_matchingScore, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(30));
    same = same && Same(in_modelSize, Expect<int32_t>(31));
    same = same && Same(in_keyword, Expect<std::string>(32));
    same = same && Same(in_user, Expect<std::string>(33));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(34));
    same = same && Same(in_numRecordings, Expect<int32_t>(35));
    same = same &&
           Same(in_recordings, Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(36));
    same = same && Same(in_recordingSizes, Expect<std::vector<int32_t>>(37));
    same = same && Same(in_language, Expect<::aidl::android::hardware::common::Ashmem>(38));
    same = same && Same(in_languageSize, Expect<int32_t>(39));
    same = same && Same(in_outputSize, Expect<int32_t>(40));
    Fill(out_output, 41);
    Fill(out_matchingScore, 42);
    // The return value keeps the offset nine even though in_languageSize already has seed 39. The
    // client has to expect 39 here, not the number after 42.
    Fill(_aidl_return, 39);
    return Counter::Get().Call("IListenSoundModel.LsmCreateUserDefinedKeywordModel", same);
  }
  // Nine inputs take seeds 40 to 48, so out_matchingScore ends up on 50, which is also the seed of
  // in_model in the next method.
  ndk::ScopedAStatus LsmCreateUserKeywordModel(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::string& in_user,
      const std::vector<ListenEpdParams>& in_epdParams, int32_t in_numRecordings,
      const std::vector<::aidl::android::hardware::common::Ashmem>& in_recordings,
      const std::vector<int32_t>& in_recordingSizes, int32_t in_outputSize,
      ::aidl::android::hardware::common::Ashmem* out_output, IntegerValue* out_matchingScore,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(40));
    same = same && Same(in_modelSize, Expect<int32_t>(41));
    same = same && Same(in_keyword, Expect<std::string>(42));
    same = same && Same(in_user, Expect<std::string>(43));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(44));
    same = same && Same(in_numRecordings, Expect<int32_t>(45));
    same = same &&
           Same(in_recordings, Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(46));
    same = same && Same(in_recordingSizes, Expect<std::vector<int32_t>>(47));
    same = same && Same(in_outputSize, Expect<int32_t>(48));
    Fill(out_output, 49);
    Fill(out_matchingScore, 50);
    // Seed 49 serves both out_output and the return value. One is an Ashmem and the other an
    // int32_t, so different Fill overloads make the two values.
    Fill(_aidl_return, 49);
    return Counter::Get().Call("IListenSoundModel.LsmCreateUserKeywordModel", same);
  }
  // in_keyword and in_user are neighbours of the same type. Their separate seeds, 52 and 53, are
  // what can make a swap between them show, since the compiler would accept it.
  ndk::ScopedAStatus LsmDeleteFromModel(const ::aidl::android::hardware::common::Ashmem& in_model,
                                        int32_t in_modelSize, const std::string& in_keyword,
                                        const std::string& in_user, int32_t in_outputSize,
                                        ::aidl::android::hardware::common::Ashmem* out_output,
                                        int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(50));
    same = same && Same(in_modelSize, Expect<int32_t>(51));
    same = same && Same(in_keyword, Expect<std::string>(52));
    same = same && Same(in_user, Expect<std::string>(53));
    same = same && Same(in_outputSize, Expect<int32_t>(54));
    // The region has to be set even after a mismatch. An Ashmem whose descriptor is unset cannot
    // be written to the reply, so the call would fail in transport instead of being counted as a
    // difference.
    Fill(out_output, 55);
    Fill(_aidl_return, 59);
    return Counter::Get().Call("IListenSoundModel.LsmDeleteFromModel", same);
  }
  // Two regions travel in one call, in_model with seed 60 and in_recording with 63, so that
  // descriptors delivered in the wrong order can be told apart by content.
  ndk::ScopedAStatus LsmFindKeywordEndPosition(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const ::aidl::android::hardware::common::Ashmem& in_recording,
      int32_t in_recordingSize, IntegerValue* out_endPosition, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(60));
    same = same && Same(in_modelSize, Expect<int32_t>(61));
    same = same && Same(in_keyword, Expect<std::string>(62));
    same = same && Same(in_recording, Expect<::aidl::android::hardware::common::Ashmem>(63));
    same = same && Same(in_recordingSize, Expect<int32_t>(64));
    Fill(out_endPosition, 65);
    Fill(_aidl_return, 69);
    return Counter::Get().Call("IListenSoundModel.LsmFindKeywordEndPosition", same);
  }
  // LsmGetSortedKeywordStatesUserKeywordModelSize and LsmGetStrippedUserKeywordModelSize have this
  // same parameter list. Only the seeds separate the three: inputs start at 70 here and at 110 and
  // 130 there, so a call that reached the wrong method would be compared with other expected
  // values.
  ndk::ScopedAStatus LsmGetBinaryModelSize(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      IntegerValue* out_size, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(70));
    same = same && Same(in_modelSize, Expect<int32_t>(71));
    // AIDL allows no primitive as an out parameter, so an integer output travels inside an
    // IntegerValue record, while the return value can be a plain int32_t. The record multiplies
    // its seed, so the number inside is made from 72 * 31 = 2232.
    Fill(out_size, 72);
    Fill(_aidl_return, 79);
    return Counter::Get().Call("IListenSoundModel.LsmGetBinaryModelSize", same);
  }
  // in_numKeywords is an AIDL char, which is char16_t in C++, and Expect has to name that type:
  // int32_t would ask for a value of another type.
  ndk::ScopedAStatus LsmGetKeywordPhrases(const ::aidl::android::hardware::common::Ashmem& in_model,
                                          int32_t in_modelSize, char16_t in_numKeywords,
                                          IntegerValue* out_count,
                                          std::vector<StringValue>* out_phrases,
                                          int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(80));
    same = same && Same(in_modelSize, Expect<int32_t>(81));
    same = same && Same(in_numKeywords, Expect<char16_t>(82));
    Fill(out_count, 83);
    // The stub sizes an out vector to the length the client sent, so this length is really an
    // input and is checked like one. The check has to come before the Fill below, after which the
    // vector would show what Fill left and not what arrived.
    same = same && out_phrases->size() == 2;
    Fill(out_phrases, 84);
    Fill(_aidl_return, 89);
    return Counter::Get().Call("IListenSoundModel.LsmGetKeywordPhrases", same);
  }
  // Seeds follow position and not meaning: the count comes first here and takes 90, and the two
  // vectors take 91 and 92. in_numModels is not the length of either vector.
  ndk::ScopedAStatus LsmGetMergedModelSize(
      char16_t in_numModels,
      const std::vector<::aidl::android::hardware::common::Ashmem>& in_models,
      const std::vector<int32_t>& in_modelSizes, IntegerValue* out_size,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_numModels, Expect<char16_t>(90));
    same =
        same && Same(in_models, Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(91));
    same = same && Same(in_modelSizes, Expect<std::vector<int32_t>>(92));
    Fill(out_size, 93);
    Fill(_aidl_return, 99);
    return Counter::Get().Call("IListenSoundModel.LsmGetMergedModelSize", same);
  }
  // LsmGetUserKeywordModelSize takes the same parameters in the same order. The block tells them
  // apart: in_model has seed 100 here and 160 there.
  ndk::ScopedAStatus LsmGetSizeAfterDeleting(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::string& in_user, IntegerValue* out_size,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(100));
    same = same && Same(in_modelSize, Expect<int32_t>(101));
    same = same && Same(in_keyword, Expect<std::string>(102));
    same = same && Same(in_user, Expect<std::string>(103));
    Fill(out_size, 104);
    Fill(_aidl_return, 109);
    return Counter::Get().Call("IListenSoundModel.LsmGetSizeAfterDeleting", same);
  }
  // Inputs take seeds 110 and 111, out_size 112 and the return value 119. The gap from 113 to 118
  // leaves room for more parameters without moving the return value.
  ndk::ScopedAStatus LsmGetSortedKeywordStatesUserKeywordModelSize(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      IntegerValue* out_size, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(110));
    same = same && Same(in_modelSize, Expect<int32_t>(111));
    Fill(out_size, 112);
    Fill(_aidl_return, 119);
    return Counter::Get().Call("IListenSoundModel.LsmGetSortedKeywordStatesUserKeywordModelSize",
                               same);
  }
  // The reply is a vector of records with nine fields each. Fill hands the vector one seed, 122,
  // and the record's own overload then spreads the seed an element gets over its fields.
  ndk::ScopedAStatus LsmGetSoundModelHeader(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      std::vector<ListenSoundModelHeader>* out_headers, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(120));
    same = same && Same(in_modelSize, Expect<int32_t>(121));
    // Checks the length the client asked for; a length lost on the way in would otherwise be
    // covered up once the vector is filled.
    same = same && out_headers->size() == 2;
    Fill(out_headers, 122);
    Fill(_aidl_return, 129);
    return Counter::Get().Call("IListenSoundModel.LsmGetSoundModelHeader", same);
  }
  // A third method with a region, a size and one out integer; block 130 marks it.
  ndk::ScopedAStatus LsmGetStrippedUserKeywordModelSize(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      IntegerValue* out_size, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(130));
    same = same && Same(in_modelSize, Expect<int32_t>(131));
    Fill(out_size, 132);
    Fill(_aidl_return, 139);
    return Counter::Get().Call("IListenSoundModel.LsmGetStrippedUserKeywordModelSize", same);
  }
  // The region comes third here, after two strings, so its seed is 142 and the descriptor does not
  // stand at the start of the request. in_languageSize has seed 143 and is not the size of that
  // region.
  ndk::ScopedAStatus LsmGetUserDefinedKeywordApproxSize(
      const std::string& in_keyword, const std::string& in_user,
      const ::aidl::android::hardware::common::Ashmem& in_language, int32_t in_languageSize,
      int32_t in_maxPhonemeLength, IntegerValue* out_size, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_keyword, Expect<std::string>(140));
    same = same && Same(in_user, Expect<std::string>(141));
    same = same && Same(in_language, Expect<::aidl::android::hardware::common::Ashmem>(142));
    same = same && Same(in_languageSize, Expect<int32_t>(143));
    same = same && Same(in_maxPhonemeLength, Expect<int32_t>(144));
    Fill(out_size, 145);
    Fill(_aidl_return, 149);
    return Counter::Get().Call("IListenSoundModel.LsmGetUserDefinedKeywordApproxSize", same);
  }
  // Ten inputs use up the whole block from 150 to 159, so out_size moves on to 160, the number
  // with which the next method starts.
  ndk::ScopedAStatus LsmGetUserDefinedKeywordSize(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::string& in_user,
      const std::vector<ListenEpdParams>& in_epdParams, int32_t in_numRecordings,
      const std::vector<::aidl::android::hardware::common::Ashmem>& in_recordings,
      const std::vector<int32_t>& in_recordingSizes,
      const ::aidl::android::hardware::common::Ashmem& in_language, int32_t in_languageSize,
      IntegerValue* out_size, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(150));
    same = same && Same(in_modelSize, Expect<int32_t>(151));
    same = same && Same(in_keyword, Expect<std::string>(152));
    same = same && Same(in_user, Expect<std::string>(153));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(154));
    same = same && Same(in_numRecordings, Expect<int32_t>(155));
    same = same &&
           Same(in_recordings, Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(156));
    same = same && Same(in_recordingSizes, Expect<std::vector<int32_t>>(157));
    same = same && Same(in_language, Expect<::aidl::android::hardware::common::Ashmem>(158));
    same = same && Same(in_languageSize, Expect<int32_t>(159));
    Fill(out_size, 160);
    // The return value stays on the last number of the block although in_languageSize has seed 159
    // as well, so the client must not look for it after out_size at 161.
    Fill(_aidl_return, 159);
    return Counter::Get().Call("IListenSoundModel.LsmGetUserDefinedKeywordSize", same);
  }
  // in_model has seed 160, as out_size has in the previous method. An IntegerValue and an Ashmem
  // are filled by different overloads, so the shared number does not make the two values alike.
  ndk::ScopedAStatus LsmGetUserKeywordModelSize(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::string& in_user, IntegerValue* out_size,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(160));
    same = same && Same(in_modelSize, Expect<int32_t>(161));
    same = same && Same(in_keyword, Expect<std::string>(162));
    same = same && Same(in_user, Expect<std::string>(163));
    Fill(out_size, 164);
    Fill(_aidl_return, 169);
    return Counter::Get().Call("IListenSoundModel.LsmGetUserKeywordModelSize", same);
  }
  // Built like LsmGetKeywordPhrases, with 170 as the base instead of 80; the char16_t count again
  // has the third seed, 172.
  ndk::ScopedAStatus LsmGetUserNames(const ::aidl::android::hardware::common::Ashmem& in_model,
                                     int32_t in_modelSize, char16_t in_numUsers,
                                     IntegerValue* out_count, std::vector<StringValue>* out_names,
                                     int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(170));
    same = same && Same(in_modelSize, Expect<int32_t>(171));
    same = same && Same(in_numUsers, Expect<char16_t>(172));
    Fill(out_count, 173);
    // This only has to precede the fill of out_names. The fill of out_count above it does not
    // touch the vector, so the order of those two is free.
    same = same && out_names->size() == 2;
    Fill(out_names, 174);
    Fill(_aidl_return, 179);
    return Counter::Get().Call("IListenSoundModel.LsmGetUserNames", same);
  }
  // An AIDL byte array arrives as a vector of uint8_t. in_size has its own seed, 181, and is not
  // the length of in_params. The return value is the only output.
  ndk::ScopedAStatus LsmLoadConfParams(const std::vector<uint8_t>& in_params, int32_t in_size,
                                       int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_params, Expect<std::vector<uint8_t>>(180));
    same = same && Same(in_size, Expect<int32_t>(181));
    Fill(_aidl_return, 189);
    return Counter::Get().Call("IListenSoundModel.LsmLoadConfParams", same);
  }
  // The first three inputs are those of LsmGetMergedModelSize, one hundred higher: 190 to 192 for
  // 90 to 92. in_outputSize is compared and nothing more; the region sent back is made from seed
  // 194 without regard to it.
  ndk::ScopedAStatus LsmMergeModels(
      char16_t in_numModels,
      const std::vector<::aidl::android::hardware::common::Ashmem>& in_models,
      const std::vector<int32_t>& in_modelSizes, int32_t in_outputSize,
      ::aidl::android::hardware::common::Ashmem* out_output, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_numModels, Expect<char16_t>(190));
    same = same &&
           Same(in_models, Expect<std::vector<::aidl::android::hardware::common::Ashmem>>(191));
    same = same && Same(in_modelSizes, Expect<std::vector<int32_t>>(192));
    same = same && Same(in_outputSize, Expect<int32_t>(193));
    Fill(out_output, 194);
    Fill(_aidl_return, 199);
    return Counter::Get().Call("IListenSoundModel.LsmMergeModels", same);
  }
  // Both directions carry vectors of records. The events going back contain a union, and the
  // member an element holds depends on the parity of the seed that reaches it.
  ndk::ScopedAStatus LsmParseDetectionEventData(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::vector<ListenEventPayload>& in_payloads,
      std::vector<ListenDetectionEventType>* out_events, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(200));
    same = same && Same(in_modelSize, Expect<int32_t>(201));
    same = same && Same(in_payloads, Expect<std::vector<ListenEventPayload>>(202));
    // An out vector shows only its length on arrival, so the length is all that can be compared
    // here; the events themselves are written below.
    same = same && out_events->size() == 2;
    Fill(out_events, 203);
    Fill(_aidl_return, 209);
    return Counter::Get().Call("IListenSoundModel.LsmParseDetectionEventData", same);
  }
  // Seven outputs take seeds 212 to 218 and the return value 219, so with the two inputs the block
  // is exactly full. One more output would have to share 219 or run into the next block, which
  // starts at 220.
  ndk::ScopedAStatus LsmParseFromBigSoundModel(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      ::aidl::android::hardware::common::Ashmem* out_epdModel, IntegerValue* out_epdModelSize,
      ::aidl::android::hardware::common::Ashmem* out_userModel, IntegerValue* out_userModelSize,
      ::aidl::android::hardware::common::Ashmem* out_pdkModel, IntegerValue* out_pdkModelSize,
      IntegerValue* out_modelType, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(210));
    same = same && Same(in_modelSize, Expect<int32_t>(211));
    // Regions and their sizes alternate from here on. The three regions have seeds 212, 214 and
    // 216, so the client can tell when one comes back in another's place. The sizes are seeded
    // apart and do not describe the regions.
    Fill(out_epdModel, 212);
    Fill(out_epdModelSize, 213);
    Fill(out_userModel, 214);
    Fill(out_userModelSize, 215);
    Fill(out_pdkModel, 216);
    Fill(out_pdkModelSize, 217);
    Fill(out_modelType, 218);
    Fill(_aidl_return, 219);
    return Counter::Get().Call("IListenSoundModel.LsmParseFromBigSoundModel", same);
  }
  // The inputs are the usual region and size, with seeds 220 and 221. The answer is a vector made
  // from 222, whose length the client decides and this method checks.
  ndk::ScopedAStatus LsmQuerySoundModel(const ::aidl::android::hardware::common::Ashmem& in_model,
                                        int32_t in_modelSize,
                                        std::vector<ListenSoundModelInfo>* out_infos,
                                        int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(220));
    same = same && Same(in_modelSize, Expect<int32_t>(221));
    same = same && out_infos->size() == 2;
    Fill(out_infos, 222);
    Fill(_aidl_return, 229);
    return Counter::Get().Call("IListenSoundModel.LsmQuerySoundModel", same);
  }
  // Takes the record type that LsmGetSoundModelHeader gives out, but expects the values of seed
  // 230, not 122. A client that sent the earlier reply back would be compared with other expected
  // values.
  ndk::ScopedAStatus LsmReleaseSoundModelHeader(
      const std::vector<ListenSoundModelHeader>& in_headers, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_headers, Expect<std::vector<ListenSoundModelHeader>>(230));
    Fill(_aidl_return, 239);
    return Counter::Get().Call("IListenSoundModel.LsmReleaseSoundModelHeader", same);
  }
  // The vector holds unions, so its elements can carry different members; Same looks at an
  // element's tag before its content.
  ndk::ScopedAStatus LsmSmlGet(const std::vector<ListenSmlModel>& in_models, int32_t in_configId,
                               const std::vector<uint8_t>& in_config, int32_t in_size,
                               std::vector<ByteValue>* out_data, IntegerValue* out_dataSize,
                               int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_models, Expect<std::vector<ListenSmlModel>>(240));
    same = same && Same(in_configId, Expect<int32_t>(241));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(242));
    same = same && Same(in_size, Expect<int32_t>(243));
    same = same && out_data->size() == 2;
    // out_data is a vector of ByteValue records while in_config is a plain byte vector, so the two
    // pass through different overloads although both hold bytes.
    Fill(out_data, 244);
    Fill(out_dataSize, 245);
    Fill(_aidl_return, 249);
    return Counter::Get().Call("IListenSoundModel.LsmSmlGet", same);
  }
  // Two byte vectors, with seeds 251 and 254, travel in one call, and the numbers around them have
  // seeds of their own. in_size and in_reqSize are not the lengths of the vectors. Nothing but the
  // return value goes back.
  ndk::ScopedAStatus LsmSmlGetReqMem(int32_t in_configId, const std::vector<uint8_t>& in_config,
                                     int32_t in_size, int32_t in_reqType,
                                     const std::vector<uint8_t>& in_reqData, int32_t in_reqSize,
                                     int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_configId, Expect<int32_t>(250));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(251));
    same = same && Same(in_size, Expect<int32_t>(252));
    same = same && Same(in_reqType, Expect<int32_t>(253));
    same = same && Same(in_reqData, Expect<std::vector<uint8_t>>(254));
    same = same && Same(in_reqSize, Expect<int32_t>(255));
    Fill(_aidl_return, 259);
    return Counter::Get().Call("IListenSoundModel.LsmSmlGetReqMem", same);
  }
  // Takes one union where LsmSmlGet takes a vector of them. Seed 260 leaves a remainder of 2 by
  // three, so Fill chooses remoteHandle for it and passes on 262.
  ndk::ScopedAStatus LsmSmlGet_v2(const ListenSmlModel& in_model, int32_t in_configId,
                                  const std::vector<uint8_t>& in_config, int32_t in_size,
                                  std::vector<ByteValue>* out_data, IntegerValue* out_dataSize,
                                  int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<ListenSmlModel>(260));
    same = same && Same(in_configId, Expect<int32_t>(261));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(262));
    same = same && Same(in_size, Expect<int32_t>(263));
    same = same && out_data->size() == 2;
    Fill(out_data, 264);
    Fill(out_dataSize, 265);
    Fill(_aidl_return, 269);
    return Counter::Get().Call("IListenSoundModel.LsmSmlGet_v2", same);
  }
  // The unions travel to the client here: out_models arrives with a length and leaves with content
  // made from seed 275. in_data is a byte vector, whereas LsmSmlInit_v2 takes a region in the same
  // place.
  ndk::ScopedAStatus LsmSmlInit(int32_t in_configId, const std::vector<uint8_t>& in_config,
                                int32_t in_size, const std::vector<uint8_t>& in_data,
                                int32_t in_dataSize, std::vector<ListenSmlModel>* out_models,
                                int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_configId, Expect<int32_t>(270));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(271));
    same = same && Same(in_size, Expect<int32_t>(272));
    same = same && Same(in_data, Expect<std::vector<uint8_t>>(273));
    same = same && Same(in_dataSize, Expect<int32_t>(274));
    // Two is the length the client has to give its vector before the call; any other length counts
    // as a difference in the inputs.
    same = same && out_models->size() == 2;
    Fill(out_models, 275);
    Fill(_aidl_return, 279);
    return Counter::Get().Call("IListenSoundModel.LsmSmlInit", same);
  }
  // A single union goes back, so there is no length to check before filling it. in_data is a
  // region with seed 283, and in_dataSize, with 284, is not taken from it.
  ndk::ScopedAStatus LsmSmlInit_v2(int32_t in_configId, const std::vector<uint8_t>& in_config,
                                   int32_t in_size,
                                   const ::aidl::android::hardware::common::Ashmem& in_data,
                                   int32_t in_dataSize, ListenSmlModel* out_model,
                                   int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_configId, Expect<int32_t>(280));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(281));
    same = same && Same(in_size, Expect<int32_t>(282));
    same = same && Same(in_data, Expect<::aidl::android::hardware::common::Ashmem>(283));
    same = same && Same(in_dataSize, Expect<int32_t>(284));
    // 285 is divisible by three, so the client gets an epdModule filled from 285, whose fields
    // take the seeds 8835 to 8838.
    Fill(out_model, 285);
    Fill(_aidl_return, 289);
    return Counter::Get().Call("IListenSoundModel.LsmSmlInit_v2", same);
  }
  // Four inputs and three outputs take seeds 290 to 296. in_outputSize is only compared: the
  // length of out_output comes from the client's vector, and out_outputFilled is a seeded number
  // that does not count its elements.
  ndk::ScopedAStatus LsmSmlProcess(const std::vector<ListenSmlModel>& in_models,
                                   const std::vector<uint8_t>& in_input, int32_t in_inputSize,
                                   int32_t in_outputSize, std::vector<ByteValue>* out_output,
                                   IntegerValue* out_outputFilled, IntegerValue* out_status,
                                   int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_models, Expect<std::vector<ListenSmlModel>>(290));
    same = same && Same(in_input, Expect<std::vector<uint8_t>>(291));
    same = same && Same(in_inputSize, Expect<int32_t>(292));
    same = same && Same(in_outputSize, Expect<int32_t>(293));
    same = same && out_output->size() == 2;
    Fill(out_output, 294);
    Fill(out_outputFilled, 295);
    Fill(out_status, 296);
    Fill(_aidl_return, 299);
    return Counter::Get().Call("IListenSoundModel.LsmSmlProcess", same);
  }
  // The same outputs as LsmSmlProcess, with one union as input. Seed 300 is divisible by three and
  // stands for an epdModule, while 260 in LsmSmlGet_v2 stands for a remoteHandle, so the two
  // methods send different members.
  ndk::ScopedAStatus LsmSmlProcess_v2(const ListenSmlModel& in_model,
                                      const std::vector<uint8_t>& in_input, int32_t in_inputSize,
                                      int32_t in_outputSize, std::vector<ByteValue>* out_output,
                                      IntegerValue* out_outputFilled, IntegerValue* out_status,
                                      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<ListenSmlModel>(300));
    same = same && Same(in_input, Expect<std::vector<uint8_t>>(301));
    same = same && Same(in_inputSize, Expect<int32_t>(302));
    same = same && Same(in_outputSize, Expect<int32_t>(303));
    same = same && out_output->size() == 2;
    Fill(out_output, 304);
    Fill(out_outputFilled, 305);
    Fill(out_status, 306);
    Fill(_aidl_return, 309);
    return Counter::Get().Call("IListenSoundModel.LsmSmlProcess_v2", same);
  }
  // The inputs match those of LsmSmlGet in type and order, from 310 instead of 240. With no
  // outputs to fill, only the return value is written.
  ndk::ScopedAStatus LsmSmlSet(const std::vector<ListenSmlModel>& in_models, int32_t in_configId,
                               const std::vector<uint8_t>& in_config, int32_t in_size,
                               int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_models, Expect<std::vector<ListenSmlModel>>(310));
    same = same && Same(in_configId, Expect<int32_t>(311));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(312));
    same = same && Same(in_size, Expect<int32_t>(313));
    Fill(_aidl_return, 319);
    return Counter::Get().Call("IListenSoundModel.LsmSmlSet", same);
  }
  // Seed 320 leaves a remainder of 2 by three, which makes in_model a remoteHandle filled from
  // 322, with 9982 for its handle and 9983 for its size.
  ndk::ScopedAStatus LsmSmlSet_v2(const ListenSmlModel& in_model, int32_t in_configId,
                                  const std::vector<uint8_t>& in_config, int32_t in_size,
                                  int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<ListenSmlModel>(320));
    same = same && Same(in_configId, Expect<int32_t>(321));
    same = same && Same(in_config, Expect<std::vector<uint8_t>>(322));
    same = same && Same(in_size, Expect<int32_t>(323));
    Fill(_aidl_return, 329);
    return Counter::Get().Call("IListenSoundModel.LsmSmlSet_v2", same);
  }
  // in_outputSize has seed 332 and is only compared; it does not limit the region written from
  // 333.
  ndk::ScopedAStatus LsmSortKeywordStatesOfUserKeywordModel(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      int32_t in_outputSize, ::aidl::android::hardware::common::Ashmem* out_output,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(330));
    same = same && Same(in_modelSize, Expect<int32_t>(331));
    same = same && Same(in_outputSize, Expect<int32_t>(332));
    Fill(out_output, 333);
    Fill(_aidl_return, 339);
    return Counter::Get().Call("IListenSoundModel.LsmSortKeywordStatesOfUserKeywordModel", same);
  }
  // out_outputSize comes from seed 343 and is not measured from out_output, so the client has to
  // compare it with the seeded value and not with the size of the region.
  ndk::ScopedAStatus LsmStripUserKeywordModel(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      ::aidl::android::hardware::common::Ashmem* out_output, IntegerValue* out_outputSize,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(340));
    same = same && Same(in_modelSize, Expect<int32_t>(341));
    Fill(out_output, 342);
    Fill(out_outputSize, 343);
    Fill(_aidl_return, 349);
    return Counter::Get().Call("IListenSoundModel.LsmStripUserKeywordModel", same);
  }
  // Regions travel both ways in this call. The one going back has seed 355, apart from 350 and 353
  // for those that came in, so an input handed back by mistake can be told from the proper reply.
  ndk::ScopedAStatus LsmTuneUserDefinedKeywordModelThreshold(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const ::aidl::android::hardware::common::Ashmem& in_recording,
      int32_t in_recordingSize, ::aidl::android::hardware::common::Ashmem* out_output,
      IntegerValue* out_outputSize, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(350));
    same = same && Same(in_modelSize, Expect<int32_t>(351));
    same = same && Same(in_keyword, Expect<std::string>(352));
    same = same && Same(in_recording, Expect<::aidl::android::hardware::common::Ashmem>(353));
    same = same && Same(in_recordingSize, Expect<int32_t>(354));
    Fill(out_output, 355);
    Fill(out_outputSize, 356);
    Fill(_aidl_return, 359);
    return Counter::Get().Call("IListenSoundModel.LsmTuneUserDefinedKeywordModelThreshold", same);
  }
  // The vector of records stands between a string and a region, so the values after it also test
  // that its end was read rightly. Inputs take seeds 360 to 365 and out_confidence 366.
  ndk::ScopedAStatus LsmVerifyUserRecording(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::vector<ListenEpdParams>& in_epdParams,
      const ::aidl::android::hardware::common::Ashmem& in_recording, int32_t in_recordingSize,
      IntegerValue* out_confidence, int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(360));
    same = same && Same(in_modelSize, Expect<int32_t>(361));
    same = same && Same(in_keyword, Expect<std::string>(362));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(363));
    same = same && Same(in_recording, Expect<::aidl::android::hardware::common::Ashmem>(364));
    same = same && Same(in_recordingSize, Expect<int32_t>(365));
    Fill(out_confidence, 366);
    Fill(_aidl_return, 369);
    return Counter::Get().Call("IListenSoundModel.LsmVerifyUserRecording", same);
  }
  // Takes the inputs of LsmVerifyUserRecording plus in_maxSilence, and gives back a vector of
  // records instead of one integer. The last block: inputs 370 to 376, out_results 377, return
  // value 379.
  ndk::ScopedAStatus LsmVerifyUserRecordingExt(
      const ::aidl::android::hardware::common::Ashmem& in_model, int32_t in_modelSize,
      const std::string& in_keyword, const std::vector<ListenEpdParams>& in_epdParams,
      const ::aidl::android::hardware::common::Ashmem& in_recording, int32_t in_recordingSize,
      int32_t in_maxSilence, std::vector<ListenQualityCheckResult>* out_results,
      int32_t* _aidl_return) override {
    bool same = true;
    same = same && Same(in_model, Expect<::aidl::android::hardware::common::Ashmem>(370));
    same = same && Same(in_modelSize, Expect<int32_t>(371));
    same = same && Same(in_keyword, Expect<std::string>(372));
    same = same && Same(in_epdParams, Expect<std::vector<ListenEpdParams>>(373));
    same = same && Same(in_recording, Expect<::aidl::android::hardware::common::Ashmem>(374));
    same = same && Same(in_recordingSize, Expect<int32_t>(375));
    same = same && Same(in_maxSilence, Expect<int32_t>(376));
    // As with the other out vectors, the length is tested while it is still the client's own.
    same = same && out_results->size() == 2;
    Fill(out_results, 377);
    Fill(_aidl_return, 379);
    return Counter::Get().Call("IListenSoundModel.LsmVerifyUserRecordingExt", same);
  }
};

// Has to equal the number of methods the class overrides, since the process waits for that many.
// Too high a count would leave it waiting until the alarm ends it. The last seed block gives a
// quick check: 370 / 10 = 37.
constexpr int kMethods = 37;

}  // namespace

// The main thread serves no calls; it sets things up, waits for the client and turns the tally
// into the exit status. The alarm bounds the whole run: after 120 seconds the default action of
// SIGALRM ends the process, so a client that hangs or never closes the input cannot leave the
// server behind.
int main() {
  ::alarm(120);
  // Set before the service is registered, so the target is known before a first call can come in.
  // This is a member of Counter, not the Expect template that the methods use for their values.
  Counter::Get().Expect(kMethods);
  // NDK binder objects have to be created through SharedRefBase::make, which sets up the shared
  // ownership they rely on. The local pointer keeps the server object alive until the process
  // ends.
  auto listensoundmodel = ndk::SharedRefBase::make<ListenSoundModelServer>();
  // The binder reference and the name are temporaries that last until the full expression ends, so
  // both raw pointers stay valid during the call.
  if (AServiceManager_addService(
          listensoundmodel->asBinder().get(),
          (std::string(IListenSoundModel::descriptor) + "/default").c_str()) != EX_NONE) {
    // A status of its own for failed registration. With each of the 37 methods called once, no
    // more than 37 calls can differ, so 100 cannot be taken for a tally.
    return 100;
  }
  // Calls are served by the pool because the main thread blocks in read below. Without it a
  // registered service would be found by the client, but its calls would get no answer.
  ABinderProcess_startThreadPool();
  char byte;
  // The bytes are ignored; what matters is the end of the input, where read returns 0, and an
  // error, with -1, ends the loop too. Waiting for the client to close its side keeps this process
  // alive while replies may still be on their way, which the count of calls alone would not
  // ensure.
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  // _Exit skips destructors and exit handlers, so static objects are not torn down while binder
  // threads may still be using them. It also flushes no stdio buffers. An exit status of 0 means
  // that no call differed.
  std::_Exit(Counter::Get().WaitAll());
}
