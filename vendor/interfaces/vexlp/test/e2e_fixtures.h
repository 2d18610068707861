/*
 * Builds and compares test records by recursion over overloads: Fill for a record gives each field
 * a seed worked out from the record's own seed and the field's index, and the matching Same joins
 * the field comparisons with &&. The functions here share no state, so a process can build its own
 * copy from an agreed seed and check a received record against it. The order of the header
 * matters: record overloads are declared first, then the templates are included, then the inline
 * bodies follow.
 */
#pragma once

// Values both sides of the cross-process test build alike: Fill gives every
// field of a record a value made from a seed (arrays of two, nullable arrays
// of present, absent and present elements, optional records present, regions
// and handles with content), Same compares two values field by field
// (descriptors by the content of what they point at, hardware buffers by
// their description).

#include <aidl/vendor/ovt/hardware/vexlp/VexlpBoolValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpBufferRequirementResponse.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpByteValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCharValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCreateSessionParams.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCreateSessionParamsV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCustomElements.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCustomElementsPackV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCustomElementsV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpCustomPortResponse.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpDoubleValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpExtensionInfoV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpFence.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpFenceConfigurationParamsV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpFloatValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpInfoV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpIntValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpLongValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpMemBuffer.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpMemBufferV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpOBDInfo.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpPortParam.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpPortParamV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpPredefinedPortResponse.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpReturnedBufferInfo.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpReturnedFenceInfoV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSPPBuffer.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSPPBufferV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSPPDoneInfoV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSPPReturnedInfoV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSessionConfigurationParamsV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSessionDescriptionParams.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSessionDescriptionParamsV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSessionResponse.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpSessionResponseV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpStringValCustomElement.h>
#include <aidl/vendor/ovt/hardware/vexlp/VexlpUsecaseInfoV2.h>
#include "e2e_values.h"

namespace e2e {

using namespace aidl::vendor::ovt::hardware::vexlp;  // NOLINT: the record names

// These declarations have to come before e2e_values_templates.h. A call inside a template finds
// functions declared ahead of the template, or later ones through the namespaces of its argument
// types. The records live in the vexlp namespace and these overloads in e2e, so the second way
// does not find them, and a using directive does not help there. A new record therefore needs its
// pair declared here as well as defined below; without that, a template handling an array of it
// could fail to compile or pick another overload.
void Fill(VexlpByteValCustomElement* v, int s);
bool Same(const VexlpByteValCustomElement& a, const VexlpByteValCustomElement& b);
void Fill(VexlpCharValCustomElement* v, int s);
bool Same(const VexlpCharValCustomElement& a, const VexlpCharValCustomElement& b);
void Fill(VexlpBoolValCustomElement* v, int s);
bool Same(const VexlpBoolValCustomElement& a, const VexlpBoolValCustomElement& b);
void Fill(VexlpIntValCustomElement* v, int s);
bool Same(const VexlpIntValCustomElement& a, const VexlpIntValCustomElement& b);
void Fill(VexlpFloatValCustomElement* v, int s);
bool Same(const VexlpFloatValCustomElement& a, const VexlpFloatValCustomElement& b);
void Fill(VexlpDoubleValCustomElement* v, int s);
bool Same(const VexlpDoubleValCustomElement& a, const VexlpDoubleValCustomElement& b);
void Fill(VexlpLongValCustomElement* v, int s);
bool Same(const VexlpLongValCustomElement& a, const VexlpLongValCustomElement& b);
void Fill(VexlpStringValCustomElement* v, int s);
bool Same(const VexlpStringValCustomElement& a, const VexlpStringValCustomElement& b);
void Fill(VexlpCustomElements* v, int s);
bool Same(const VexlpCustomElements& a, const VexlpCustomElements& b);
void Fill(VexlpCreateSessionParams* v, int s);
bool Same(const VexlpCreateSessionParams& a, const VexlpCreateSessionParams& b);
void Fill(VexlpPortParam* v, int s);
bool Same(const VexlpPortParam& a, const VexlpPortParam& b);
void Fill(VexlpSessionDescriptionParams* v, int s);
bool Same(const VexlpSessionDescriptionParams& a, const VexlpSessionDescriptionParams& b);
void Fill(VexlpPredefinedPortResponse* v, int s);
bool Same(const VexlpPredefinedPortResponse& a, const VexlpPredefinedPortResponse& b);
void Fill(VexlpCustomPortResponse* v, int s);
bool Same(const VexlpCustomPortResponse& a, const VexlpCustomPortResponse& b);
void Fill(VexlpBufferRequirementResponse* v, int s);
bool Same(const VexlpBufferRequirementResponse& a, const VexlpBufferRequirementResponse& b);
void Fill(VexlpSessionResponse* v, int s);
bool Same(const VexlpSessionResponse& a, const VexlpSessionResponse& b);
// With every pair declared up front, the bodies below can stand in any order, even when one record
// contains another whose body comes later.
void Fill(VexlpFence* v, int s);
bool Same(const VexlpFence& a, const VexlpFence& b);
void Fill(VexlpMemBuffer* v, int s);
bool Same(const VexlpMemBuffer& a, const VexlpMemBuffer& b);
void Fill(VexlpSPPBuffer* v, int s);
bool Same(const VexlpSPPBuffer& a, const VexlpSPPBuffer& b);
void Fill(VexlpReturnedBufferInfo* v, int s);
bool Same(const VexlpReturnedBufferInfo& a, const VexlpReturnedBufferInfo& b);
void Fill(VexlpOBDInfo* v, int s);
bool Same(const VexlpOBDInfo& a, const VexlpOBDInfo& b);
void Fill(VexlpCustomElementsV2* v, int s);
bool Same(const VexlpCustomElementsV2& a, const VexlpCustomElementsV2& b);
void Fill(VexlpCustomElementsPackV2* v, int s);
bool Same(const VexlpCustomElementsPackV2& a, const VexlpCustomElementsPackV2& b);
void Fill(VexlpFenceConfigurationParamsV2* v, int s);
bool Same(const VexlpFenceConfigurationParamsV2& a, const VexlpFenceConfigurationParamsV2& b);
void Fill(VexlpSessionConfigurationParamsV2* v, int s);
bool Same(const VexlpSessionConfigurationParamsV2& a, const VexlpSessionConfigurationParamsV2& b);
void Fill(VexlpCreateSessionParamsV2* v, int s);
bool Same(const VexlpCreateSessionParamsV2& a, const VexlpCreateSessionParamsV2& b);
void Fill(VexlpPortParamV2* v, int s);
bool Same(const VexlpPortParamV2& a, const VexlpPortParamV2& b);
void Fill(VexlpSessionDescriptionParamsV2* v, int s);
bool Same(const VexlpSessionDescriptionParamsV2& a, const VexlpSessionDescriptionParamsV2& b);
void Fill(VexlpSessionResponseV2* v, int s);
bool Same(const VexlpSessionResponseV2& a, const VexlpSessionResponseV2& b);
void Fill(VexlpMemBufferV2* v, int s);
bool Same(const VexlpMemBufferV2& a, const VexlpMemBufferV2& b);
void Fill(VexlpSPPBufferV2* v, int s);
bool Same(const VexlpSPPBufferV2& a, const VexlpSPPBufferV2& b);
void Fill(VexlpReturnedFenceInfoV2* v, int s);
bool Same(const VexlpReturnedFenceInfoV2& a, const VexlpReturnedFenceInfoV2& b);
void Fill(VexlpSPPReturnedInfoV2* v, int s);
bool Same(const VexlpSPPReturnedInfoV2& a, const VexlpSPPReturnedInfoV2& b);
void Fill(VexlpSPPDoneInfoV2* v, int s);
bool Same(const VexlpSPPDoneInfoV2& a, const VexlpSPPDoneInfoV2& b);
void Fill(VexlpExtensionInfoV2* v, int s);
bool Same(const VexlpExtensionInfoV2& a, const VexlpExtensionInfoV2& b);
void Fill(VexlpInfoV2* v, int s);
bool Same(const VexlpInfoV2& a, const VexlpInfoV2& b);
void Fill(VexlpUsecaseInfoV2* v, int s);
bool Same(const VexlpUsecaseInfoV2& a, const VexlpUsecaseInfoV2& b);

}  // namespace e2e

#include "e2e_values_templates.h"

namespace e2e {

// The seed for a field is s * 31 plus its index: s = 1 gives 31 and 32, s = 2 gives 62 and 63.
// Both processes need the same formula and indexes, or equal seeds would no longer mean equal
// records. The bodies are inline so that more than one source can include the header.
inline void Fill(VexlpByteValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

// Evaluation stops at the first field that differs. The result is a bare bool, so a failed check
// does not say which field was at fault.
inline bool Same(const VexlpByteValCustomElement& a, const VexlpByteValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// The eight element records all use index 0 for key and 1 for value, so for one s their keys start
// from the same seed. A test that needs different keys across these types has to pass different
// seeds.
inline void Fill(VexlpCharValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpCharValCustomElement& a, const VexlpCharValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// Key and value get separate seeds on purpose of detection: with a shared one, a mix-up of two
// fields of the same type could go unnoticed.
inline void Fill(VexlpBoolValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpBoolValCustomElement& a, const VexlpBoolValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// Seeds are plain ints and grow about 31 times with each level of nesting. For this record s may
// be at most 69273666, where the value seed is exactly 2147483647; beyond that the signed
// arithmetic overflows, which is undefined. Keep starting seeds small.
inline void Fill(VexlpIntValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpIntValCustomElement& a, const VexlpIntValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

inline void Fill(VexlpFloatValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpFloatValCustomElement& a, const VexlpFloatValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// A seed depends on the written index and not on the calls before it, so moving these lines
// changes no data, while changing an index does.
inline void Fill(VexlpDoubleValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpDoubleValCustomElement& a, const VexlpDoubleValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// Zero is a usable seed and yields 0 and 1 for the two fields; -1 yields -31 and -30.
inline void Fill(VexlpLongValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpLongValCustomElement& a, const VexlpLongValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// The pointer is used without a check, so v has to point at a live record. Both fields are then
// filled in place.
inline void Fill(VexlpStringValCustomElement* v, int s) {
  Fill(&v->key, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpStringValCustomElement& a, const VexlpStringValCustomElement& b) {
  return Same(a.key, b.key) && Same(a.value, b.value);
}

// Eight indexes give eight seeds, 31 to 38 for s = 1. Each field passes on its own seed, so no two
// element fields start from the same one.
inline void Fill(VexlpCustomElements* v, int s) {
  Fill(&v->byteElements, s * 31 + 0);
  Fill(&v->charElements, s * 31 + 1);
  Fill(&v->boolElements, s * 31 + 2);
  Fill(&v->intElements, s * 31 + 3);
  Fill(&v->floatElements, s * 31 + 4);
  Fill(&v->doubleElements, s * 31 + 5);
  Fill(&v->longElements, s * 31 + 6);
  Fill(&v->stringElements, s * 31 + 7);
}

// A field added to the record needs a line in Fill and a term here. With only the Fill line, a
// value damaged on the way is never noticed; with only the term, the two sides merely compare
// defaults.
inline bool Same(const VexlpCustomElements& a, const VexlpCustomElements& b) {
  return Same(a.byteElements, b.byteElements) && Same(a.charElements, b.charElements) &&
         Same(a.boolElements, b.boolElements) && Same(a.intElements, b.intElements) &&
         Same(a.floatElements, b.floatElements) && Same(a.doubleElements, b.doubleElements) &&
         Same(a.longElements, b.longElements) && Same(a.stringElements, b.stringElements);
}

// Each call picks its overload from the field's type, so changing a type in the record can
// silently select another way of filling it while this body stays as it is.
inline void Fill(VexlpCreateSessionParams* v, int s) {
  Fill(&v->callbacks, s * 31 + 0);
  Fill(&v->lowLatency, s * 31 + 1);
  Fill(&v->extensionNames, s * 31 + 2);
}

inline bool Same(const VexlpCreateSessionParams& a, const VexlpCreateSessionParams& b) {
  return Same(a.callbacks, b.callbacks) && Same(a.lowLatency, b.lowLatency) &&
         Same(a.extensionNames, b.extensionNames);
}

// Separate seeds are what expose swapped neighbors: for s = 1, bufferSize starts from 37 and
// bufferCount from 38. The values follow the seed alone and need not form a format that real audio
// code or a driver would accept.
inline void Fill(VexlpPortParam* v, int s) {
  Fill(&v->portId, s * 31 + 0);
  Fill(&v->portType, s * 31 + 1);
  Fill(&v->dataFormat, s * 31 + 2);
  Fill(&v->sampleRate, s * 31 + 3);
  Fill(&v->channels, s * 31 + 4);
  Fill(&v->bitWidth, s * 31 + 5);
  Fill(&v->bufferSize, s * 31 + 6);
  Fill(&v->bufferCount, s * 31 + 7);
  Fill(&v->flags, s * 31 + 8);
}

// All nine fields count, flags included, so a port that differs in one of them is reported as
// different.
inline bool Same(const VexlpPortParam& a, const VexlpPortParam& b) {
  return Same(a.portId, b.portId) && Same(a.portType, b.portType) &&
         Same(a.dataFormat, b.dataFormat) && Same(a.sampleRate, b.sampleRate) &&
         Same(a.channels, b.channels) && Same(a.bitWidth, b.bitWidth) &&
         Same(a.bufferSize, b.bufferSize) && Same(a.bufferCount, b.bufferCount) &&
         Same(a.flags, b.flags);
}

// Even with a single field the seed is multiplied, so s = 1 reaches ports as 31. A second field
// can take index 1 later without changing what ports receives.
inline void Fill(VexlpSessionDescriptionParams* v, int s) { Fill(&v->ports, s * 31 + 0); }

inline bool Same(const VexlpSessionDescriptionParams& a, const VexlpSessionDescriptionParams& b) {
  return Same(a.ports, b.ports);
}

// For s = 1 the seeds are 31, 32 and 33. The status is made from a seed too, so it should not be
// read as the outcome of an operation.
inline void Fill(VexlpPredefinedPortResponse* v, int s) {
  Fill(&v->portId, s * 31 + 0);
  Fill(&v->status, s * 31 + 1);
  Fill(&v->value, s * 31 + 2);
}

inline bool Same(const VexlpPredefinedPortResponse& a, const VexlpPredefinedPortResponse& b) {
  return Same(a.portId, b.portId) && Same(a.status, b.status) && Same(a.value, b.value);
}

// portId and status have the same indexes as in VexlpPredefinedPortResponse, so both kinds of
// response built from one s start those two fields from the same seeds.
inline void Fill(VexlpCustomPortResponse* v, int s) {
  Fill(&v->portId, s * 31 + 0);
  Fill(&v->status, s * 31 + 1);
  Fill(&v->description, s * 31 + 2);
}

inline bool Same(const VexlpCustomPortResponse& a, const VexlpCustomPortResponse& b) {
  return Same(a.portId, b.portId) && Same(a.status, b.status) && Same(a.description, b.description);
}

// The size is made without regard to the bufferSize of any VexlpPortParam: from one s it starts
// here at index 1 and there at index 6.
inline void Fill(VexlpBufferRequirementResponse* v, int s) {
  Fill(&v->portId, s * 31 + 0);
  Fill(&v->bufferSize, s * 31 + 1);
}

inline bool Same(const VexlpBufferRequirementResponse& a, const VexlpBufferRequirementResponse& b) {
  return Same(a.portId, b.portId) && Same(a.bufferSize, b.bufferSize);
}

// With s = 1 the four fields receive 31 to 34. What an inner record holds depends on the seed
// passed down, so it generally differs from the same record type filled directly with s = 1.
inline void Fill(VexlpSessionResponse* v, int s) {
  Fill(&v->predefinedPorts, s * 31 + 0);
  Fill(&v->customPorts, s * 31 + 1);
  Fill(&v->bufferRequirements, s * 31 + 2);
  Fill(&v->customElements, s * 31 + 3);
}

inline bool Same(const VexlpSessionResponse& a, const VexlpSessionResponse& b) {
  return Same(a.predefinedPorts, b.predefinedPorts) && Same(a.customPorts, b.customPorts) &&
         Same(a.bufferRequirements, b.bufferRequirements) &&
         Same(a.customElements, b.customElements);
}

// Filling handle may create a real system object, so the record owns something that has to be
// released with it, unlike one made of numbers only.
inline void Fill(VexlpFence* v, int s) {
  Fill(&v->fenceId, s * 31 + 0);
  Fill(&v->fenceType, s * 31 + 1);
  Fill(&v->handle, s * 31 + 2);
}

// The handle goes through its own Same overload because descriptor numbers belong to one process:
// after a transfer the number may differ although it refers to the same thing.
inline bool Same(const VexlpFence& a, const VexlpFence& b) {
  return Same(a.fenceId, b.fenceId) && Same(a.fenceType, b.fenceType) && Same(a.handle, b.handle);
}

// Offset and size come from their own seeds, 34 and 35 for s = 1, and no call sees another field.
// They need not describe a range inside the region behind handle, so this record suits transport
// checks and not mapping.
inline void Fill(VexlpMemBuffer* v, int s) {
  Fill(&v->bufferId, s * 31 + 0);
  Fill(&v->portId, s * 31 + 1);
  Fill(&v->handle, s * 31 + 2);
  Fill(&v->offset, s * 31 + 3);
  Fill(&v->size, s * 31 + 4);
  Fill(&v->flags, s * 31 + 5);
  Fill(&v->fences, s * 31 + 6);
}

// Ids are compared first and the handle third, so a record that differs in bufferId or portId is
// rejected before the handle is looked at.
inline bool Same(const VexlpMemBuffer& a, const VexlpMemBuffer& b) {
  return Same(a.bufferId, b.bufferId) && Same(a.portId, b.portId) && Same(a.handle, b.handle) &&
         Same(a.offset, b.offset) && Same(a.size, b.size) && Same(a.flags, b.flags) &&
         Same(a.fences, b.fences);
}

// The indexes follow this record's own order: buffers has 0 here and 3 in VexlpOBDInfo. With s = 1
// that is 31 against 34, so the two records do not get matching buffers from one seed.
inline void Fill(VexlpSPPBuffer* v, int s) {
  Fill(&v->buffers, s * 31 + 0);
  Fill(&v->portId, s * 31 + 1);
  Fill(&v->timestamp, s * 31 + 2);
  Fill(&v->token, s * 31 + 3);
}

inline bool Same(const VexlpSPPBuffer& a, const VexlpSPPBuffer& b) {
  return Same(a.buffers, b.buffers) && Same(a.portId, b.portId) && Same(a.timestamp, b.timestamp) &&
         Same(a.token, b.token);
}

// bufferId and portId have the indexes they have in VexlpMemBuffer, so the same s starts them from
// the same seeds. filledSize has no link to the size there and may be larger.
inline void Fill(VexlpReturnedBufferInfo* v, int s) {
  Fill(&v->bufferId, s * 31 + 0);
  Fill(&v->portId, s * 31 + 1);
  Fill(&v->filledSize, s * 31 + 2);
}

inline bool Same(const VexlpReturnedBufferInfo& a, const VexlpReturnedBufferInfo& b) {
  return Same(a.bufferId, b.bufferId) && Same(a.portId, b.portId) &&
         Same(a.filledSize, b.filledSize);
}

// timestamp is made from a seed and not from a clock, so records filled with rising seeds must not
// be relied on to be in time order. The token starts from index 2 here, but from 3 in
// VexlpSPPBuffer.
inline void Fill(VexlpOBDInfo* v, int s) {
  Fill(&v->portId, s * 31 + 0);
  Fill(&v->timestamp, s * 31 + 1);
  Fill(&v->token, s * 31 + 2);
  Fill(&v->buffers, s * 31 + 3);
}

inline bool Same(const VexlpOBDInfo& a, const VexlpOBDInfo& b) {
  return Same(a.portId, b.portId) && Same(a.timestamp, b.timestamp) && Same(a.token, b.token) &&
         Same(a.buffers, b.buffers);
}

// All content sits in data, so the seed s * 31 alone decides what this record holds.
inline void Fill(VexlpCustomElementsV2* v, int s) { Fill(&v->data, s * 31 + 0); }

inline bool Same(const VexlpCustomElementsV2& a, const VexlpCustomElementsV2& b) {
  return Same(a.data, b.data);
}

// Uses the same index as VexlpCustomElementsV2, so from one s both pass the same seed to their
// only field, whose type then decides what is built.
inline void Fill(VexlpCustomElementsPackV2* v, int s) { Fill(&v->elements, s * 31 + 0); }

inline bool Same(const VexlpCustomElementsPackV2& a, const VexlpCustomElementsPackV2& b) {
  return Same(a.elements, b.elements);
}

// For s = 1 the timeout starts from seed 33. It is sample data, so code that really waits on a
// fence should set its own value, and count promises nothing about how many fences exist
// elsewhere.
inline void Fill(VexlpFenceConfigurationParamsV2* v, int s) {
  Fill(&v->fenceType, s * 31 + 0);
  Fill(&v->count, s * 31 + 1);
  Fill(&v->timeoutNs, s * 31 + 2);
}

inline bool Same(const VexlpFenceConfigurationParamsV2& a,
                 const VexlpFenceConfigurationParamsV2& b) {
  return Same(a.fenceType, b.fenceType) && Same(a.count, b.count) && Same(a.timeoutNs, b.timeoutNs);
}

// The input and output fences get separate seeds, 32 and 33 for s = 1. That is what lets Same
// notice the two lists changing places in transit, which a shared seed would hide.
inline void Fill(VexlpSessionConfigurationParamsV2* v, int s) {
  Fill(&v->flags, s * 31 + 0);
  Fill(&v->inputFences, s * 31 + 1);
  Fill(&v->outputFences, s * 31 + 2);
}

inline bool Same(const VexlpSessionConfigurationParamsV2& a,
                 const VexlpSessionConfigurationParamsV2& b) {
  return Same(a.flags, b.flags) && Same(a.inputFences, b.inputFences) &&
         Same(a.outputFences, b.outputFences);
}

// The callbacks are filled like any other field, with index 0 as in VexlpCreateSessionParams, so
// the older and newer records start them from one seed when s is the same.
inline void Fill(VexlpCreateSessionParamsV2* v, int s) {
  Fill(&v->callbacks, s * 31 + 0);
  Fill(&v->configuration, s * 31 + 1);
  Fill(&v->usecase, s * 31 + 2);
}

inline bool Same(const VexlpCreateSessionParamsV2& a, const VexlpCreateSessionParamsV2& b) {
  return Same(a.callbacks, b.callbacks) && Same(a.configuration, b.configuration) &&
         Same(a.usecase, b.usecase);
}

// The index of pack varies between records: 2 here, 1 in VexlpSessionDescriptionParamsV2 and 3 in
// VexlpSPPDoneInfoV2. With s = 1 these give 33, 32 and 34.
inline void Fill(VexlpPortParamV2* v, int s) {
  Fill(&v->portId, s * 31 + 0);
  Fill(&v->portType, s * 31 + 1);
  Fill(&v->pack, s * 31 + 2);
}

inline bool Same(const VexlpPortParamV2& a, const VexlpPortParamV2& b) {
  return Same(a.portId, b.portId) && Same(a.portType, b.portType) && Same(a.pack, b.pack);
}

// Index 0 goes to usecase here, while VexlpCreateSessionParamsV2 gives its usecase index 2. A test
// that wants the same usecase in both has to copy it from one record to the other.
inline void Fill(VexlpSessionDescriptionParamsV2* v, int s) {
  Fill(&v->usecase, s * 31 + 0);
  Fill(&v->pack, s * 31 + 1);
}

inline bool Same(const VexlpSessionDescriptionParamsV2& a,
                 const VexlpSessionDescriptionParamsV2& b) {
  return Same(a.usecase, b.usecase) && Same(a.pack, b.pack);
}

// The status is sample data and says nothing about ports or pack, which are filled whatever value
// it gets.
inline void Fill(VexlpSessionResponseV2* v, int s) {
  Fill(&v->status, s * 31 + 0);
  Fill(&v->ports, s * 31 + 1);
  Fill(&v->pack, s * 31 + 2);
}

inline bool Same(const VexlpSessionResponseV2& a, const VexlpSessionResponseV2& b) {
  return Same(a.status, b.status) && Same(a.ports, b.ports) && Same(a.pack, b.pack);
}

// The widest record in this header, with indexes 0 to 9. An index has to stay below 31: s = 1 with
// index 31 would give 62, the same seed as s = 2 with index 0. Here s = 1 covers 31 to 40 and s =
// 2 starts at 62. Both handle and hardwareBuffer are filled, a pairing made for transport and not
// meant as a model of real use.
inline void Fill(VexlpMemBufferV2* v, int s) {
  Fill(&v->bufferId, s * 31 + 0);
  Fill(&v->token, s * 31 + 1);
  Fill(&v->portId, s * 31 + 2);
  Fill(&v->offset, s * 31 + 3);
  Fill(&v->size, s * 31 + 4);
  Fill(&v->cached, s * 31 + 5);
  Fill(&v->flags, s * 31 + 6);
  Fill(&v->handle, s * 31 + 7);
  Fill(&v->hardwareBuffer, s * 31 + 8);
  Fill(&v->fences, s * 31 + 9);
}

// A result of true does not vouch for the pixels of hardwareBuffer, as only its description is
// compared.
inline bool Same(const VexlpMemBufferV2& a, const VexlpMemBufferV2& b) {
  return Same(a.bufferId, b.bufferId) && Same(a.token, b.token) && Same(a.portId, b.portId) &&
         Same(a.offset, b.offset) && Same(a.size, b.size) && Same(a.cached, b.cached) &&
         Same(a.flags, b.flags) && Same(a.handle, b.handle) &&
         Same(a.hardwareBuffer, b.hardwareBuffer) && Same(a.fences, b.fences);
}

// The token starts from index 0 here and from index 1 in VexlpSPPDoneInfoV2. One s therefore gives
// seeds 31 and 32 when s = 1, and a test that pairs a buffer with its completion has to set the
// tokens itself.
inline void Fill(VexlpSPPBufferV2* v, int s) {
  Fill(&v->token, s * 31 + 0);
  Fill(&v->buffers, s * 31 + 1);
  Fill(&v->pack, s * 31 + 2);
}

inline bool Same(const VexlpSPPBufferV2& a, const VexlpSPPBufferV2& b) {
  return Same(a.token, b.token) && Same(a.buffers, b.buffers) && Same(a.pack, b.pack);
}

// bufferToken starts from s * 31, whereas the token of VexlpMemBufferV2 starts from s * 31 + 1, so
// filling both from one s does not link them.
inline void Fill(VexlpReturnedFenceInfoV2* v, int s) {
  Fill(&v->bufferToken, s * 31 + 0);
  Fill(&v->fences, s * 31 + 1);
}

inline bool Same(const VexlpReturnedFenceInfoV2& a, const VexlpReturnedFenceInfoV2& b) {
  return Same(a.bufferToken, b.bufferToken) && Same(a.fences, b.fences);
}

// The fence lists have indexes 0 and 1 here but 1 and 2 in VexlpSessionConfigurationParamsV2, so
// for s = 1 inputFences starts from 31 and not from 32.
inline void Fill(VexlpSPPReturnedInfoV2* v, int s) {
  Fill(&v->inputFences, s * 31 + 0);
  Fill(&v->outputFences, s * 31 + 1);
}

inline bool Same(const VexlpSPPReturnedInfoV2& a, const VexlpSPPReturnedInfoV2& b) {
  return Same(a.inputFences, b.inputFences) && Same(a.outputFences, b.outputFences);
}

// For s = 2 the four seeds are 62 to 65. bufferTokens is filled on its own and does not list the
// tokens of buffers built elsewhere.
inline void Fill(VexlpSPPDoneInfoV2* v, int s) {
  Fill(&v->status, s * 31 + 0);
  Fill(&v->token, s * 31 + 1);
  Fill(&v->bufferTokens, s * 31 + 2);
  Fill(&v->pack, s * 31 + 3);
}

// bufferTokens is compared as a whole field, so a change inside it makes the records differ even
// when status and token agree.
inline bool Same(const VexlpSPPDoneInfoV2& a, const VexlpSPPDoneInfoV2& b) {
  return Same(a.status, b.status) && Same(a.token, b.token) &&
         Same(a.bufferTokens, b.bufferTokens) && Same(a.pack, b.pack);
}

// Shares its index for name with VexlpInfoV2 and VexlpUsecaseInfoV2, so one s starts the names of
// all three from the same seed.
inline void Fill(VexlpExtensionInfoV2* v, int s) {
  Fill(&v->name, s * 31 + 0);
  Fill(&v->version, s * 31 + 1);
}

inline bool Same(const VexlpExtensionInfoV2& a, const VexlpExtensionInfoV2& b) {
  return Same(a.name, b.name) && Same(a.version, b.version);
}

// Name and value get neighboring seeds, 31 and 32 for s = 1, so a swap of the two shows up if they
// are of one type.
inline void Fill(VexlpInfoV2* v, int s) {
  Fill(&v->name, s * 31 + 0);
  Fill(&v->value, s * 31 + 1);
}

inline bool Same(const VexlpInfoV2& a, const VexlpInfoV2& b) {
  return Same(a.name, b.name) && Same(a.value, b.value);
}

// For s = 3 the seeds run from 93 to 97. Inputs and outputs have their own, 95 and 96, so
// exchanging them can be noticed. A sixth field would take index 5 and leave the present values as
// they are.
inline void Fill(VexlpUsecaseInfoV2* v, int s) {
  Fill(&v->name, s * 31 + 0);
  Fill(&v->extension, s * 31 + 1);
  Fill(&v->inputs, s * 31 + 2);
  Fill(&v->outputs, s * 31 + 3);
  Fill(&v->properties, s * 31 + 4);
}

// All five fields have to agree, so a usecase whose name matches but whose properties changed on
// the way still fails the check.
inline bool Same(const VexlpUsecaseInfoV2& a, const VexlpUsecaseInfoV2& b) {
  return Same(a.name, b.name) && Same(a.extension, b.extension) && Same(a.inputs, b.inputs) &&
         Same(a.outputs, b.outputs) && Same(a.properties, b.properties);
}

}  // namespace e2e
