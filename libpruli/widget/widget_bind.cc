// The built-in widgets this library implements, bound to their entries of
// the built-in table at the engine's start-up. Kept apart from the table
// itself: a program that links only part of the engine keeps the table
// without pulling in every widget.
#include "widget/widget_aligned.h"
#include "widget/widget_builtin.h"
#include "widget/widget_marquee.h"
#include "widget/widget_protocol.h"
#include "widget/widget_sprite.h"

namespace {

const pruliwidgetdefinition* const kImplemented[] = {
    &pruliAlignedArc,   &pruliAlignedArcImage,   &pruliAlignedArcText,
    &pruliAlignedLine,  &pruliApplicationWidget, &pruliClock,
    &pruliComplication, &pruliDateText,          &pruliDefaultWidget,
    &pruliHand,         &pruliJavaApiTestWidget, &pruliMarqueeText,
    &pruliSprite,       &pruliSpriteImage,
};

}  // namespace

extern "C" {

int bind_builtin_widgets(void) {
  for (const pruliwidgetdefinition* definition : kImplemented) {
    int result = bind_builtin_widget_definition(definition);
    if (result != 0) return result;
  }
  return 0;
}

int unbind_builtin_widgets(void) {
  int count = 0;
  const pruliwidgetdefinition* const* table = get_builtin_widget_definitions(&count);
  for (const pruliwidgetdefinition* definition : kImplemented) {
    int index = find_builtin_widget_name(definition->name);
    if (index >= 0 && index < count && table[index] == definition) unbind_builtin_widget_definition(definition);
  }
  return 0;
}

}  // extern "C"
