/*
 * Derives the contents of the UCE records from one seed, so a sender and a receiver that know the
 * seed can build the same record and check it after transport. A record multiplies its seed by 31
 * and adds the field's position, then passes the result to the Fill for that field's type, which
 * does the same again if the field holds records. Same walks the same fields and stops at the
 * first difference. The order of the parts is fixed: basic values, record declarations, container
 * templates, then the record definitions that use all of them.
 */
#pragma once

// Values both sides of the cross-process test build alike: Fill gives every
// field of a record a value made from a seed (arrays of two, nullable arrays
// of present, absent and present elements, optional records present, regions
// and handles with content), Same compares two values field by field
// (descriptors by the content of what they point at, hardware buffers by
// their description).

#include <aidl/vendor/ovt/ims/uceaidlservice/CapabilityInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/FeatureDesc.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/OptionsCapabilityInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/OptionsCmdStatus.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/OptionsSipResponse.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresCmdStatus.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresResInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresResInstanceInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresRlmiInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresServiceInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresSipResponse.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresTupleInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/PresenceCapabilityInfo.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/RcsFeatureTag.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/UceStatus.h>
#include "e2e_values.h"

namespace e2e {

using namespace aidl::vendor::ovt::ims::uceaidlservice;  // NOLINT: the record names

// These declarations must stay above the include of e2e_values_templates.h. The records live in
// the aidl namespace, so a container template finds their overloads in e2e only if they are
// already declared there. They also let the definitions below call one another in whatever order
// they stand. A new record needs its pair here as well as its definitions.
void Fill(FeatureDesc* v, int s);
bool Same(const FeatureDesc& a, const FeatureDesc& b);
void Fill(CapabilityInfo* v, int s);
bool Same(const CapabilityInfo& a, const CapabilityInfo& b);
void Fill(OptionsCapabilityInfo* v, int s);
bool Same(const OptionsCapabilityInfo& a, const OptionsCapabilityInfo& b);
void Fill(PresenceCapabilityInfo* v, int s);
bool Same(const PresenceCapabilityInfo& a, const PresenceCapabilityInfo& b);
void Fill(RcsFeatureTag* v, int s);
bool Same(const RcsFeatureTag& a, const RcsFeatureTag& b);
void Fill(UceStatus* v, int s);
bool Same(const UceStatus& a, const UceStatus& b);
void Fill(OptionsCmdStatus* v, int s);
bool Same(const OptionsCmdStatus& a, const OptionsCmdStatus& b);
void Fill(OptionsSipResponse* v, int s);
bool Same(const OptionsSipResponse& a, const OptionsSipResponse& b);
void Fill(PresCmdStatus* v, int s);
bool Same(const PresCmdStatus& a, const PresCmdStatus& b);
void Fill(PresSipResponse* v, int s);
bool Same(const PresSipResponse& a, const PresSipResponse& b);
void Fill(PresTupleInfo* v, int s);
bool Same(const PresTupleInfo& a, const PresTupleInfo& b);
void Fill(PresResInstanceInfo* v, int s);
bool Same(const PresResInstanceInfo& a, const PresResInstanceInfo& b);
void Fill(PresResInfo* v, int s);
bool Same(const PresResInfo& a, const PresResInfo& b);
void Fill(PresRlmiInfo* v, int s);
bool Same(const PresRlmiInfo& a, const PresRlmiInfo& b);
void Fill(PresServiceInfo* v, int s);
bool Same(const PresServiceInfo& a, const PresServiceInfo& b);

}  // namespace e2e

#include "e2e_values_templates.h"

namespace e2e {

// Seed 1 gives the fields seeds 31 and 32, so two fields of the same type that were swapped in
// transport would show up as different text or numbers. The product has to fit an int, which
// limits the seed to about 69 million. Nesting multiplies it by 31 at each level, so starting
// seeds should be small.
inline void Fill(FeatureDesc* v, int s) {
  Fill(&v->featureTag, s * 31 + 0);
  Fill(&v->version, s * 31 + 1);
}

// A field added to a record has to be added to both Fill and Same. If Same lacks it, a wrong value
// passes unnoticed, and if Fill lacks it, the field just keeps its initial value on both sides.
inline bool Same(const FeatureDesc& a, const FeatureDesc& b) {
  return Same(a.featureTag, b.featureTag) && Same(a.version, b.version);
}

// The longest record, with positions 0 to 31. For a bool field just the parity of the seed counts,
// so neighbouring flags get opposite values: with seed 2, position 0 gets 62 and is false,
// position 1 gets 63 and is true. Flags two positions apart are equal, so swapping those two would
// not be noticed with a single seed.
inline void Fill(CapabilityInfo* v, int s) {
  Fill(&v->imSupported, s * 31 + 0);
  Fill(&v->ftSupported, s * 31 + 1);
  Fill(&v->ftThumbSupported, s * 31 + 2);
  Fill(&v->ftSnFSupported, s * 31 + 3);
  Fill(&v->ftHttpSupported, s * 31 + 4);
  Fill(&v->imageShareSupported, s * 31 + 5);
  Fill(&v->videoShareDuringCSSupported, s * 31 + 6);
  Fill(&v->videoShareSupported, s * 31 + 7);
  Fill(&v->socialPresenceSupported, s * 31 + 8);
  Fill(&v->capDiscViaPresenceSupported, s * 31 + 9);
  Fill(&v->ipVoiceSupported, s * 31 + 10);
  Fill(&v->ipVideoSupported, s * 31 + 11);
  Fill(&v->geoPullFtSupported, s * 31 + 12);
  Fill(&v->geoPullSupported, s * 31 + 13);
  Fill(&v->geoPushSupported, s * 31 + 14);
  Fill(&v->smSupported, s * 31 + 15);
  Fill(&v->fullSnFGroupChatSupported, s * 31 + 16);
  Fill(&v->rcsIpVoiceCallSupported, s * 31 + 17);
  Fill(&v->rcsIpVideoCallSupported, s * 31 + 18);
  Fill(&v->rcsIpVideoOnlyCallSupported, s * 31 + 19);
  Fill(&v->geoSmsSupported, s * 31 + 20);
  Fill(&v->callComposerSupported, s * 31 + 21);
  Fill(&v->postCallSupported, s * 31 + 22);
  Fill(&v->sharedMapSupported, s * 31 + 23);
  Fill(&v->sharedSketchSupported, s * 31 + 24);
  Fill(&v->chatBotSupported, s * 31 + 25);
  Fill(&v->chatBotRoleSupported, s * 31 + 26);
  Fill(&v->smChatBotSupported, s * 31 + 27);
  Fill(&v->mmtelCallComposerSupported, s * 31 + 28);
  Fill(&v->extensions, s * 31 + 29);
  Fill(&v->featureDescs, s * 31 + 30);
  // Position 31 is one more than the multiplier covers, so this seed equals that of position 0
  // under the next record seed: 2 * 31 + 31 and 3 * 31 + 0 are both 93. Within one record the
  // seeds still differ.
  Fill(&v->capTimestamp, s * 31 + 31);
}

// Names the fields in the order Fill sets them, which makes it easier to check that none was left
// out. The result does not say which field differed, so a failure has to be narrowed down by
// comparing fields one at a time.
inline bool Same(const CapabilityInfo& a, const CapabilityInfo& b) {
  return Same(a.imSupported, b.imSupported) && Same(a.ftSupported, b.ftSupported) &&
         Same(a.ftThumbSupported, b.ftThumbSupported) && Same(a.ftSnFSupported, b.ftSnFSupported) &&
         Same(a.ftHttpSupported, b.ftHttpSupported) &&
         Same(a.imageShareSupported, b.imageShareSupported) &&
         Same(a.videoShareDuringCSSupported, b.videoShareDuringCSSupported) &&
         Same(a.videoShareSupported, b.videoShareSupported) &&
         Same(a.socialPresenceSupported, b.socialPresenceSupported) &&
         Same(a.capDiscViaPresenceSupported, b.capDiscViaPresenceSupported) &&
         Same(a.ipVoiceSupported, b.ipVoiceSupported) &&
         Same(a.ipVideoSupported, b.ipVideoSupported) &&
         Same(a.geoPullFtSupported, b.geoPullFtSupported) &&
         Same(a.geoPullSupported, b.geoPullSupported) &&
         Same(a.geoPushSupported, b.geoPushSupported) && Same(a.smSupported, b.smSupported) &&
         Same(a.fullSnFGroupChatSupported, b.fullSnFGroupChatSupported) &&
         Same(a.rcsIpVoiceCallSupported, b.rcsIpVoiceCallSupported) &&
         Same(a.rcsIpVideoCallSupported, b.rcsIpVideoCallSupported) &&
         Same(a.rcsIpVideoOnlyCallSupported, b.rcsIpVideoOnlyCallSupported) &&
         Same(a.geoSmsSupported, b.geoSmsSupported) &&
         Same(a.callComposerSupported, b.callComposerSupported) &&
         Same(a.postCallSupported, b.postCallSupported) &&
         Same(a.sharedMapSupported, b.sharedMapSupported) &&
         Same(a.sharedSketchSupported, b.sharedSketchSupported) &&
         Same(a.chatBotSupported, b.chatBotSupported) &&
         Same(a.chatBotRoleSupported, b.chatBotRoleSupported) &&
         Same(a.smChatBotSupported, b.smChatBotSupported) &&
         Same(a.mmtelCallComposerSupported, b.mmtelCallComposerSupported) &&
         Same(a.extensions, b.extensions) && Same(a.featureDescs, b.featureDescs) &&
         Same(a.capTimestamp, b.capTimestamp);
}

// With seed 2 the fields get 62 and 63. If the field is itself a record, its Fill multiplies
// again, so a record filled from 63 starts its own fields at 1953, far from the seeds used at this
// level.
inline void Fill(OptionsCapabilityInfo* v, int s) {
  Fill(&v->sdp, s * 31 + 0);
  Fill(&v->capInfo, s * 31 + 1);
}

// Descends into capInfo through the overload for its type, so a difference deep inside makes the
// outer record differ too.
inline bool Same(const OptionsCapabilityInfo& a, const OptionsCapabilityInfo& b) {
  return Same(a.sdp, b.sdp) && Same(a.capInfo, b.capInfo);
}

// Uses the same two positions as OptionsCapabilityInfo, so for one seed both records hold an
// equally filled capInfo, provided its type is the same.
inline void Fill(PresenceCapabilityInfo* v, int s) {
  Fill(&v->contactUri, s * 31 + 0);
  Fill(&v->capInfo, s * 31 + 1);
}

inline bool Same(const PresenceCapabilityInfo& a, const PresenceCapabilityInfo& b) {
  return Same(a.contactUri, b.contactUri) && Same(a.capInfo, b.capInfo);
}

// Keeps the multiplication although there is one field, so the text does not depend on the
// record's own seed directly: seed 4 fills from 124. FeatureDesc fills its featureTag from the
// same seed.
inline void Fill(RcsFeatureTag* v, int s) { Fill(&v->featureTag, s * 31 + 0); }

inline bool Same(const RcsFeatureTag& a, const RcsFeatureTag& b) {
  return Same(a.featureTag, b.featureTag);
}

// For an enum field the seed is reduced modulo 5, so record seeds five apart give the same value
// there: 1 gives 31 and 6 gives 186, both 1 after the reduction. A text field such as one filled
// from 32 and 187 still tells the two records apart.
inline void Fill(UceStatus* v, int s) {
  Fill(&v->status, s * 31 + 0);
  Fill(&v->description, s * 31 + 1);
}

inline bool Same(const UceStatus& a, const UceStatus& b) {
  return Same(a.status, b.status) && Same(a.description, b.description);
}

// Seed 1 gives the four fields 31, 32, 33 and 34. Since each position is written out, reordering
// the lines changes nothing, while renumbering them changes the values, and both processes must
// then be rebuilt.
inline void Fill(OptionsCmdStatus* v, int s) {
  Fill(&v->cmdId, s * 31 + 0);
  Fill(&v->status, s * 31 + 1);
  Fill(&v->userData, s * 31 + 2);
  Fill(&v->capInfo, s * 31 + 3);
}

// Compares values alone, so it holds for a record built locally and one read from a parcel.
inline bool Same(const OptionsCmdStatus& a, const OptionsCmdStatus& b) {
  return Same(a.cmdId, b.cmdId) && Same(a.status, b.status) && Same(a.userData, b.userData) &&
         Same(a.capInfo, b.capInfo);
}

// Consecutive seeds matter here because several neighbouring fields look alike: cmdId and
// requestId get 31 and 32 for seed 1, so an exchange of the two is detected.
inline void Fill(OptionsSipResponse* v, int s) {
  Fill(&v->cmdId, s * 31 + 0);
  Fill(&v->requestId, s * 31 + 1);
  Fill(&v->sipResponseCode, s * 31 + 2);
  Fill(&v->retryAfter, s * 31 + 3);
  Fill(&v->reasonPhrase, s * 31 + 4);
  Fill(&v->reasonHeader, s * 31 + 5);
}

// Needs all six fields to agree. Both reason fields are compared separately, so the text of one
// arriving in the other counts as a difference.
inline bool Same(const OptionsSipResponse& a, const OptionsSipResponse& b) {
  return Same(a.cmdId, b.cmdId) && Same(a.requestId, b.requestId) &&
         Same(a.sipResponseCode, b.sipResponseCode) && Same(a.retryAfter, b.retryAfter) &&
         Same(a.reasonPhrase, b.reasonPhrase) && Same(a.reasonHeader, b.reasonHeader);
}

// The first three positions match OptionsCmdStatus, but requestId stands at position 3, whereas
// PresSipResponse has it at 1. One seed therefore gives the two records different request ids:
// seed 1 fills them from 34 and 32.
inline void Fill(PresCmdStatus* v, int s) {
  Fill(&v->cmdId, s * 31 + 0);
  Fill(&v->status, s * 31 + 1);
  Fill(&v->userData, s * 31 + 2);
  Fill(&v->requestId, s * 31 + 3);
}

// Checks nothing about how the fields relate to one another, for instance whether a status fits
// its request id.
inline bool Same(const PresCmdStatus& a, const PresCmdStatus& b) {
  return Same(a.cmdId, b.cmdId) && Same(a.status, b.status) && Same(a.userData, b.userData) &&
         Same(a.requestId, b.requestId);
}

// Follows the positions of OptionsSipResponse exactly, so fields of the same name and type hold
// equal values for the same seed. A test that must tell the two records apart by content needs
// different seeds.
inline void Fill(PresSipResponse* v, int s) {
  Fill(&v->cmdId, s * 31 + 0);
  Fill(&v->requestId, s * 31 + 1);
  Fill(&v->sipResponseCode, s * 31 + 2);
  Fill(&v->retryAfter, s * 31 + 3);
  Fill(&v->reasonPhrase, s * 31 + 4);
  Fill(&v->reasonHeader, s * 31 + 5);
}

// A separate overload is needed although the fields match those of OptionsSipResponse, because the
// two are unrelated types.
inline bool Same(const PresSipResponse& a, const PresSipResponse& b) {
  return Same(a.cmdId, b.cmdId) && Same(a.requestId, b.requestId) &&
         Same(a.sipResponseCode, b.sipResponseCode) && Same(a.retryAfter, b.retryAfter) &&
         Same(a.reasonPhrase, b.reasonPhrase) && Same(a.reasonHeader, b.reasonHeader);
}

// The version is at position 3 here and at 1 in FeatureDesc, so the same seed gives different
// versions but the same seed for featureTag.
inline void Fill(PresTupleInfo* v, int s) {
  Fill(&v->featureTag, s * 31 + 0);
  Fill(&v->contactUri, s * 31 + 1);
  Fill(&v->timestamp, s * 31 + 2);
  Fill(&v->version, s * 31 + 3);
}

inline bool Same(const PresTupleInfo& a, const PresTupleInfo& b) {
  return Same(a.featureTag, b.featureTag) && Same(a.contactUri, b.contactUri) &&
         Same(a.timestamp, b.timestamp) && Same(a.version, b.version);
}

// tupleInfo comes from position 4, seed 35 for record seed 1. Where it is an array of records, its
// two elements are filled from 36 and 37, and their first fields from 1116 and 1147.
inline void Fill(PresResInstanceInfo* v, int s) {
  Fill(&v->resInstanceState, s * 31 + 0);
  Fill(&v->id, s * 31 + 1);
  Fill(&v->reason, s * 31 + 2);
  Fill(&v->presentityUri, s * 31 + 3);
  Fill(&v->tupleInfo, s * 31 + 4);
}

// tupleInfo is compared last, so the plain fields settle most mismatches before the nested
// comparison starts.
inline bool Same(const PresResInstanceInfo& a, const PresResInstanceInfo& b) {
  return Same(a.resInstanceState, b.resInstanceState) && Same(a.id, b.id) &&
         Same(a.reason, b.reason) && Same(a.presentityUri, b.presentityUri) &&
         Same(a.tupleInfo, b.tupleInfo);
}

// The outermost of the nested presence records. Seed 1 gives instanceInfo 33. As an array of
// records it has elements filled from 34 and 35, whose first fields start at 1054 and 1085, and
// each further level multiplies by 31 again.
inline void Fill(PresResInfo* v, int s) {
  Fill(&v->resUri, s * 31 + 0);
  Fill(&v->displayName, s * 31 + 1);
  Fill(&v->instanceInfo, s * 31 + 2);
}

// For an array field the lengths are compared before the elements, so a lost or added entry is a
// difference even when the others agree.
inline bool Same(const PresResInfo& a, const PresResInfo& b) {
  return Same(a.resUri, b.resUri) && Same(a.displayName, b.displayName) &&
         Same(a.instanceInfo, b.instanceInfo);
}

// If fullState is a bool, it follows the parity of the record seed, because its position is even:
// seed 1 gives 33 and true, seed 2 gives 64 and false. Covering both values takes one odd and one
// even seed.
inline void Fill(PresRlmiInfo* v, int s) {
  Fill(&v->uri, s * 31 + 0);
  Fill(&v->version, s * 31 + 1);
  Fill(&v->fullState, s * 31 + 2);
  Fill(&v->listName, s * 31 + 3);
  Fill(&v->requestId, s * 31 + 4);
  Fill(&v->presSubscriptionState, s * 31 + 5);
  Fill(&v->subscriptionExpireTime, s * 31 + 6);
  Fill(&v->subscriptionTerminatedReason, s * 31 + 7);
}

// Stops at the first of the eight fields that differs, so later ones may differ too without having
// been looked at.
inline bool Same(const PresRlmiInfo& a, const PresRlmiInfo& b) {
  return Same(a.uri, b.uri) && Same(a.version, b.version) && Same(a.fullState, b.fullState) &&
         Same(a.listName, b.listName) && Same(a.requestId, b.requestId) &&
         Same(a.presSubscriptionState, b.presSubscriptionState) &&
         Same(a.subscriptionExpireTime, b.subscriptionExpireTime) &&
         Same(a.subscriptionTerminatedReason, b.subscriptionTerminatedReason);
}

// Four neighbouring seeds, 62 to 65 for seed 2, keep the fields distinct, so text that ended up in
// the wrong field is noticed.
inline void Fill(PresServiceInfo* v, int s) {
  Fill(&v->mediaType, s * 31 + 0);
  Fill(&v->serviceId, s * 31 + 1);
  Fill(&v->serviceDesc, s * 31 + 2);
  Fill(&v->serviceVer, s * 31 + 3);
}

// Like the other record comparisons, this is symmetric: swapping a and b does not change the
// result.
inline bool Same(const PresServiceInfo& a, const PresServiceInfo& b) {
  return Same(a.mediaType, b.mediaType) && Same(a.serviceId, b.serviceId) &&
         Same(a.serviceDesc, b.serviceDesc) && Same(a.serviceVer, b.serviceVer);
}

}  // namespace e2e
