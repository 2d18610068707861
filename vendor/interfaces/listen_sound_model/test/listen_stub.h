/*
 * Gives each method of the sound-model interface a default body, so a test service can be created
 * while defining just the calls it needs. A request arrives through BnListenSoundModel, which
 * reads the arguments and calls the virtual method; an override in the derived service runs if
 * there is one, otherwise the body here returns the shared failure from Unimplemented(). The class
 * holds no state, sets no order of calls and leaves its arguments untouched. The interface's
 * record types are brought into the test namespace here as well, so tests that use this namespace
 * can name them directly.
 */
#pragma once

// A sound-model stub whose every method answers STATUS_UNKNOWN_TRANSACTION:
// the base of the tests' services, which override the methods they serve.

#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/BnListenSoundModel.h>

namespace listen_sound_model_test {

using namespace aidl::vendor::ovt::hardware::ListenSoundModelAidl;  // NOLINT: the record names

// Holds 37 overrides. Because each is marked override, a signature that drifts from the interface
// stops compiling instead of silently becoming a new method. Their order here has no effect on the
// transaction codes.
class ListenStub : public BnListenSoundModel {
 public:
  // Builds a new status for each call, since a ScopedAStatus owns its status object and is moved
  // to the caller. The error is a binder status and not a service-specific code, so clients find
  // it with getStatus().
  static ndk::ScopedAStatus Unimplemented() {
    return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  }

  // The final int32_t* is the method's return value, as in each method of this class. It comes
  // last in C++ but first in the reply, ahead of the out values. The parameters are unnamed
  // because the body reads none of them.
  ndk::ScopedAStatus LsmCheckRecordingsQuality(
      const ::aidl::android::hardware::common::Ashmem&, int32_t,
      const std::vector<ListenEpdParams>&, int32_t,
      const std::vector<::aidl::android::hardware::common::Ashmem>&, const std::vector<int32_t>&,
      FloatValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmCheckUserRecording(const ::aidl::android::hardware::common::Ashmem&,
                                           int32_t, const std::vector<ListenEpdParams>&,
                                           const ::aidl::android::hardware::common::Ashmem&,
                                           int32_t, int32_t, FloatValue*, int32_t*) override {
    return Unimplemented();
  }
  // Ashmem is written with its full name because it belongs to the common hardware package, which
  // the using directive above does not cover. The leading :: starts the lookup at the global
  // namespace.
  ndk::ScopedAStatus LsmCreateUserDefinedKeywordModel(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, const std::string&,
      const std::string&, const std::vector<ListenEpdParams>&, int32_t,
      const std::vector<::aidl::android::hardware::common::Ashmem>&, const std::vector<int32_t>&,
      const ::aidl::android::hardware::common::Ashmem&, int32_t, int32_t,
      ::aidl::android::hardware::common::Ashmem*, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // Close to the method above, but a single int32_t follows the vector of ints here, where the
  // other takes a region and two ints. An override copied from one to the other will not compile
  // unchanged.
  ndk::ScopedAStatus LsmCreateUserKeywordModel(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, const std::string&,
      const std::string&, const std::vector<ListenEpdParams>&, int32_t,
      const std::vector<::aidl::android::hardware::common::Ashmem>&, const std::vector<int32_t>&,
      int32_t, ::aidl::android::hardware::common::Ashmem*, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // Returns a region with no IntegerValue beside it, unlike the create methods, so an override has
  // only the region and the return value to fill.
  ndk::ScopedAStatus LsmDeleteFromModel(const ::aidl::android::hardware::common::Ashmem&, int32_t,
                                        const std::string&, const std::string&, int32_t,
                                        ::aidl::android::hardware::common::Ashmem*,
                                        int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmFindKeywordEndPosition(const ::aidl::android::hardware::common::Ashmem&,
                                               int32_t, const std::string&,
                                               const ::aidl::android::hardware::common::Ashmem&,
                                               int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // The tests' Service replaces this one and reaches it with code 7. The size lookups for sorted
  // and stripped models take the same parameter types, so an override placed under the wrong name
  // would still compile.
  ndk::ScopedAStatus LsmGetBinaryModelSize(const ::aidl::android::hardware::common::Ashmem&,
                                           int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // Reports through two pointers besides the return value: a single IntegerValue and a vector of
  // StringValue. LsmGetUserNames has the same parameter list, so only the name tells them apart.
  ndk::ScopedAStatus LsmGetKeywordPhrases(const ::aidl::android::hardware::common::Ashmem&, int32_t,
                                          char16_t, IntegerValue*, std::vector<StringValue>*,
                                          int32_t*) override {
    return Unimplemented();
  }
  // The regions and the ints come as two separate vectors. The signature cannot force equal
  // lengths, so an override that pairs them by index has to compare the sizes first.
  ndk::ScopedAStatus LsmGetMergedModelSize(
      char16_t, const std::vector<::aidl::android::hardware::common::Ashmem>&,
      const std::vector<int32_t>&, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmGetSizeAfterDeleting(const ::aidl::android::hardware::common::Ashmem&,
                                             int32_t, const std::string&, const std::string&,
                                             IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmGetSortedKeywordStatesUserKeywordModelSize(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmGetSoundModelHeader(const ::aidl::android::hardware::common::Ashmem&,
                                            int32_t, std::vector<ListenSoundModelHeader>*,
                                            int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmGetStrippedUserKeywordModelSize(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // The two strings come before the region here, while LsmGetUserDefinedKeywordSize takes the
  // region and its int first. Check the order when copying arguments between them.
  ndk::ScopedAStatus LsmGetUserDefinedKeywordApproxSize(
      const std::string&, const std::string&, const ::aidl::android::hardware::common::Ashmem&,
      int32_t, int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmGetUserDefinedKeywordSize(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, const std::string&,
      const std::string&, const std::vector<ListenEpdParams>&, int32_t,
      const std::vector<::aidl::android::hardware::common::Ashmem>&, const std::vector<int32_t>&,
      const ::aidl::android::hardware::common::Ashmem&, int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // VersionHashAndUnknownCodes calls this method to see the default answer arrive at a client. If
  // Service ever overrides it, that test needs another method that is still unserved.
  ndk::ScopedAStatus LsmGetUserKeywordModelSize(const ::aidl::android::hardware::common::Ashmem&,
                                                int32_t, const std::string&, const std::string&,
                                                IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmGetUserNames(const ::aidl::android::hardware::common::Ashmem&, int32_t,
                                     char16_t, IntegerValue*, std::vector<StringValue>*,
                                     int32_t*) override {
    return Unimplemented();
  }
  // Has no out value, so the return value is the only result an override can give besides its
  // status.
  ndk::ScopedAStatus LsmLoadConfParams(const std::vector<uint8_t>&, int32_t, int32_t*) override {
    return Unimplemented();
  }
  // Takes the same inputs as LsmGetMergedModelSize plus one int32_t, and hands back a region in
  // place of an IntegerValue.
  ndk::ScopedAStatus LsmMergeModels(char16_t,
                                    const std::vector<::aidl::android::hardware::common::Ashmem>&,
                                    const std::vector<int32_t>&, int32_t,
                                    ::aidl::android::hardware::common::Ashmem*, int32_t*) override {
    return Unimplemented();
  }
  // Each ListenDetectionEventType returned here carries a union, so an override must set the
  // member that goes with the event as well as the plain fields.
  ndk::ScopedAStatus LsmParseDetectionEventData(const ::aidl::android::hardware::common::Ashmem&,
                                                int32_t, const std::vector<ListenEventPayload>&,
                                                std::vector<ListenDetectionEventType>*,
                                                int32_t*) override {
    return Unimplemented();
  }
  // Has the most outputs in the class: three regions, each followed by an IntegerValue, then one
  // more IntegerValue and the return value. The four IntegerValue pointers share a type, so
  // swapping them goes unnoticed by the compiler.
  ndk::ScopedAStatus LsmParseFromBigSoundModel(const ::aidl::android::hardware::common::Ashmem&,
                                               int32_t, ::aidl::android::hardware::common::Ashmem*,
                                               IntegerValue*,
                                               ::aidl::android::hardware::common::Ashmem*,
                                               IntegerValue*,
                                               ::aidl::android::hardware::common::Ashmem*,
                                               IntegerValue*, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmQuerySoundModel(const ::aidl::android::hardware::common::Ashmem&, int32_t,
                                        std::vector<ListenSoundModelInfo>*, int32_t*) override {
    return Unimplemented();
  }
  // Takes the headers as const input, the same record type that LsmGetSoundModelHeader gives out,
  // so an override cannot clear the caller's records through it.
  ndk::ScopedAStatus LsmReleaseSoundModelHeader(const std::vector<ListenSoundModelHeader>&,
                                                int32_t*) override {
    return Unimplemented();
  }
  // The plain form takes a vector of models and the _v2 form a single one; the remaining
  // parameters are the same. An override of one leaves the other answering from this stub.
  ndk::ScopedAStatus LsmSmlGet(const std::vector<ListenSmlModel>&, int32_t,
                               const std::vector<uint8_t>&, int32_t, std::vector<ByteValue>*,
                               IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmSmlGetReqMem(int32_t, const std::vector<uint8_t>&, int32_t, int32_t,
                                     const std::vector<uint8_t>&, int32_t, int32_t*) override {
    return Unimplemented();
  }
  // The model is a union that may hold a region and so own a descriptor. It arrives by const
  // reference, so an override that needs the descriptor after returning must duplicate it.
  ndk::ScopedAStatus LsmSmlGet_v2(const ListenSmlModel&, int32_t, const std::vector<uint8_t>&,
                                  int32_t, std::vector<ByteValue>*, IntegerValue*,
                                  int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmSmlInit(int32_t, const std::vector<uint8_t>&, int32_t,
                                const std::vector<uint8_t>&, int32_t, std::vector<ListenSmlModel>*,
                                int32_t*) override {
    return Unimplemented();
  }
  // Differs from LsmSmlInit in two places: the second byte vector becomes a region, and one model
  // is returned instead of a vector.
  ndk::ScopedAStatus LsmSmlInit_v2(int32_t, const std::vector<uint8_t>&, int32_t,
                                   const ::aidl::android::hardware::common::Ashmem&, int32_t,
                                   ListenSmlModel*, int32_t*) override {
    return Unimplemented();
  }
  // Two IntegerValue pointers of the same type stand side by side after the byte output, so an
  // override has to keep their order by hand.
  ndk::ScopedAStatus LsmSmlProcess(const std::vector<ListenSmlModel>&, const std::vector<uint8_t>&,
                                   int32_t, int32_t, std::vector<ByteValue>*, IntegerValue*,
                                   IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmSmlProcess_v2(const ListenSmlModel&, const std::vector<uint8_t>&, int32_t,
                                      int32_t, std::vector<ByteValue>*, IntegerValue*,
                                      IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmSmlSet(const std::vector<ListenSmlModel>&, int32_t,
                               const std::vector<uint8_t>&, int32_t, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmSmlSet_v2(const ListenSmlModel&, int32_t, const std::vector<uint8_t>&,
                                  int32_t, int32_t*) override {
    return Unimplemented();
  }
  // Like LsmDeleteFromModel, it hands back a region without an IntegerValue, whereas
  // LsmStripUserKeywordModel below returns both.
  ndk::ScopedAStatus LsmSortKeywordStatesOfUserKeywordModel(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, int32_t,
      ::aidl::android::hardware::common::Ashmem*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmStripUserKeywordModel(const ::aidl::android::hardware::common::Ashmem&,
                                              int32_t, ::aidl::android::hardware::common::Ashmem*,
                                              IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus LsmTuneUserDefinedKeywordModelThreshold(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, const std::string&,
      const ::aidl::android::hardware::common::Ashmem&, int32_t,
      ::aidl::android::hardware::common::Ashmem*, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // Separate from the Ext method below: Service overrides just that one, so a call to this one
  // still ends here. This form reports through one IntegerValue, the other through a vector of
  // records.
  ndk::ScopedAStatus LsmVerifyUserRecording(const ::aidl::android::hardware::common::Ashmem&,
                                            int32_t, const std::string&,
                                            const std::vector<ListenEpdParams>&,
                                            const ::aidl::android::hardware::common::Ashmem&,
                                            int32_t, IntegerValue*, int32_t*) override {
    return Unimplemented();
  }
  // Reached with code 37. The vector comes in sized by the caller's requested length, up to
  // 1000000 records, so an override should fill the existing elements.
  ndk::ScopedAStatus LsmVerifyUserRecordingExt(
      const ::aidl::android::hardware::common::Ashmem&, int32_t, const std::string&,
      const std::vector<ListenEpdParams>&, const ::aidl::android::hardware::common::Ashmem&,
      int32_t, int32_t, std::vector<ListenQualityCheckResult>*, int32_t*) override {
    return Unimplemented();
  }
};

}  // namespace listen_sound_model_test
