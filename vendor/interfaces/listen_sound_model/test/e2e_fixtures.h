/*
 * Builds and compares test records from an integer seed, so that two processes can agree on whole
 * structures without exchanging them first. Each record type has a Fill and a Same overload that
 * walk its fields, and a field that is itself a record goes back into the same overload set. A
 * record hands field number i the seed s * 31 + i, while a union uses the seed to choose which
 * member it holds. The overloads are declared first, then the shared templates are included, then
 * the bodies follow, and that order has to stay.
 */
#pragma once

// Values both sides of the cross-process test build alike: Fill gives every
// field of a record a value made from a seed (arrays of two, nullable arrays
// of present, absent and present elements, optional records present, regions
// and handles with content), Same compares two values field by field
// (descriptors by the content of what they point at, hardware buffers by
// their description).

#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ByteValue.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/FloatValue.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/IntegerValue.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenConfidenceLevels.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenDetectionEventType.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenDetectionEventV1.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenDetectionEventV2.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenEpdModule.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenEpdParams.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenEventPayload.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenModelType.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenQualityCheckResult.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenRemoteHandleType.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenSmlModel.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenSoundModelHeader.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/ListenSoundModelInfo.h>
#include <aidl/vendor/ovt/hardware/ListenSoundModelAidl/StringValue.h>
#include "e2e_values.h"

namespace e2e {

using namespace aidl::vendor::ovt::hardware::ListenSoundModelAidl;  // NOLINT: the record names

// These declarations stand ahead of e2e_values_templates.h because a template finds only the
// overloads declared before it, plus those in the namespaces of its argument types. The records
// live in the aidl namespace and not in e2e, so argument lookup would not bring these functions
// in. A record left out here could still be filled directly, but a template working on a vector of
// it would not see its Fill or Same. Declaring all of them first also frees the bodies below from
// any order among themselves.
void Fill(ByteValue* v, int s);
bool Same(const ByteValue& a, const ByteValue& b);
void Fill(FloatValue* v, int s);
bool Same(const FloatValue& a, const FloatValue& b);
void Fill(IntegerValue* v, int s);
bool Same(const IntegerValue& a, const IntegerValue& b);
void Fill(StringValue* v, int s);
bool Same(const StringValue& a, const StringValue& b);
void Fill(ListenConfidenceLevels* v, int s);
bool Same(const ListenConfidenceLevels& a, const ListenConfidenceLevels& b);
void Fill(ListenDetectionEventV1* v, int s);
bool Same(const ListenDetectionEventV1& a, const ListenDetectionEventV1& b);
void Fill(ListenDetectionEventV2* v, int s);
bool Same(const ListenDetectionEventV2& a, const ListenDetectionEventV2& b);
// Event is a union nested in ListenDetectionEventType and needs a pair of its own: the enclosing
// record passes a pointer to its event field, and the overload is chosen by that type.
void Fill(ListenDetectionEventType::Event* v, int s);
bool Same(const ListenDetectionEventType::Event& a, const ListenDetectionEventType::Event& b);
void Fill(ListenDetectionEventType* v, int s);
bool Same(const ListenDetectionEventType& a, const ListenDetectionEventType& b);
void Fill(ListenEpdModule* v, int s);
bool Same(const ListenEpdModule& a, const ListenEpdModule& b);
void Fill(ListenModelType* v, int s);
bool Same(const ListenModelType& a, const ListenModelType& b);
void Fill(ListenRemoteHandleType* v, int s);
bool Same(const ListenRemoteHandleType& a, const ListenRemoteHandleType& b);
void Fill(ListenSmlModel* v, int s);
bool Same(const ListenSmlModel& a, const ListenSmlModel& b);
void Fill(ListenEventPayload* v, int s);
bool Same(const ListenEventPayload& a, const ListenEventPayload& b);
void Fill(ListenSoundModelInfo* v, int s);
bool Same(const ListenSoundModelInfo& a, const ListenSoundModelInfo& b);
void Fill(ListenSoundModelHeader* v, int s);
bool Same(const ListenSoundModelHeader& a, const ListenSoundModelHeader& b);
void Fill(ListenEpdParams* v, int s);
bool Same(const ListenEpdParams& a, const ListenEpdParams& b);
void Fill(ListenQualityCheckResult* v, int s);
bool Same(const ListenQualityCheckResult& a, const ListenQualityCheckResult& b);

}  // namespace e2e

#include "e2e_values_templates.h"

namespace e2e {

// The call inside goes to the overload for the type of value, not back to this one. Even a record
// with one field multiplies its seed, so seed 16 here gives value the seed 496. The bodies are
// inline because they sit in a header that more than one source of a binary may include.
inline void Fill(ByteValue* v, int s) { Fill(&v->value, s * 31 + 0); }

inline bool Same(const ByteValue& a, const ByteValue& b) { return Same(a.value, b.value); }

inline void Fill(FloatValue* v, int s) { Fill(&v->value, s * 31 + 0); }

inline bool Same(const FloatValue& a, const FloatValue& b) { return Same(a.value, b.value); }

inline void Fill(IntegerValue* v, int s) { Fill(&v->value, s * 31 + 0); }

inline bool Same(const IntegerValue& a, const IntegerValue& b) { return Same(a.value, b.value); }

inline void Fill(StringValue* v, int s) { Fill(&v->value, s * 31 + 0); }

inline bool Same(const StringValue& a, const StringValue& b) { return Same(a.value, b.value); }

// size and levels are seeded apart, so size is not derived from the number of elements in levels.
// The record is good for checking transport, not as consistent data. With s = 2, size takes seed
// 62 and levels seed 63.
inline void Fill(ListenConfidenceLevels* v, int s) {
  Fill(&v->size, s * 31 + 0);
  Fill(&v->levels, s * 31 + 1);
}

inline bool Same(const ListenConfidenceLevels& a, const ListenConfidenceLevels& b) {
  return Same(a.size, b.size) && Same(a.levels, b.levels);
}

// The factor 31 keeps the fields of neighbouring records apart: s = 4 uses 124, 125 and 126, and s
// = 5 starts at 155.
inline void Fill(ListenDetectionEventV1* v, int s) {
  Fill(&v->keyword, s * 31 + 0);
  Fill(&v->keywordConfidenceLevel, s * 31 + 1);
  Fill(&v->userConfidenceLevel, s * 31 + 2);
}

inline bool Same(const ListenDetectionEventV1& a, const ListenDetectionEventV1& b) {
  return Same(a.keyword, b.keyword) && Same(a.keywordConfidenceLevel, b.keywordConfidenceLevel) &&
         Same(a.userConfidenceLevel, b.userConfidenceLevel);
}

// A field gets one seed whatever its type, and a structured field spreads it further in its own
// overload. With s = 6, pairConfidenceLevels receives 6 * 31 + 4 = 190.
inline void Fill(ListenDetectionEventV2* v, int s) {
  Fill(&v->keywordPhrase, s * 31 + 0);
  Fill(&v->userName, s * 31 + 1);
  Fill(&v->highestKeywordConfidence, s * 31 + 2);
  Fill(&v->highestUserConfidence, s * 31 + 3);
  Fill(&v->pairConfidenceLevels, s * 31 + 4);
}

inline bool Same(const ListenDetectionEventV2& a, const ListenDetectionEventV2& b) {
  return Same(a.keywordPhrase, b.keywordPhrase) && Same(a.userName, b.userName) &&
         Same(a.highestKeywordConfidence, b.highestKeywordConfidence) &&
         Same(a.highestUserConfidence, b.highestUserConfidence) &&
         Same(a.pairConfidenceLevels, b.pairConfidenceLevels);
}

// The parity of the seed picks the member, so two neighbouring seeds exercise both. Seed 124 gives
// eventV1 filled from 124, and seed 125 gives eventV2 filled from 126. Seeds are expected to be
// zero or more: in C++ -1 % 2 is -1, which meets neither case and leaves the union as it came.
inline void Fill(ListenDetectionEventType::Event* v, int s) {
  switch (s % 2) {
    case 0: {
      ListenDetectionEventV1 m{};
      Fill(&m, s + 0);
      // set stores the record and also switches the union's tag, which Same reads first. Moving
      // avoids a copy, which a record that owns a file descriptor wrapper would not allow.
      v->set<ListenDetectionEventType::Event::Tag::eventV1>(std::move(m));
      return;
    }
    case 1: {
      ListenDetectionEventV2 m{};
      Fill(&m, s + 1);
      v->set<ListenDetectionEventType::Event::Tag::eventV2>(std::move(m));
      return;
    }
  }
}

inline bool Same(const ListenDetectionEventType::Event& a,
                 const ListenDetectionEventType::Event& b) {
  // The tags have to agree before any get, because asking an AIDL union for a member it does not
  // hold aborts the process instead of yielding false.
  if (a.getTag() != b.getTag()) return false;
  switch (a.getTag()) {
    case ListenDetectionEventType::Event::Tag::eventV1:
      return Same(a.get<ListenDetectionEventType::Event::Tag::eventV1>(),
                  b.get<ListenDetectionEventType::Event::Tag::eventV1>());
    case ListenDetectionEventType::Event::Tag::eventV2:
      return Same(a.get<ListenDetectionEventType::Event::Tag::eventV2>(),
                  b.get<ListenDetectionEventType::Event::Tag::eventV2>());
  }
  // Reached only for a tag without a case above. A member added to the union therefore compares as
  // different, even with itself, until it gets a case.
  return false;
}

// The event seed s * 31 + 1 has the opposite parity to s: s = 4 gives 125 and so eventV2, s = 5
// gives 156 and so eventV1.
inline void Fill(ListenDetectionEventType* v, int s) {
  Fill(&v->status, s * 31 + 0);
  Fill(&v->event, s * 31 + 1);
}

inline bool Same(const ListenDetectionEventType& a, const ListenDetectionEventType& b) {
  return Same(a.status, b.status) && Same(a.event, b.event);
}

// size has a seed of its own and does not measure model or handle. With s = 285 the four fields
// take seeds 8835 to 8838.
inline void Fill(ListenEpdModule* v, int s) {
  Fill(&v->type, s * 31 + 0);
  Fill(&v->model, s * 31 + 1);
  Fill(&v->size, s * 31 + 2);
  Fill(&v->handle, s * 31 + 3);
}

inline bool Same(const ListenEpdModule& a, const ListenEpdModule& b) {
  return Same(a.type, b.type) && Same(a.model, b.model) && Same(a.size, b.size) &&
         Same(a.handle, b.handle);
}

// ListenSmlModel can hold this type as a member and fills it through this overload, so the pair is
// needed even for a single field.
inline void Fill(ListenModelType* v, int s) { Fill(&v->model, s * 31 + 0); }

inline bool Same(const ListenModelType& a, const ListenModelType& b) {
  return Same(a.model, b.model);
}

// When ListenSmlModel picks this type it passes its own seed plus two: seed 260 there arrives as
// 262 here, and handle gets 8122.
inline void Fill(ListenRemoteHandleType* v, int s) {
  Fill(&v->handle, s * 31 + 0);
  Fill(&v->size, s * 31 + 1);
}

inline bool Same(const ListenRemoteHandleType& a, const ListenRemoteHandleType& b) {
  return Same(a.handle, b.handle) && Same(a.size, b.size);
}

// The remainder by three picks the member, and the case number is added to the seed. Seed 285
// gives epdModule from 285, 286 gives model from 287, and 287 gives remoteHandle from 289, so
// three successive seeds cover the union. A negative seed that three does not divide meets no case
// and leaves v unchanged.
inline void Fill(ListenSmlModel* v, int s) {
  switch (s % 3) {
    case 0: {
      ListenEpdModule m{};
      Fill(&m, s + 0);
      v->set<ListenSmlModel::Tag::epdModule>(std::move(m));
      return;
    }
    case 1: {
      ListenModelType m{};
      Fill(&m, s + 1);
      v->set<ListenSmlModel::Tag::model>(std::move(m));
      return;
    }
    case 2: {
      ListenRemoteHandleType m{};
      Fill(&m, s + 2);
      v->set<ListenSmlModel::Tag::remoteHandle>(std::move(m));
      return;
    }
  }
}

inline bool Same(const ListenSmlModel& a, const ListenSmlModel& b) {
  // Unequal tags settle the answer, and past this line each get asks for the member that both
  // sides hold.
  if (a.getTag() != b.getTag()) return false;
  switch (a.getTag()) {
    case ListenSmlModel::Tag::epdModule:
      return Same(a.get<ListenSmlModel::Tag::epdModule>(), b.get<ListenSmlModel::Tag::epdModule>());
    case ListenSmlModel::Tag::model:
      return Same(a.get<ListenSmlModel::Tag::model>(), b.get<ListenSmlModel::Tag::model>());
    case ListenSmlModel::Tag::remoteHandle:
      return Same(a.get<ListenSmlModel::Tag::remoteHandle>(),
                  b.get<ListenSmlModel::Tag::remoteHandle>());
  }
  // A new member of ListenSmlModel ends here until it has a case. The divisor in Fill has to grow
  // with it too, or the member is never produced.
  return false;
}

inline void Fill(ListenEventPayload* v, int s) {
  Fill(&v->status, s * 31 + 0);
  Fill(&v->data, s * 31 + 1);
  Fill(&v->size, s * 31 + 2);
}

inline bool Same(const ListenEventPayload& a, const ListenEventPayload& b) {
  return Same(a.status, b.status) && Same(a.data, b.data) && Same(a.size, b.size);
}

inline void Fill(ListenSoundModelInfo* v, int s) {
  Fill(&v->type, s * 31 + 0);
  Fill(&v->version, s * 31 + 1);
  Fill(&v->size, s * 31 + 2);
}

inline bool Same(const ListenSoundModelInfo& a, const ListenSoundModelInfo& b) {
  return Same(a.type, b.type) && Same(a.version, b.version) && Same(a.size, b.size);
}

// The counts do not govern the other fields: numKeywords, for one, is not taken from
// keywordPhrases. With s = 1 the nine seeds run from 31 to 39.
inline void Fill(ListenSoundModelHeader* v, int s) {
  Fill(&v->numKeywords, s * 31 + 0);
  Fill(&v->numUsers, s * 31 + 1);
  Fill(&v->numActiveUserKeywordPairs, s * 31 + 2);
  Fill(&v->isStripped, s * 31 + 3);
  Fill(&v->langPerKeyword, s * 31 + 4);
  Fill(&v->numUsersSetPerKeyword, s * 31 + 5);
  Fill(&v->isUserDefinedKeyword, s * 31 + 6);
  Fill(&v->keywordPhrases, s * 31 + 7);
  Fill(&v->model_indicator, s * 31 + 8);
}

inline bool Same(const ListenSoundModelHeader& a, const ListenSoundModelHeader& b) {
  return Same(a.numKeywords, b.numKeywords) && Same(a.numUsers, b.numUsers) &&
         Same(a.numActiveUserKeywordPairs, b.numActiveUserKeywordPairs) &&
         Same(a.isStripped, b.isStripped) && Same(a.langPerKeyword, b.langPerKeyword) &&
         Same(a.numUsersSetPerKeyword, b.numUsersSetPerKeyword) &&
         Same(a.isUserDefinedKeyword, b.isUserDefinedKeyword) &&
         Same(a.keywordPhrases, b.keywordPhrases) && Same(a.model_indicator, b.model_indicator);
}

// The record with the most fields here: seventeen seeds, from s * 31 to s * 31 + 16. With s = 12
// they are 372 to 388, and s = 13 starts at 403. A new field takes the next free number; an offset
// above 30 would reach into the seeds of the next record.
inline void Fill(ListenEpdParams* v, int s) {
  Fill(&v->minSnrOnset, s * 31 + 0);
  Fill(&v->minSnrLeave, s * 31 + 1);
  Fill(&v->snrFloor, s * 31 + 2);
  Fill(&v->snrThresholds, s * 31 + 3);
  Fill(&v->forgettingFactorNoise, s * 31 + 4);
  Fill(&v->numFrameTransientFrame, s * 31 + 5);
  Fill(&v->minEnergyFrameRatio, s * 31 + 6);
  Fill(&v->minNoiseEnergy, s * 31 + 7);
  Fill(&v->numMinFramesInPhrase, s * 31 + 8);
  Fill(&v->numMaxFramesInPhrase, s * 31 + 9);
  Fill(&v->numMinFramesInSpeech, s * 31 + 10);
  Fill(&v->numMaxFramesInSpeech, s * 31 + 11);
  Fill(&v->numMinFramesInLeadingSilence, s * 31 + 12);
  Fill(&v->numMaxFramesInLeadingSilence, s * 31 + 13);
  Fill(&v->numMinFramesInTrailingSilence, s * 31 + 14);
  Fill(&v->numMaxFramesInTrailingSilence, s * 31 + 15);
  Fill(&v->reserved, s * 31 + 16);
}

// Fill and Same have to list the same fields. One missing from Fill keeps its default on both
// sides and compares equal without testing anything, and one missing from Same could arrive
// changed without notice.
inline bool Same(const ListenEpdParams& a, const ListenEpdParams& b) {
  return Same(a.minSnrOnset, b.minSnrOnset) && Same(a.minSnrLeave, b.minSnrLeave) &&
         Same(a.snrFloor, b.snrFloor) && Same(a.snrThresholds, b.snrThresholds) &&
         Same(a.forgettingFactorNoise, b.forgettingFactorNoise) &&
         Same(a.numFrameTransientFrame, b.numFrameTransientFrame) &&
         Same(a.minEnergyFrameRatio, b.minEnergyFrameRatio) &&
         Same(a.minNoiseEnergy, b.minNoiseEnergy) &&
         Same(a.numMinFramesInPhrase, b.numMinFramesInPhrase) &&
         Same(a.numMaxFramesInPhrase, b.numMaxFramesInPhrase) &&
         Same(a.numMinFramesInSpeech, b.numMinFramesInSpeech) &&
         Same(a.numMaxFramesInSpeech, b.numMaxFramesInSpeech) &&
         Same(a.numMinFramesInLeadingSilence, b.numMinFramesInLeadingSilence) &&
         Same(a.numMaxFramesInLeadingSilence, b.numMaxFramesInLeadingSilence) &&
         Same(a.numMinFramesInTrailingSilence, b.numMinFramesInTrailingSilence) &&
         Same(a.numMaxFramesInTrailingSilence, b.numMaxFramesInTrailingSilence) &&
         Same(a.reserved, b.reserved);
}

inline void Fill(ListenQualityCheckResult* v, int s) {
  Fill(&v->isGoodRecording, s * 31 + 0);
  Fill(&v->isSnrGood, s * 31 + 1);
  Fill(&v->snr, s * 31 + 2);
  Fill(&v->keywordStart, s * 31 + 3);
  Fill(&v->keywordEnd, s * 31 + 4);
  Fill(&v->speechStart, s * 31 + 5);
  Fill(&v->speechEnd, s * 31 + 6);
  Fill(&v->score, s * 31 + 7);
  Fill(&v->levelDb, s * 31 + 8);
  Fill(&v->noiseLevel, s * 31 + 9);
  Fill(&v->numClippedSamples, s * 31 + 10);
  Fill(&v->clippingRatio, s * 31 + 11);
  Fill(&v->reserved1, s * 31 + 12);
  Fill(&v->reserved2, s * 31 + 13);
}

// The chain stops at the first unequal field, so the result says that two records differ but not
// where.
inline bool Same(const ListenQualityCheckResult& a, const ListenQualityCheckResult& b) {
  return Same(a.isGoodRecording, b.isGoodRecording) && Same(a.isSnrGood, b.isSnrGood) &&
         Same(a.snr, b.snr) && Same(a.keywordStart, b.keywordStart) &&
         Same(a.keywordEnd, b.keywordEnd) && Same(a.speechStart, b.speechStart) &&
         Same(a.speechEnd, b.speechEnd) && Same(a.score, b.score) && Same(a.levelDb, b.levelDb) &&
         Same(a.noiseLevel, b.noiseLevel) && Same(a.numClippedSamples, b.numClippedSamples) &&
         Same(a.clippingRatio, b.clippingRatio) && Same(a.reserved1, b.reserved1) &&
         Same(a.reserved2, b.reserved2);
}

}  // namespace e2e
