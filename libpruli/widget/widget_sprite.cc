// Sprite and SpriteImage: one cell of a sprite sheet, and one image of a
// numbered image sequence chosen by the widget's value.
#include "widget/widget_sprite.h"

#include "cache/cache.h"
#include "glue/glue.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "widget/widget_protocol.h"

// Two widget callbacks turn a number into what child "image" elements show: one sets a source
// rectangle within a single picture, the other rewrites the digits in each image's href. The
// sprite side recomputes on load and on attribute changes, and keeps no state beyond its
// attributes. The image-sequence side keeps the number last shown and the furthest frame already
// requested from the cache. Load resets both; after that, animation events set a timer whose event
// requests one more frame, so the work stays a step ahead of the display.
extern "C" void widget_sprite_function(void) {}

namespace pruli_widgets {

// The index counts row by row and wraps at the end of the sheet. With 3 by 2 cells of 32 by 20 and
// padding 2, index 4 is column 1, row 1, so x = 34 and y = 22; index 7 wraps to cell 1. Padding
// lies between cells, not before the first. When the result is false, `out` is left unwritten.
bool SpriteCell(int32_t index, int32_t width, int32_t height, int32_t padding, int32_t count_x, int32_t count_y,
                SpriteSource* out) {
  auto defined = [](int32_t v) { return v != PRULI_UNDEFINED && v >= 1; };
  if (!defined(count_x) || !defined(count_y) || !defined(width) || !defined(height)) return false;
  if (index == PRULI_UNDEFINED) index = 0;
  if (padding == PRULI_UNDEFINED) padding = 0;
  // 64-bit arithmetic keeps the product of two large counts from overflowing before the modulo.
  int64_t cells = static_cast<int64_t>(count_x) * count_y;
  int64_t k = static_cast<int64_t>(index) % cells;
  out->x = static_cast<int32_t>(k % count_x * (static_cast<int64_t>(padding) + width));
  out->y = static_cast<int32_t>(k / count_x * (static_cast<int64_t>(padding) + height));
  out->width = width;
  out->height = height;
  return true;
}

// "img_007.png" with 12 becomes "img_012.png"; with 1000 it grows to "img_1000.png", as the old
// width is only a minimum. On 0 the text is unchanged.
int SetNextImageFile(char* text, int capacity, int32_t number) {
  int length = pruli_strlen(text);
  // The rightmost "_<digits>." from the end.
  for (int dot = length - 1; dot >= 2; dot--) {
    if (text[dot] != '.') continue;
    int first = dot;
    while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9') first--;
    // A dot without digits before it, or whose digits lack the underscore, is passed over and the
    // search goes on leftwards: in "a_3.b.png" the match is "_3.". Testing `first == 0` beforehand
    // keeps the index from going below the start.
    if (first == dot || first == 0 || text[first - 1] != '_') continue;
    char digits[16];
    int old_digits = dot - first;
    pruli_snprintf(digits, sizeof(digits), "%0*ld", old_digits, static_cast<long>(number));
    int new_digits = pruli_strlen(digits);
    if (length - old_digits + new_digits + 1 > capacity) return 0;
    // The tail moves first, since a longer number would otherwise overwrite the dot. The ranges
    // can overlap, hence memmove, and the extra 1 carries the terminator along.
    pruli_memmove(text + first + new_digits, text + dot, static_cast<size_t>(length - dot + 1));
    pruli_memcpy(text + first, digits, static_cast<size_t>(new_digits));
    return 1;
  }
  return 0;
}

}  // namespace pruli_widgets

namespace {

using namespace pruli_widgets;

// Byte offsets of 32-bit fields in the Sprite context. The attribute table uses the same
// constants, so ApplySprite reads what the attributes stored.
constexpr int kIndex = 0, kWidth = 4, kHeight = 8, kPadding = 12, kCountX = 16, kCountY = 20;

// Copying the bytes avoids any demand on the alignment or type of the context memory.
int32_t Read32(const uint8_t* data, int offset) {
  int32_t value;
  pruli_memcpy(&value, data + offset, sizeof(value));
  return value;
}

// Incomplete geometry counts as success and leaves the images as they are. A failed attribute
// write stops the loop, so images before it keep their new rectangle.
int ApplySprite(svgml* view, uint32_t widget) {
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, widget, &pruliSprite));
  if (data == nullptr) return Fault("sprite");
  SpriteSource source;
  if (!SpriteCell(Read32(data, kIndex), Read32(data, kWidth), Read32(data, kHeight), Read32(data, kPadding),
                  Read32(data, kCountX), Read32(data, kCountY), &source))
    return 0;
  for (uint32_t child = pruliGetFirstChildElement(view, widget, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const char* tag = TagOf(view, child);
    if (tag == nullptr || pruli_strcmp(tag, "image") != 0) continue;
    if (SetInt(view, child, "source-x", source.x) != 0 || SetInt(view, child, "source-y", source.y) != 0 ||
        SetInt(view, child, "source-width", source.width) != 0 ||
        SetInt(view, child, "source-height", source.height) != 0) {
      PRULI_LOG_ERROR(kPruliInvalid, "set_attribute_value", nullptr);
      return PRULI_LOG_ERROR(kPruliInvalid, "applyChanges", nullptr);
    }
  }
  return 0;
}

int SpriteCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x, intptr_t y,
                   intptr_t z) {
  // The rectangle is applied before the default handler runs; a failure returns at once and the
  // default handler is not reached.
  if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 1) {
    int result = ApplySprite(view, widget);
    if (result != 0) return PRULI_LOG_ERROR(result, "spriteCallback", nullptr);
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

// The attribute hook returns nothing, so ApplySprite's result is dropped here.
void SpriteChanged(svgml* view, uint32_t element, uint32_t) { ApplySprite(view, element); }

// Every attribute shares one hook, because a change to any of them can move the cell.
const pruliwidgetattribute kSpriteAttributes[] = {
    {"Sprite.index", kTypeInt, SpriteChanged, nullptr, 0, kIndex, 4, 0, 1},
    {"Sprite.width", kTypeInt, SpriteChanged, nullptr, 0, kWidth, 4, 0, 1},
    {"Sprite.height", kTypeInt, SpriteChanged, nullptr, 0, kHeight, 4, 0, 1},
    {"Sprite.padding", kTypeInt, SpriteChanged, nullptr, 0, kPadding, 4, 0, 1},
    {"Sprite.count-x", kTypeInt, SpriteChanged, nullptr, 0, kCountX, 4, 0, 1},
    {"Sprite.count-y", kTypeInt, SpriteChanged, nullptr, 0, kCountY, 4, 0, 1},
};

// SpriteImage: the shown number and the last warmed one.
constexpr int kShown = 0, kWarmed = 4;

void Write32(uint8_t* data, int offset, int32_t value) { pruli_memcpy(data + offset, &value, sizeof(value)); }

// Every image child shows frame `number` of its sequence.
void Renumber(svgml* view, uint32_t widget, int32_t number) {
  for (uint32_t child = pruliGetFirstChildElement(view, widget, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const char* tag = TagOf(view, child);
    if (tag == nullptr || pruli_strcmp(tag, "image") != 0) continue;
    char href[256] = "";
    // An image whose href can't be read into the buffer is skipped, and its siblings are still
    // renumbered.
    if (pruliGetElementAttributeValue(view, child, "href", href, sizeof(href)) != 0) continue;
    if (SetNextImageFile(href, sizeof(href), number) == 0) {
      PRULI_LOG_ERROR(kPruliInvalid, "Invalid file name syntax", href);
      continue;
    }
    SetText(view, child, "href", href);
  }
}

// A missing, unreadable or empty attribute gives undefined. The text is parsed as a floating-point
// number, so "3.7" yields 3.
int32_t IntText(svgml* view, uint32_t element, const char* name) {
  char text[32] = "";
  if (pruliGetElementAttributeValue(view, element, name, text, sizeof(text)) != 0 || text[0] == '\0')
    return PRULI_UNDEFINED;
  return static_cast<int32_t>(pruli_atof(text, nullptr));
}

// Warms the asset cache with the frames ahead of an animate element (count
// of them); with widget 0 it only computes. The range's far end, or
// undefined when there is nothing ahead.
int32_t CacheImages(svgml* view, uint32_t widget, uint32_t animate, int32_t count, uint8_t* data) {
  const char* tag = TagOf(view, animate);
  if (tag == nullptr || pruli_strcmp(tag, "animate") != 0) return PRULI_UNDEFINED;
  const int32_t from = IntText(view, animate, "from"), to = IntText(view, animate, "to");
  if (from == PRULI_UNDEFINED || to == PRULI_UNDEFINED) return PRULI_UNDEFINED;
  const int32_t shown = Read32(data, kShown), warmed = Read32(data, kWarmed);
  // Once the far end has been shown or warmed there is nothing left to request, so a repeating
  // animation doesn't warm its range again.
  if (to == shown || to == warmed) return PRULI_UNDEFINED;
  int32_t start, end, far;
  // Counting down continues below the lower of shown and warmed. From 10 to 1 with shown 7, warmed
  // 5 and count 2, last is 5 and frames 4 to 3 are warmed, so far is 3. Undefined is sorted out
  // first so that it never enters the comparison or the subtraction.
  if (to < from) {
    int32_t last = shown == PRULI_UNDEFINED    ? warmed
                   : warmed == PRULI_UNDEFINED ? shown
                                               : (shown < warmed ? shown : warmed);
    end = last == PRULI_UNDEFINED ? from : last - 1;
    start = end - count + 1 > to ? end - count + 1 : to;
    far = start;
  } else {
    int32_t last = shown == PRULI_UNDEFINED    ? warmed
                   : warmed == PRULI_UNDEFINED ? shown
                                               : (shown > warmed ? shown : warmed);
    // Counting up from 1 to 10 with shown 3, warmed 5 and count 2 gives frames 6 to 7; with warmed
    // 9 the range is cut to frame 10 alone.
    start = last == PRULI_UNDEFINED ? from : last + 1;
    end = start + count - 1 < to ? start + count - 1 : to;
    far = end;
  }
  // The range is empty when the last number already lies past `to`, for example 12 in a range
  // ending at 10.
  if (start > end) return PRULI_UNDEFINED;
  // The probe leaves before the context is written or the cache touched.
  if (widget == 0) return far;
  // Progress is recorded before any file is opened, so a frame that fails to open isn't requested
  // again by later calls until a load resets the fields.
  Write32(data, kWarmed, far);
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(view->ctx));
  for (uint32_t child = pruliGetFirstChildElement(view, widget, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const char* child_tag = TagOf(view, child);
    if (child_tag == nullptr || pruli_strcmp(child_tag, "image") != 0) continue;
    char href[256] = "", path[256] = "", load[16] = "";
    pruliGetElementAttributeValue(view, child, "href", href, sizeof(href));
    const char* base = pruliGetViewHref(view);
    if (make_svgml_path(view->ctx, base != nullptr ? base : "", href, path, sizeof(path)) != 0) {
      PRULI_LOG_ERROR(kPruliInvalid, "Invalid path", base);
      continue;
    }
    pruliGetElementAttributeValue(view, child, "load", load, sizeof(load));
    const int mode = pruli_strcmp(load, "sync") == 0 ? 2 : 1;
    for (int32_t number = start; number <= end && cache != nullptr; number++) {
      char frame[256];
      // Each frame starts from the original path, because the digits are padded to the width they
      // replace. Reusing the previous name would turn "_10." into "_09." where the sequence has
      // "_9.".
      pruli_strlcpy(frame, path, sizeof(frame));
      if (SetNextImageFile(frame, sizeof(frame), number) == 0) {
        PRULI_LOG_ERROR(kPruliInvalid, "Invalid file name syntax", frame);
        break;
      }
      cachefile* file = open_cache_file(cache, frame, 0, mode);
      // Only the effect of opening on the cache is wanted, so the file is closed straight away.
      if (file != nullptr) close_cache_file(cache, file);
    }
  }
  return far;
}

// The direct "animate" children whose id begins with "sprite-animation".
uint32_t OnlySpriteAnimation(svgml* view, uint32_t widget, int* out_count) {
  // With several matches the last one is returned, so callers must check that the count is 1.
  uint32_t found = 0;
  *out_count = 0;
  for (uint32_t child = pruliGetFirstChildElement(view, widget, "*"); child != 0;
       child = pruliGetNextSiblingElement(view, child, "*")) {
    const char* tag = TagOf(view, child);
    const char* id = pruliGetElementId(view, child);
    if (tag == nullptr || id == nullptr || pruli_strcmp(tag, "animate") != 0 ||
        pruli_strncmp(id, "sprite-animation", 16) != 0)
      continue;
    ++*out_count;
    found = child;
  }
  return found;
}

// Events that don't return early end in the same steps: the "value" attribute is compared with the
// shown number, the images are renumbered if it differs, and the default handler runs.
int SpriteImageCallback(svgml* view, uint32_t target, uint32_t widget, int64_t time, int32_t event, int32_t x,
                        intptr_t y, intptr_t z) {
  if (event == PRULI_EVENT_MOUSEMOVE) return 0;
  uint8_t* data = static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliSpriteImage));
  if (data == nullptr) return Fault("sprite_image");
  const int32_t mode = pruliGetWidgetModeAttribute(view, widget);
  // The context is looked up again after calls into the view instead of relying on the earlier
  // pointer; the same is done around the renumbering below.
  data = static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliSpriteImage));
  if (data == nullptr) return Fault("sprite_image");
  if ((event == PRULI_EVENT_LOAD || event == PRULI_EVENT_RELOAD) && z == 1) {
    // With both fields undefined, warming starts at the animation's `from`, and any defined value
    // counts as new further down.
    Write32(data, kShown, PRULI_UNDEFINED);
    Write32(data, kWarmed, PRULI_UNDEFINED);
    int count = 0;
    uint32_t animation = mode > 0 ? OnlySpriteAnimation(view, widget, &count) : 0;
    // A positive mode is also the number of frames warmed up front: from 1 with mode 3 requests
    // frames 1 to 3. With no animation, or more than one, there is no single range to follow and
    // nothing is warmed.
    if (count == 1) CacheImages(view, widget, animation, mode, data);
  } else if (event == PRULI_EVENT_TIMER && z != 0) {
    // Here z carries the element handle made when the timer was set. This branch owns it and
    // deletes it after warming one frame.
    uint32_t animation = static_cast<uint32_t>(z);
    CacheImages(view, widget, animation, 1, data);
    pruliDeleteElementHandle(view, animation);
    return 0;
  } else if (event == PRULI_EVENT_SETVALUE) {
    // Only the attribute is stored here; the shared code below then shows the new number within
    // the same call.
    SetInt(view, widget, "value", static_cast<int32_t>(z));
  } else if (event == PRULI_EVENT_GETVALUE && z != 0) {
    int32_t value = PRULI_UNDEFINED;
    GetInt(view, widget, "value", &value);
    *reinterpret_cast<int32_t*>(z) = value;
  }
  int32_t value = PRULI_UNDEFINED;
  GetInt(view, widget, "value", &value);
  data = static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliSpriteImage));
  if (data != nullptr && value != PRULI_UNDEFINED && value != Read32(data, kShown)) {
    Renumber(view, widget, value);
    data = static_cast<uint8_t*>(pruliGetWidgetContext(view, widget, &pruliSpriteImage));
    // The shown number must be stored before CacheImages reads it. With frames 1 to 3 warmed and 2
    // now shown, the next one requested is 4.
    if (data != nullptr) Write32(data, kShown, value);
    if (data != nullptr && mode > 0 &&
        (event == PRULI_EVENT_ANIMATIONSTART || event == PRULI_EVENT_ANIMATIONITERATION) &&
        CacheImages(view, 0, target, 1, data) != PRULI_UNDEFINED) {
      uint32_t handle = pruliCreateElementHandle(view, target);
      // Once the timer is set, the timer event takes over the handle; if setting it fails, the
      // handle is deleted here so that it doesn't leak.
      if (handle != 0 && pruliSetWidgetTimer(view, widget, 10, static_cast<int32_t>(handle)) != 0)
        pruliDeleteElementHandle(view, handle);
    }
  }
  return pruliDefaultWidgetEventHandler(view, target, widget, time, event, x, y, z);
}

}  // namespace

extern "C" {

// The address of each definition also serves as the key with which its callback fetches its own
// context.
const pruliwidgetdefinition pruliSprite = {
    "Sprite", kSpriteAttributes, nullptr, nullptr, SpriteCallback, PRULI_WIDGET_CALLBACK, 28, 6, 0, 1, 0, nullptr, 0};
const pruliwidgetdefinition pruliSpriteImage = {
    "SpriteImage", nullptr, nullptr, nullptr, SpriteImageCallback, PRULI_WIDGET_CALLBACK, 8, 0, 0, 0, 0, nullptr, 0};

}  // extern "C"
