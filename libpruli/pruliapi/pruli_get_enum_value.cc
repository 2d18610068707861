// pruliGetEnumValue: the value of an enumeration keyword, keywords widened.
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"

// Looks an enumeration keyword up and widens it as pruliGetEnumAttributeValue does, so results of
// the two can be compared directly. A null name is reported and gives PRULI_UNDEFINED; the view
// takes no part.
extern "C" void pruli_get_enum_value_function(void) {}

extern "C" {

int32_t pruliGetEnumValue(svgml* view, const char* name) {
  (void)view;
  if (name == nullptr)
    return fatal_error(__FILE__, __LINE__, pruliapi::kValueNull, nullptr, "pruliGetEnumValue",
                       kPruliInvalid),
           PRULI_UNDEFINED;
  int32_t value = get_enum_value(name);
  return value == PRULI_UNDEFINED_ENUM ? PRULI_UNDEFINED
         : value == PRULI_INHERIT_ENUM ? PRULI_INHERIT
         : value == PRULI_NONE_ENUM    ? PRULI_NONE
                                       : value;
}

}  // extern "C"
