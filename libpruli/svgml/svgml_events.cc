// Event sets and the markup/engine event code mapping.
#include "svgml/svgml_events.h"

#include "svgml/svgml_internal.h"

namespace {

// Indexed by markup code, giving the engine code. A 0 past index 0 means there is no counterpart,
// as at 49.
constexpr uint8_t kXmlToPruli[70] = {0,  35, 26, 27, 28, 12, 13, 14, 15, 16, 19, 22, 66, 67, 58, 59, 60, 45,
                                     24, 25, 46, 47, 40, 41, 38, 39, 36, 37, 42, 43, 44, 64, 65, 5,  6,  8,
                                     9,  10, 11, 23, 2,  3,  68, 69, 71, 72, 29, 30, 31, 0,  1,  4,  34, 7,
                                     33, 0,  57, 48, 51, 52, 53, 54, 55, 56, 49, 50, 61, 70, 62, 63};

// The reverse table, indexed by engine code. Both tables must change together: markup 20 holds 46
// above, and entry 46 here holds 20.
constexpr uint8_t kPruliToXml[73] = {0,  50, 40, 41, 51, 33, 34, 53, 35, 36, 37, 38, 5,  6,  7,  8,  9,  0,  0,
                                     10, 0,  0,  11, 39, 18, 19, 2,  3,  4,  46, 47, 48, 0,  54, 52, 1,  26, 27,
                                     24, 25, 22, 23, 28, 29, 30, 17, 20, 21, 57, 64, 65, 58, 59, 60, 61, 62, 63,
                                     56, 14, 15, 16, 66, 68, 69, 31, 32, 12, 13, 42, 43, 67, 44, 45};

// Pairs must stand in both directions, such as 2 with 3 and 31 with 32; 0 means no opposite.
constexpr uint8_t kOpposite[46] = {0,  0, 3,  2,  0,  0,  7,  6,  9,  8,  0,  0,  0,  0,  15, 14,
                                   0,  0, 19, 18, 21, 20, 23, 22, 25, 24, 27, 26, 29, 28, 0,  32,
                                   31, 0, 0,  36, 35, 0,  0,  0,  41, 40, 43, 42, 45, 44};

constexpr uint32_t kXmlStateEvent = 57;
constexpr int32_t kPruliStateEvent = 48;

bool IsCustom(uint32_t code) { return code >= 224 && code <= 255; }

// Takes markup codes, so the engine-to-markup direction must map its code first.
bool IsAnimationEvent(uint32_t code) { return (code >= 20 && code <= 27) || code == 57 || code == 58 || code == 60; }

}  // namespace

extern "C" {

int EVENTSET_SET(eventset* set, uint32_t code) {
  if (set == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (code > 255) return SVGML_FAIL(kPruliInvalid);
  // Zero marks an empty byte and cannot be a member, so setting it clears the set.
  if (code == 0) {
    *set = 0;
    return 0;
  }
  uint64_t value = *set;
  int at = 0;
  // Finds the insertion slot: the first empty byte or the first larger code. A code already
  // present returns before the full check, so repeating one succeeds even in a full set.
  for (; at < 8; at++) {
    uint32_t byte = static_cast<uint32_t>(value >> (8 * at)) & 0xFF;
    if (byte == code) return 0;
    if (byte == 0 || byte > code) break;
  }
  if ((value >> 56) != 0 || at == 8) return kPruliInvalid;  // full
  // Slot 0 is handled apart because shifting a 64-bit value by 64 is undefined. Adding 5 to 0x0903
  // gives slot 1: the low part 0x03 stays, 0x0900 moves up to 0x090000, and the result is
  // 0x090503.
  uint64_t low_mask = at == 0 ? 0 : (~0ull >> (64 - 8 * at));
  uint64_t low = value & low_mask;
  uint64_t high = (value & ~low_mask) << 8;
  *set = low | high | (static_cast<uint64_t>(code) << (8 * at));
  return 0;
}

// Asking for code 0 asks whether the set is empty. The scan can stop at the first zero byte
// because codes are packed from the bottom.
int EVENTSET_ISSET(const eventset* set, uint32_t code) {
  if (set == nullptr) return 0;
  if (code == 0) return *set == 0 ? 1 : 0;
  if (code > 255) return 0;
  for (int at = 0; at < 8; at++) {
    uint32_t byte = static_cast<uint32_t>(*set >> (8 * at)) & 0xFF;
    if (byte == 0) return 0;
    if (byte == code) return 1;
  }
  return 0;
}

void eventset_iterator_init(eventset_iterator* iterator, const eventset* set) {
  if (iterator != nullptr) iterator->rest = set != nullptr ? *set : 0;
}

// Shifting the code out makes an exhausted iterator return 0 on each further call, which ends a
// loop because 0 is no member.
uint32_t eventset_iterator_get_next(eventset_iterator* iterator) {
  if (iterator == nullptr) return 0;
  uint32_t code = static_cast<uint32_t>(iterator->rest & 0xFF);
  iterator->rest >>= 8;
  return code;
}

uint32_t get_event_opposite(uint32_t code) {
  if (code >= sizeof(kOpposite)) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_EVENT_UNDEFINED;
  }
  return kOpposite[code];
}

int map_xml_event_to_pruli_event(int event) {
  uint32_t code = static_cast<uint32_t>(event);
  if (code == SVGML_EVENT_UNDEFINED) return PRULI_EVENT_UNDEFINED;
  if (IsCustom(code)) return static_cast<int32_t>(code);
  if (code >= sizeof(kXmlToPruli)) return SVGML_FAIL(kPruliInvalid), 0;
  // These two answer 0 without a failure report and before the table is read, although entry 56
  // there is nonzero. Engine code 57 still maps back to 56.
  if (code == 55 || code == 56) return 0;
  int32_t mapped = kXmlToPruli[code];
  if (code != 0 && mapped == 0) return SVGML_FAIL(kPruliInvalid), 0;
  return mapped;
}

uint32_t map_pruli_event_to_xml_event(int32_t code) {
  if (code == PRULI_EVENT_UNDEFINED) return SVGML_EVENT_UNDEFINED;
  if (code >= 224 && code <= 255) return static_cast<uint32_t>(code);
  if (code < 0 || code >= static_cast<int32_t>(sizeof(kPruliToXml))) return SVGML_FAIL(kPruliInvalid), 0;
  uint32_t mapped = kPruliToXml[code];
  if (code != 0 && mapped == 0) return SVGML_FAIL(kPruliInvalid), 0;
  return mapped;
}

int32_t map_xml_event_and_arguments_to_pruli(uint32_t code, const svgelement*, uint32_t* flag, uint32_t*) {
  // The state argument of the state event passes unchanged: the event
  // loop converts state numbers itself.
  if (IsAnimationEvent(code)) {
    if (flag == nullptr) return SVGML_FAIL(kPruliInvalid), 0;
    // A refused flag is left unchanged. Accepted values become 4 for 3, and 5 for 0 or undefined.
    if (*flag != SVGML_EVENT_UNDEFINED && *flag != 0 && *flag != 3) return SVGML_FAIL(kPruliInvalid), 0;
    *flag = *flag == 3 ? 4 : 5;
  }
  (void)kXmlStateEvent;
  return map_xml_event_to_pruli_event(code);
}

uint32_t map_pruli_event_and_arguments_to_xml(int32_t code, const svgelement*, uint32_t* flag, uint32_t*) {
  (void)kPruliStateEvent;
  uint32_t mapped = map_pruli_event_to_xml_event(code);
  // The flag goes back from 5 to 0 and from 4 to 3, so one that began as undefined returns as 0.
  if (IsAnimationEvent(mapped)) {
    if (flag == nullptr || (*flag != 4 && *flag != 5)) {
      PRULI_LOG_ERROR(kPruliInvalid, "PRULI: Invalid animation flag", nullptr);
      return 0;
    }
    *flag = *flag == 5 ? 0 : 3;
  }
  return mapped;
}

int is_begin_elem(int c) { return c == '<'; }
int is_end_elem(int c) { return c == '>'; }
int is_slash(int c) { return c == '/'; }
int is_colon(int c) { return c == ':'; }
int is_single_quote(int c) { return c == '\''; }
int is_double_quote(int c) { return c == '"'; }
int is_equal(int c) { return c == '='; }
int do_nothing(int) { return 0; }

}  // extern "C"
