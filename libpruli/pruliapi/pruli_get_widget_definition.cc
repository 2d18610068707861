// pruliGetWidgetDefinition: the widget definition at an index of the
// registry (built-in, then vendor, then registered definitions).
#include "pruliapi/frame.h"
#include "widget/widget.h"

extern "C" void pruli_get_widget_definition_function(void) {}

extern "C" {

int pruliGetWidgetDefinition(svgml* view, int index, const pruliwidgetdefinition** out_definition) {
  static constexpr char kFunction[] = "pruliGetWidgetDefinition";
  pruliapi::EnterIfView(view, kFunction);
  if (out_definition == nullptr || index < 0)
    return pruliLogError(__FILE__, __LINE__, kPruliInvalid, "Invalid argument", nullptr, nullptr);
  *out_definition = nullptr;
  // 2 past the last definition, without a report.
  return get_widget_definition_by_index(index, out_definition);
}

}  // extern "C"
