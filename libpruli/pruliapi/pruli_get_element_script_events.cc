// pruliGetElementScriptEvents: the element's own script-events value in the
// API's 32-bit form.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_handles.h"

// Finds the script-events attribute in the element's own record and widens its stored byte to 32
// bits. Special elements and records without the attribute give PRULI_UNDEFINED silently; other
// failures give the same value with a report.
extern "C" void pruli_get_element_script_events_function(void) {}

extern "C" {

int32_t pruliGetElementScriptEvents(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetElementScriptEvents";
  pruliapi::Enter(view, kFunction);
  const int32_t undefined = static_cast<int32_t>(PRULI_UNDEFINED);
  if (pruliapi::IsSpecial(element)) return undefined;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), undefined;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), undefined;
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  if (record == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), undefined;
  static constexpr char kName[] = "script-events";
  // The size of kName counts the terminating zero, so one is taken off to pass 13 characters.
  uint32_t handle = create_attribute_handle(
      view, record, parse_standard_attribute_type(kName, sizeof(kName) - 1));
  if (handle == 0) return undefined;
  // Bits 16 to 24 of the handle are the value's byte offset in the record: 0x00240000 gives 0x24,
  // or 36.
  uint32_t offset = (handle >> 16) & 0x1FFu;
  // An offset at or past own_size would read bytes that do not belong to this record.
  if (offset >= record->own_size) return undefined;
  // The signed cast is what lets the cases match: 0xC0 becomes -64, where an unsigned read would
  // give 192.
  int8_t value = static_cast<int8_t>(reinterpret_cast<const uint8_t*>(record)[offset]);
  switch (value) {
    case -128:
      return undefined;
    case -64:
      return static_cast<int32_t>(PRULI_INHERIT);
    case -32:
      return static_cast<int32_t>(PRULI_NONE);
    default:
      return value;
  }
}

}  // extern "C"
