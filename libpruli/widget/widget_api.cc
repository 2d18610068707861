// Widget data of elements: the version check and the data block of a
// definition level (pruliGetWidgetContext).
#include <stddef.h>

#include "event/event_context.h"
#include "glue/glue_context.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "widget/widget.h"

namespace {

uint16_t Read16(const svgelement* element, uint32_t offset) {
  uint16_t value;
  pruli_memcpy(&value, reinterpret_cast<const uint8_t*>(element) + offset, sizeof(value));
  return value;
}

uint32_t Read32(const svgelement* element, uint32_t offset) {
  uint32_t value;
  pruli_memcpy(&value, reinterpret_cast<const uint8_t*>(element) + offset, sizeof(value));
  return value;
}

void Write32(svgelement* element, uint32_t offset, uint32_t value) {
  pruli_memcpy(reinterpret_cast<uint8_t*>(element) + offset, &value, sizeof(value));
}

int LogWidget(svgml* view, const char* format, const char* name, uint32_t a, uint32_t b) {
  char message[160];
  pruli_snprintf(message, sizeof(message), format, name != nullptr ? name : "", a, b);
  return write_log_entry(view->record != nullptr ? view->record->path : __FILE__, 0, kPruliInvalid, message, nullptr,
                         nullptr, kPruliInvalid);
}

// A container kind that can carry a widget.
bool CarriesWidget(const svgelement* element) {
  return is_viewport_element_type(element->type & SVGML_ELEM_TYPE_MASK) != 0 &&
         element->own_size >= SVGML_WIDGET_DATA_OFFSET;
}

}  // namespace

extern "C" {

int check_widget_version(svgml* view, uint32_t element, int force) {
  svgelement* record = view != nullptr ? get_svgelem(view, element, nullptr) : nullptr;
  if (record == nullptr || !CarriesWidget(record)) return PRULI_REPORT(kPruliInvalid);
  uint32_t stored = Read32(record, kSvgmlWidgetVersionOffset);
  if ((stored & 2u) == 0) return kPruliInvalid;
  if (force == 0 && (stored & 1u) != 0) return 0;
  uint16_t handle = Read16(record, kSvgmlWidgetTypeHandleOffset);
  if (handle < PRULI_WIDGET_HANDLE_FIRST || handle > PRULI_WIDGET_HANDLE_LAST) return kPruliInvalid;
  const char* type_name = get_svgml_name(view, Read16(record, kSvgmlWidgetTypeOffset));
  const void* found = nullptr;
  glue_widget_by_handle_func lookup = glueGetTypeHandleToWidgetDefinitionCallback(view->ctx);
  if (lookup == nullptr || lookup(view, handle, &found) != 0 || found == nullptr) {
    return LogWidget(view, "Unable to get widget definition for type handle '%s')!", type_name, 0, 0);
  }
  const pruliwidgetdefinition* definition = static_cast<const pruliwidgetdefinition*>(found);
  int32_t stored_size = static_cast<int16_t>(Read16(record, kSvgmlDataSizeOffset));
  int32_t size = get_widget_chain_data_size(definition);
  if (size != stored_size) {
    return LogWidget(view, "Data size mismatch for widget '%s' - expected %d, actual %d", type_name,
                     static_cast<uint32_t>(stored_size), static_cast<uint32_t>(size));
  }
  uint32_t version = 0;
  glue_widget_version_func version_of = glueGetWidgetVersionCallback(view->ctx);
  if (version_of == nullptr || version_of(view->ctx, definition, &version) != 0) return kPruliInvalid;
  uint32_t expected = force != 0 ? stored & ~1u : stored;
  if (expected != version) {
    return LogWidget(view, "Version mismatch for widget '%s' - expected 0x%x, actual 0x%x", type_name, expected,
                     version);
  }
  // A read-only buffer is checked each time instead.
  record = get_svgelem(view, element, nullptr);
  if ((view->state_flags & SVGML_STATE_READ_ONLY_BUFFER) == 0) Write32(record, kSvgmlWidgetVersionOffset, version | 1u);
  return 0;
}

void* pruliGetWidgetContext(svgml* view, uint32_t element, const pruliwidgetdefinition* definition) {
  svgelement* record = view != nullptr ? get_svgelem(view, element, nullptr) : nullptr;
  if (definition == nullptr || definition->data_size == 0 || record == nullptr || !CarriesWidget(record)) {
    pruliLogError(__FILE__, __LINE__, kPruliInvalid, "No widget data",
                  definition != nullptr ? definition->name : nullptr, nullptr);
    return nullptr;
  }
  // The definition must be a level of the element's own chain: another
  // widget's block would lie over data of a different layout.
  const pruliwidgetdefinition* level = get_widget_definition(view, element);
  for (int depth = 0; level != nullptr && level != definition && depth < 8; depth++) level = level->base;
  if (level != definition) {
    pruliLogError(__FILE__, __LINE__, kPruliInvalid, "Element is not of the widget type", definition->name, nullptr);
    return nullptr;
  }
  int result = check_widget_version(view, element, 0);
  if (result != 0) {
    pruliLogError(__FILE__, __LINE__, result, "Widget version check failed", definition->name, nullptr);
    return nullptr;
  }
  record = get_svgelem(view, element, nullptr);
  int32_t offset = get_widget_chain_data_size(definition->base);
  int32_t stored = static_cast<int16_t>(Read16(record, kSvgmlDataSizeOffset));
  int32_t end = offset + definition->data_size;
  if (offset < 0 || end >= 0x8000 || end > stored ||
      SVGML_WIDGET_DATA_OFFSET + static_cast<uint32_t>(end) > record->own_size) {
    pruliLogError(__FILE__, __LINE__, kPruliTooLarge, "Widget data out of range", definition->name, nullptr);
    return nullptr;
  }
  return reinterpret_cast<uint8_t*>(record) + SVGML_WIDGET_DATA_OFFSET + offset;
}

}  // extern "C"
