// "ComplicationLinear": a complication on one horizontal line (an image or a
// title, then a text), with a layout for the interactive display
// ("linear-content") and one for the always-on display
// ("linear-content-aod"). It hides outside its content's validity interval
// and composes the element's class from the content's kind.
#include <math.h>
#include <string.h>
#include <initializer_list>

#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "tivro/widgets/sysui/live_space_item.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "widget/widget_protocol.h"
#include "widget/widget_record.h"

// Content arrives through the widget handler as one fixed-size record or as key and value pairs;
// both paths write the child elements, set flags in the widget's data block and ask for a reload
// once something has changed. The reload pass does the visible work in order: validity, reverse
// flag, state bits, class, positions. The state word is derived from the flags, so code that
// changes a flag has to run UpdateState before ComposeClass or Relayout reads it. A suppress flag
// holds back relayouts while expressions are being rewritten.
extern "C" void complication_linear_function(void) {}

namespace {

using sysui::Child;
using sysui::Drop;
using sysui::Fault;

// Byte offsets into the widget's data block. kAttributes and kFields hand the same offsets to the
// engine, so moving one moves the storage behind both. The gaps carry the sizes: 64 bytes for the
// text (8 to 72), 32 for the title (72 to 104) and 24 for each setup; kHasTitle to kSuppress are
// single bytes.
enum : int {
  kState = 0,
  kPresetLength = 4,
  kText = 8,
  kTitle = 72,
  kValidFrom = 104,
  kValidUntil = 112,
  kSetup = 120,
  kSetupAod = 144,
  kHasTitle = 168,
  kHasText = 169,
  kHasTitleExpression = 170,
  kType = 171,
  kSmallImageType = 172,
  kHasImage = 173,
  kReverse = 174,
  kSuppress = 175,
  kDataSize = 180,
};
// Epoch seconds that stand for an open start and an open end.
constexpr int64_t kDefaultFrom = -31557014167219200LL;
constexpr int64_t kDefaultUntil = 31556889864403199LL;
// Validate multiplies by 1000 and then narrows to int32_t: 2147483 s gives 2147483000 ms, just
// below the limit of 2147483647.
constexpr int64_t kDelayCapSeconds = 2147483;
constexpr int32_t kValidityTimer = 100;
constexpr int kRecordSize = 244;

// Indexed by the type byte, so the order has to match the values in kTypes.
const char* const kTypeNames[] = {
    "no-data",     "empty",         "not-configured",      "short-text",
    "long-text",   "ranged-value",  "monochromatic-image", "small-image",
    "photo-image", "no-permission", "goal-progress",       "weighted-elements"};

using widget_record::Get;
using widget_record::Put;

// The methods below often fetch the block again after calls that go through the view instead of
// holding on to an earlier pointer; keep to that when adding such calls.
uint8_t* Data(svgml* view, uint32_t element) {
  return static_cast<uint8_t*>(pruliGetWidgetContext(view, element, &pruliComplicationLinear));
}

// Returns the content to an empty complication without time bounds. The reverse flag, the preset
// class length, the small image type and the stored strings survive.
void Reset(uint8_t* d) {
  d[kHasTitle] = d[kHasText] = d[kHasTitleExpression] = d[kHasImage] = d[kSuppress] = 0;
  d[kType] = 1;
  Put<int64_t>(d, kValidFrom, kDefaultFrom);
  Put<int64_t>(d, kValidUntil, kDefaultUntil);
  // 48 bytes cover both setups, since kSetupAod follows kSetup by 24.
  memset(d + kSetup, 0, 48);
}

// Packs the flags into the bits that ComposeClass and Relayout test. Bit 8 marks types 6 and 7,
// and bit 64 an image with any other type, so the two exclude each other. A short text (type 3)
// with image, title and text gives 1 + 2 + 4 + 32 + 64 = 103.
uint32_t ComputeState(const uint8_t* d) {
  uint32_t state = d[kHasImage] ? 1u : 0u;
  const uint8_t type = d[kType];
  if (d[kHasText]) state |= 2;
  if (d[kHasTitle] || d[kHasTitleExpression]) state |= 4;
  if (type == 6 || type == 7) state |= 8;
  if (type == 1) state |= 16;
  if (type == 3 || type == 4) state |= 32;
  if (d[kHasImage] && !(state & 8)) state |= 64;
  if (type == 7 && d[kSmallImageType] == 2) state |= 128;
  if (d[kReverse]) state |= 256;
  return state;
}

void UpdateState(uint8_t* d) { Put<uint32_t>(d, kState, ComputeState(d)); }

// Shows the widget while from <= now < until, in whole seconds, and sets the timer for the next
// boundary. With a start 60 seconds ahead the opacity is 0 and the delay 60000 ms; the timer event
// calls this again, and it then waits for the end. The delay stays 0 when no boundary is left.
void Validate(svgml* view, uint32_t widget, const uint8_t* d) {
  const int64_t now = pruliGetEpochTime(view) / 1000;
  const int64_t from = Get<int64_t>(d, kValidFrom), until = Get<int64_t>(d, kValidUntil);
  int64_t delay = 0;
  const char* opacity = "1.0";
  if (now >= until) {
    opacity = "0";
  } else if (now < from) {
    opacity = "0";
    // A boundary beyond the cap takes several timer rounds, each measuring the remaining time
    // afresh.
    delay = (from - now < kDelayCapSeconds ? from - now : kDelayCapSeconds) * 1000;
  } else if (until != 0 && until != kDefaultUntil) {
    delay = (until - now < kDelayCapSeconds ? until - now : kDelayCapSeconds) * 1000;
  }
  pruliSetElementAttributeValue(view, widget, "opacity", opacity);
  pruliSetWidgetTimer(view, widget, static_cast<int32_t>(delay), kValidityTimer);
}

// Joins the class the markup supplied with names for the current state. The preset length tells
// where the markup's part ends, so names added by an earlier pass are dropped instead of piling
// up. With the preset "big", a short text with image and title gives "big short-text
// comp-layout-icon-title comp-w-icon comp-w-title".
void ComposeClass(svgml* view, uint32_t widget, const uint8_t* d) {
  char klass[192] = "";
  const int32_t preset = Get<int32_t>(d, kPresetLength);
  const char* current = pruliGetElementClass(view, widget);
  if (preset != 0 && current != nullptr) {
    // Counting at most 190 characters leaves indexes 190 and 191 for the space and the terminator.
    const size_t length =
        static_cast<size_t>(pruli_strnlen(current, static_cast<int>(sizeof(klass) - 2)));
    const size_t keep = static_cast<size_t>(preset) < length ? static_cast<size_t>(preset) : length;
    memcpy(klass, current, keep);
    klass[keep] = ' ';
    klass[keep + 1] = '\0';
  }
  const uint32_t state = Get<uint32_t>(d, kState);
  // The limit of strncat does not count the terminator, hence the - 1; names beyond the buffer are
  // cut off.
  auto add = [&](const char* part) { strncat(klass, part, sizeof(klass) - strlen(klass) - 1); };
  add(d[kType] < 12 ? kTypeNames[d[kType]] : "empty");
  if (state & 256) add(" comp-reverse");
  if (state & 4) {
    add(state & 64 ? " comp-layout-icon-title" : " comp-layout-title");
  } else if (state & 64) {
    add(" comp-layout-icon");
  }
  if (state & 64) add(" comp-w-icon");
  if (state & 128) add(" comp-photo");
  if (state & 4) add(" comp-w-title");
  if (current == nullptr || strcmp(current, klass) != 0)
    pruliSetElementAttributeValue(view, widget, "class", klass);
}

// Pixel positions and widths of one layout. Five floats and two bytes make 22 bytes, padded to 24,
// the size of a setup slot in the data block.
struct Setup {
  float image_x, title_x, title_width, text_x, text_width;
  uint8_t title_hidden, text_hidden;
};

// Returns 0 when the element is missing or the engine call fails. In the first case rtl keeps the
// caller's value, since the call is skipped.
float Measure(svgml* view, uint32_t element, const char* text, int8_t* rtl) {
  float width = 0, advance = 0;
  if (element == 0 ||
      pruliGetTextWidthAndDirectionFloat(view, element, text,
                                         text != nullptr ? static_cast<int32_t>(strlen(text)) : 0,
                                         &width, &advance, rtl) != 0) {
    Fault("get_text_width_in_element");
    return 0;
  }
  return width;
}

// Divides the width a between an image or title and the text. The text claims its room first and
// the title gets the rest. With a = 200, a title of 60, a text of 100 and u = 6, f goes from 200
// to 100 to 66, so the title sits at 0 and the text at 66. Reversed, the text sits at 0 and the
// title at 66 + 100 - 60 = 106.
Setup Calculate(svgml* view, uint32_t widget, const char* id, float a, bool icon, bool reverse) {
  Setup s{};
  const uint32_t container = Child(view, widget, id);
  if (container == 0) {
    Fault("calculate_linear_setup");
    return s;
  }
  const uint32_t image = Child(view, container, "image-container");
  const uint32_t title = Child(view, container, "title");
  const uint32_t text = Child(view, container, "comp-text");
  float b = 0, g = 0;
  int8_t title_rtl = 0, text_rtl = 0, ignored = 0;
  // With an icon the title is not measured, so g stays 0 and the title stays hidden.
  if (icon) {
    int32_t w = 0, h = 0;
    if (image != 0) pruliGetElementSize(view, image, &w, &h);
    b = static_cast<float>(w);
  } else {
    g = Measure(view, title, nullptr, &title_rtl);
  }
  float t = Measure(view, text, nullptr, &text_rtl);
  // Half the width of a "0" is the spacing unit, so the gaps follow the text's font.
  const float u = Measure(view, text, "0", &ignored) / 2;
  // The offset at which content after the image starts: an image 40 wide with u = 6 gives 43.
  const float e = b > 0 ? b + u / 2 : 0;
  float f = a - e;
  s.title_hidden = s.text_hidden = 1;
  if (f < 0) {
    t = g = f = 0;
  } else {
    float sp = 0;
    if (t <= 0) {
      sp = 0;
    } else if (t <= f) {
      s.text_hidden = 0;
      f -= t;
      sp = u;
    } else if (f > 0) {
      // A text that is too long is cut to the free room: with a = 100 and e = 43, a text of 100
      // becomes 57 wide.
      s.text_hidden = 0;
      t = f;
      f = 0;
      sp = u;
    } else {
      t = 0;
    }
    if (g > 0) {
      if (sp + g <= f) {
        s.title_hidden = 0;
        // From here f is no longer free room but the text's offset behind e, which puts the text
        // right after the title and its gap instead of at the far edge.
        f = sp + g;
      } else if (f > 5 * u) {
        // A title that is too long is shortened if more than five units are free: with f = 100 and
        // u = 6, a title of 150 becomes 97 wide and the text starts at 100.
        s.title_hidden = 0;
        g = f - u / 2;
      } else {
        g = t = f = 0;
      }
    } else {
      f = 0;
    }
  }
  s.title_width = g;
  s.text_width = t;
  if (!reverse) {
    s.image_x = 0;
    s.title_x = e;
    s.text_x = e + f;
  } else {
    // The order is mirrored with the same widths: b = 40, e = 43 and t = 100 put the image at 103,
    // behind the text.
    s.image_x = e + t - b;
    s.title_x = f + t - g;
    s.text_x = 0;
  }
  // For right-to-left text x has to name the right edge, so it moves over by the width.
  if (title_rtl && g > 0) s.title_x += g;
  if (text_rtl && t > 0) s.text_x += t;
  for (uint32_t handle : {image, title, text, container}) Drop(view, handle);
  return s;
}

void SetLength(svgml* view, uint32_t element, const char* name, float px) {
  const uint32_t handle = pruliGetAttribute(view, element, name);
  if (handle == 0) {
    Fault("set_length_attribute_from_float");
    return;
  }
  const pruli_length length{0, 0, px};
  pruliSetLengthAttributeValue(view, element, handle, &length);
}

// Computes both layouts from the widget's current width and writes them to the children. It takes
// kState as stored, so a flag changed without UpdateState has no effect here.
void Relayout(svgml* view, uint32_t widget) {
  uint8_t* d = Data(view, widget);
  if (d == nullptr) return;
  int32_t width = 0, height = 0;
  pruliGetElementSize(view, widget, &width, &height);
  const uint32_t state = Get<uint32_t>(d, kState);
  const Setup main =
      Calculate(view, widget, "linear-content", static_cast<float>(width), state & 64, state & 256);
  const Setup aod = Calculate(view, widget, "linear-content-aod", static_cast<float>(width),
                              state & 64, state & 256);
  d = Data(view, widget);
  // The size limit keeps a Setup that grows from running into the next slot. The loop below works
  // with the local copies.
  memcpy(d + kSetup, &main, sizeof(Setup) < 24 ? sizeof(Setup) : 24);
  memcpy(d + kSetupAod, &aod, sizeof(Setup) < 24 ? sizeof(Setup) : 24);
  const bool has_image = d[kHasImage] != 0;
  for (uint32_t element = pruliGetFirstElement(view, widget, "*"); element != 0;) {
    const char* id = pruliGetElementId(view, element);
    if (id != nullptr) {
      // Both layouts use the same child ids, so the parent's id decides which setup applies.
      const uint32_t parent = pruliGetParentElement(view, element, "*");
      const char* parent_id = parent != 0 ? pruliGetElementId(view, parent) : nullptr;
      const Setup& s =
          parent_id != nullptr && strcmp(parent_id, "linear-content-aod") == 0 ? aod : main;
      // The parent is dropped only after the comparison, because parent_id was obtained from it.
      Drop(view, parent);
      if (strcmp(id, "comp-text") == 0) {
        SetLength(view, element, "x", s.text_x);
        SetLength(view, element, "width", s.text_width);
        pruliSetElementAttributeValue(view, element, "opacity", s.text_hidden ? "0" : "1.0");
      } else if (strcmp(id, "title") == 0) {
        SetLength(view, element, "x", s.title_x);
        SetLength(view, element, "width", s.title_width);
        pruliSetElementAttributeValue(view, element, "opacity", s.title_hidden ? "0" : "1.0");
      } else if (strcmp(id, "image-container") == 0 && has_image) {
        SetLength(view, element, "x", s.image_x);
      }
    }
    element = pruliIterateNextElement(view, widget, element, "*");
  }
}

// An id can occur in both layouts, so the walk goes on after a match.
void SetEvery(svgml* view, uint32_t widget, const char* id, const char* name, const char* value) {
  for (uint32_t element = pruliGetFirstElement(view, widget, "*"); element != 0;) {
    const char* element_id = pruliGetElementId(view, element);
    if (element_id != nullptr && strcmp(element_id, id) == 0)
      pruliSetElementAttributeValue(view, element, name, value);
    element = pruliIterateNextElement(view, widget, element, "*");
  }
}

// A missing or empty path becomes "undefined". The always-on image falls back to the main one when
// it has no path or when the content has no image.
void SetImages(svgml* view, uint32_t widget, const uint8_t* d, const char* image,
               const char* ambient) {
  const char* main = image != nullptr && image[0] != '\0' ? image : "undefined";
  const char* aod = ambient != nullptr && ambient[0] != '\0' && d[kHasImage] ? ambient : main;
  SetEvery(view, widget, "image", "href", main);
  SetEvery(view, widget, "image-ambient", "href", aod);
}

// Null leaves an expression alone, an empty string removes it, and other text installs and starts
// it. The result is true once a matching element was handled, even if setting an attribute on it
// failed.
bool SetExpressions(svgml* view, uint32_t widget, const char* text, const char* title) {
  if (text == nullptr && title == nullptr) return false;
  uint8_t* d = Data(view, widget);
  // While this is set, the CHANGE branch and StoredTextChanged skip Relayout, so half-written
  // expressions cause no layout work. It has to be cleared at the end, or later changes would no
  // longer move anything.
  d[kSuppress] = 1;
  bool changed = false;
  for (uint32_t element = pruliGetFirstElement(view, widget, "*"); element != 0;) {
    const char* id = pruliGetElementId(view, element);
    const char* expression = nullptr;
    if (id != nullptr && strcmp(id, "text-expression") == 0) expression = text;
    if (id != nullptr && strcmp(id, "title-expression") == 0) expression = title;
    if (expression != nullptr) {
      int rc = 0;
      if (expression[0] != '\0') {
        rc = pruliSetElementAttributeValue(view, element, "expression", expression);
        // The expression has to be in place before its triggers, and both before the start; a
        // failure skips the remaining steps.
        if (rc == 0) rc = pruliSetElementAttributeValue(view, element, "begin", "reload;custom");
        if (rc == 0) pruliAnimateWidget(view, element, PRULI_EVENT_CUSTOM_ANIMATION, 1);
      } else {
        for (const char* name : {"begin", "expression"}) {
          const uint32_t handle = pruliGetAttribute(view, element, name);
          if (handle != 0) pruliSetAttributeUndefined(view, element, handle);
        }
      }
      if (rc != 0) PRULI_LOG_ERROR(rc, "pruliAssert failed: !rc", id);
      changed = true;
    }
    element = pruliIterateNextElement(view, widget, element, "*");
  }
  d = Data(view, widget);
  if (d != nullptr) d[kSuppress] = 0;
  return changed;
}

void ClearExpressions(svgml* view, uint32_t widget) { SetExpressions(view, widget, "", ""); }

// Copies a field that may fill its whole width without a terminator, so out needs width + 1 bytes,
// such as text[65] for 64.
void Field(const uint8_t* bytes, int offset, int width, char* out) {
  const size_t length =
      static_cast<size_t>(pruli_strnlen(reinterpret_cast<const char*>(bytes + offset), width));
  memcpy(out, bytes + offset, length);
  out[length] = '\0';
}

// Replaces the whole content from one record: type at 0, title at 32, text at 64, small image type
// at 128, the times at 224 and 232, and the image flag at 240.
void ApplyRecord(svgml* view, uint32_t widget, const uint8_t* record) {
  uint8_t* d = Data(view, widget);
  // The old content goes first, so its flags and expressions do not show through where the new
  // record is empty.
  Reset(d);
  ClearExpressions(view, widget);
  char type[33], title[33], text[65], small[97];
  Field(record, 0, 32, type);
  Field(record, 32, 32, title);
  Field(record, 64, 64, text);
  Field(record, 128, 96, small);
  pruliSetElementAttributeValue(view, widget, "ComplicationLinear.complication-type", type);
  SetEvery(view, widget, "title", "text-buffer", title);
  SetEvery(view, widget, "comp-text", "text-buffer", text);
  d = Data(view, widget);
  d[kHasTitle] = title[0] != '\0';
  d[kHasText] = text[0] != '\0';
  const int64_t from = Get<int64_t>(record, 224), until = Get<int64_t>(record, 232);
  // A time of 0 in the record means no bound on that side.
  Put<int64_t>(d, kValidFrom, from != 0 ? from : kDefaultFrom);
  Put<int64_t>(d, kValidUntil, until != 0 ? until : kDefaultUntil);
  d[kHasImage] = record[240] != 0;
  // Two null paths take the old picture away; a new one comes as "image-path" through
  // ApplyKeyValues.
  SetImages(view, widget, d, nullptr, nullptr);
  d = Data(view, widget);
  // The type attribute is stored in kType, so this test has to come after the attribute was
  // written above.
  if (d[kType] == 7) {
    pruliSetElementAttributeValue(view, widget, "ComplicationLinear.small-image-type",
                                  small[0] != '\0' ? small : "undefined");
  }
  d = Data(view, widget);
  UpdateState(d);
  pruliReloadWidget(view, widget);
}

struct KeyValue {
  const char* key;
  const char* value;
};

// Applies a partial update: without their keys, text, title and image stay as they are. The size
// counts bytes and must be a whole number of pairs; with 8-byte pointers, 48 bytes are three
// pairs.
void ApplyKeyValues(svgml* view, uint32_t widget, intptr_t size, intptr_t pointer) {
  if (pointer == 0 || size <= 0 || size % static_cast<intptr_t>(sizeof(KeyValue)) != 0) {
    Fault("set_data");
    return;
  }
  const auto* pairs = reinterpret_cast<const KeyValue*>(pointer);
  const int count = static_cast<int>(size / static_cast<intptr_t>(sizeof(KeyValue)));
  // Gathered in the loop and applied after it, so the order of these keys does not matter and the
  // last of several equal keys wins. An ambient path counts only together with an image path.
  const char *text_expression = nullptr, *title_expression = nullptr, *image = nullptr,
             *ambient = nullptr;
  bool changed = false;
  for (int i = 0; i < count; i++) {
    const char* key = pairs[i].key;
    const char* value = pairs[i].value;
    if (key == nullptr || value == nullptr) {
      Fault("set_data");
      return;
    }
    uint8_t* d = Data(view, widget);
    if (strcmp(key, "text") == 0) {
      d[kHasText] = value[0] != '\0';
      SetEvery(view, widget, "comp-text", "text-buffer", value);
      changed = true;
    } else if (strcmp(key, "title") == 0) {
      d[kHasTitle] = value[0] != '\0';
      SetEvery(view, widget, "title", "text-buffer", value);
      changed = true;
    } else if (strcmp(key, "text-expression") == 0) {
      text_expression = value;
    } else if (strcmp(key, "title-expression") == 0) {
      title_expression = value;
    } else if (strcmp(key, "image-path") == 0) {
      image = value;
    } else if (strcmp(key, "ambient-image-path") == 0) {
      ambient = value;
    }
  }
  uint8_t* d = Data(view, widget);
  if (image != nullptr) {
    // The pairs do not touch kHasImage, so the ambient path takes effect only if a record has set
    // that flag before.
    SetImages(view, widget, d, image, ambient);
    changed = true;
  }
  d = Data(view, widget);
  d[kHasTitleExpression] = title_expression != nullptr && title_expression[0] != '\0';
  if (SetExpressions(view, widget, text_expression, title_expression)) changed = true;
  if (changed) {
    UpdateState(Data(view, widget));
    pruliReloadWidget(view, widget);
  }
}

// Loading takes two passes: z == 1 clears the block, and z == 2 builds the display, which a RELOAD
// repeats. Once the block is found, the event also goes to the default handler, whichever branch
// ran.
int ComplicationLinear(svgml* view, uint32_t source, uint32_t widget, int64_t time, int32_t event,
                       int32_t x, intptr_t y, intptr_t z) {
  uint8_t* d = view != nullptr && widget != 0 ? Data(view, widget) : nullptr;
  if (d == nullptr) return Fault("complication_linear");
  if (event == PRULI_EVENT_CHANGE && x == 4) {
    if (!d[kSuppress]) Relayout(view, widget);
  } else if (event == PRULI_EVENT_LOAD && z == 1) {
    Reset(d);
    Put<int32_t>(d, kPresetLength, 0);
    UpdateState(d);
  } else if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 2) {
    // On the first load the class is still the markup's own. On a reload it already holds composed
    // names, and measuring it again would make those permanent.
    if (event == PRULI_EVENT_LOAD) {
      const char* klass = pruliGetElementClass(view, widget);
      Put<int32_t>(d, kPresetLength, klass != nullptr ? static_cast<int32_t>(strlen(klass)) : 0);
    }
    Validate(view, widget, d);
    char value[64] = "";
    if (pruliGetElementAttributeValue(view, widget, "value", value, sizeof(value)) != 0)
      Fault("update_reverse_state");
    d = Data(view, widget);
    d[kReverse] = strcmp(value, "1") == 0;
    // The order matters: the state needs the new reverse flag, and the class and the layout need
    // the new state.
    UpdateState(d);
    ComposeClass(view, widget, d);
    Relayout(view, widget);
  } else if (event == PRULI_EVENT_SETDATA) {
    if (x == 100) {
      Reset(d);
      ClearExpressions(view, widget);
      UpdateState(Data(view, widget));
      pruliReloadWidget(view, widget);
    } else if (x == 103) {
      // For this event y is the size in bytes and z the address of the data.
      if (z == 0 || y != kRecordSize) {
        Fault("set_data");
      } else {
        ApplyRecord(view, widget, reinterpret_cast<const uint8_t*>(z));
      }
    } else if (x == 104) {
      ApplyKeyValues(view, widget, y, z);
    }
  } else if (event == PRULI_EVENT_TIMER && z == kValidityTimer) {
    Validate(view, widget, d);
  } else if (event == PRULI_EVENT_SETVALUE && (z == 0 || z == 1)) {
    const uint8_t before = d[kReverse];
    d[kReverse] = static_cast<uint8_t>(z);
    if (before != d[kReverse]) pruliReloadWidget(view, widget);
  }
  pruliDefaultWidgetEventHandler(view, source, widget, time, event, x, y, z);
  // The original event is handled first; an activating one is then followed by a separate ACTIVATE
  // event without arguments.
  if (pruliIsActivateEvent(view, event, x) == 1) {
    pruliResetKeyEvent(view, event);
    pruliDefaultWidgetEventHandler(view, source, widget, time, PRULI_EVENT_ACTIVATE,
                                   PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
  }
  return 0;
}

// Refreshes the state word alone; class and positions follow with the next reload.
void AttributeChanged(svgml* view, uint32_t widget, uint32_t) {
  uint8_t* d = Data(view, widget);
  if (d == nullptr) {
    Fault("update_state");
    return;
  }
  UpdateState(d);
}

// Serves both string attributes, whose text is stored in the block at the given offset. The local
// buffer limits size to 64.
void StoredTextChanged(svgml* view, uint32_t widget, int offset, int size, int flag,
                       const char* id) {
  uint8_t* d = Data(view, widget);
  if (d == nullptr) return;
  char text[65];
  Field(d, offset, size, text);
  d[flag] = text[0] != '\0';
  UpdateState(d);
  SetEvery(view, widget, id, "text-buffer", text);
  d = Data(view, widget);
  if (d != nullptr && !d[kSuppress]) Relayout(view, widget);
}

void TextChanged(svgml* view, uint32_t widget, uint32_t) {
  StoredTextChanged(view, widget, kText, 64, kHasText, "comp-text");
}
void TitleChanged(svgml* view, uint32_t widget, uint32_t) {
  StoredTextChanged(view, widget, kTitle, 32, kHasTitle, "title");
}

// ComputeState tests these values as plain numbers and ComposeClass stops at 12, so a new type has
// to be added in all of these places and in kTypeNames.
const pruliwidgetenum kTypes[] = {{0, "no-data"},
                                  {1, "empty"},
                                  {2, "not-configured"},
                                  {3, "short-text"},
                                  {4, "long-text"},
                                  {5, "ranged-value"},
                                  {6, "monochromatic-image"},
                                  {7, "small-image"},
                                  {8, "photo-image"},
                                  {9, "no-permission"},
                                  {10, "goal-progress"},
                                  {11, "weighted-elements"}};
const pruliwidgetenum kImageTypes[] = {{0, "undefined"}, {1, "icon"}, {2, "photo"}};
const pruliwidgetattribute kAttributes[] = {
    {"ComplicationLinear.complication-type", pruli_widgets::kTypeEnum, AttributeChanged, kTypes, 0,
     kType, 1, sizeof(kTypes), 1},
    {"ComplicationLinear.text", pruli_widgets::kTypeString, TextChanged, nullptr, 0, kText, 64, 0,
     1},
    {"ComplicationLinear.title", pruli_widgets::kTypeString, TitleChanged, nullptr, 0, kTitle, 32,
     0, 1},
    {"ComplicationLinear.small-image-type", pruli_widgets::kTypeEnum, AttributeChanged, kImageTypes,
     0, kSmallImageType, 1, sizeof(kImageTypes), 1},
};
const pruliwidgetfield kFields[] = {
    {"", "_field_state", kState, 4, 1},
    {"", "_field_preset_class_length", kPresetLength, 4, 1},
    {"", "_field_valid_from", kValidFrom, 8, 1},
    {"", "_field_valid_until", kValidUntil, 8, 1},
    {"", "_field_linear_setup", kSetup, 24, 1},
    {"", "_field_linear_setup_aod", kSetupAod, 24, 1},
    {"", "_field_has_title", kHasTitle, 1, 1},
    {"", "_field_has_text", kHasText, 1, 1},
    {"", "_field_has_title_expression", kHasTitleExpression, 1, 1},
    {"", "_field_has_image", kHasImage, 1, 1},
    {"", "_field_reverse", kReverse, 1, 1},
    {"", "_field_suppress_updates", kSuppress, 1, 1},
};

}  // namespace

// The 4 and the 12 equal the entry counts of kAttributes and kFields and have to change with them.
extern "C" const pruliwidgetdefinition pruliComplicationLinear = {"ComplicationLinear",
                                                                  kAttributes,
                                                                  kFields,
                                                                  nullptr,
                                                                  ComplicationLinear,
                                                                  PRULI_WIDGET_CALLBACK,
                                                                  kDataSize,
                                                                  4,
                                                                  12,
                                                                  1,
                                                                  0,
                                                                  nullptr,
                                                                  0};
