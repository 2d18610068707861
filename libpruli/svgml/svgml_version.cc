// Schema version hash over the record layouts and the widget set, and the
// re-resolution of custom colour references.
#include "svgml/svgml_version.h"

#include <string.h>

#include <initializer_list>

#include "prulilib/prulilib.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "widget/widget.h"

using namespace svgml_detail;

namespace {

// Folds record offsets and sizes into one running hash and adds the host's widget checksum as the
// last value, which gives the version. The colour half walks the view list from tail to head and
// each view's records in buffer order, rewriting colour words at known offsets. An old index
// becomes a name through the old table, and the name becomes an index through the new table, so
// both must stay readable for the whole update. The first failure ends the walk, and words
// rewritten before it keep their new index.
constexpr int kTypeCount = 49;

// Internal fields of the attribute groups (record offsets, in list order).
const uint16_t kTimingFields[] = {24, 82, 85, 86, 32, 40};
const uint16_t kEventsFields[] = {29, 31};
const uint16_t kPresentationFields[] = {32, 52};
const uint16_t kSpanFields[] = {106, 108, 111};
const uint16_t kTextFields[] = {160, 178, 166, 179};

// Borrowed pointer and length of one offset array. NO_FIELDS pairs the null pointer with count 0,
// so AddFields never dereferences it.
struct FieldList {
  const uint16_t* offsets;
  int count;
};
// Needs the array itself, not a pointer to it, because the count comes from sizeof: kTimingFields
// takes 12 bytes at 2 bytes each, which gives 6.
#define FIELDS(array) \
  { array, static_cast<int>(sizeof(array) / sizeof(array[0])) }
#define NO_FIELDS \
  { nullptr, 0 }

// Indexed by group (identity, timing, events, presentation, font, span, text).
const FieldList kGroupFields[7] = {
    NO_FIELDS, FIELDS(kTimingFields), FIELDS(kEventsFields), FIELDS(kPresentationFields),
    NO_FIELDS, FIELDS(kSpanFields),   FIELDS(kTextFields),
};

const uint16_t kA[] = {164, 171};
// Shared by the animate, animateColor, animate_fixed and animate_float rows of kTypeFields, so an
// edit here enters the hash four times.
const uint16_t kAnimate[] = {87, 108, 114};
const uint16_t kAnimateTransform[] = {204, 242};
const uint16_t kArc[] = {167};
const uint16_t kAudio[] = {87, 90};
// The order is part of the hash, sorted or not. 208 stands before 192 here, and swapping them
// would change the version although no field moved.
const uint16_t kViewport[] = {208, 192, 231, 232, 222, 108, 241, 244};
const uint16_t kFeBlur[] = {27};
const uint16_t kFile[] = {166};
const uint16_t kPlain[] = {25};
const uint16_t kG[] = {181};
const uint16_t kGradientArc[] = {145};
const uint16_t kGradientRect[] = {145, 201};
const uint16_t kImage[] = {132, 283};
const uint16_t kKeymap[] = {38};
const uint16_t kManifest[] = {162};
const uint16_t kPath[] = {90};
const uint16_t kSet[] = {34};
const uint16_t kStyle[] = {20, 22, 24, 26, 28, 32};
const uint16_t kText[] = {199};
const uint16_t kTextArc[] = {217, 225};
const uint16_t kTextArea[] = {184, 196};
const uint16_t kTransform[] = {87, 88, 108, 124, 125};
const uint16_t kVar[] = {31};
const uint16_t kAnimateEnum[] = {87, 91, 94};
const uint16_t kAnimateShort[] = {87, 102, 106};
const uint16_t kAnimateLength[] = {87, 132, 146};
const uint16_t kAnimateRotate[] = {108, 114};
const uint16_t kAnimateScale[] = {132, 146};
const uint16_t kReservedShape[] = {136};

// Internal fields of each element type, indexed by type number - 1.
const FieldList kTypeFields[kTypeCount] = {
    FIELDS(kA),        // a
    FIELDS(kAnimate),  // animate
    FIELDS(kAnimate),  // animateColor
    FIELDS(kAnimateTransform),
    FIELDS(kArc),
    FIELDS(kAudio),
    FIELDS(kViewport),  // canvas
    NO_FIELDS,          // circle
    NO_FIELDS,          // defs
    FIELDS(kFeBlur),
    FIELDS(kFile),
    FIELDS(kPlain),  // filter-deprecated
    FIELDS(kG),
    FIELDS(kGradientArc),
    FIELDS(kGradientRect),
    FIELDS(kImage),
    FIELDS(kKeymap),
    NO_FIELDS,  // line
    NO_FIELDS,  // link
    FIELDS(kManifest),
    FIELDS(kViewport),  // mask
    FIELDS(kPath),
    NO_FIELDS,          // rect
    FIELDS(kViewport),  // section
    FIELDS(kSet),
    FIELDS(kStyle),
    FIELDS(kViewport),  // svg
    FIELDS(kViewport),  // symbol
    FIELDS(kText),
    FIELDS(kTextArc),
    FIELDS(kTextArea),  // textArea
    FIELDS(kTextArea),  // textarea
    FIELDS(kTransform),
    FIELDS(kViewport),  // use
    FIELDS(kVar),
    FIELDS(kAnimateEnum),
    FIELDS(kAnimate),       // animate_fixed
    FIELDS(kAnimateShort),  // animate_shortfixed
    FIELDS(kAnimateLength),
    FIELDS(kAnimateShort),  // animate_short
    FIELDS(kAnimate),       // animate_float
    FIELDS(kAnimateRotate),
    FIELDS(kAnimateScale),
    FIELDS(kAnimateTransform),  // animate_translate
    FIELDS(kReservedShape),
    NO_FIELDS,          // tspan
    FIELDS(kPlain),     // reserved plain
    FIELDS(kViewport),  // mask use
    FIELDS(kViewport),  // widget
};

#undef FIELDS
#undef NO_FIELDS

// Takes bits 16 to 24 of a handle, so the result lies in 0 to 511. A handle of 0x00380005 gives
// 0x38, which is offset 56.
uint32_t RecordOffset(uint32_t handle) { return handle >> 16 & 0x1FF; }

// Continues from the state passed in and returns the new one, so calls are chained and their order
// matters.
uint32_t AddFields(uint32_t state, const FieldList& fields) {
  for (int i = 0; i < fields.count; i++) state = svgml_running_hash(state, fields.offsets[i]);
  return state;
}

// Hashes nothing but the offset part. Two handles that differ in their other bits and share an
// offset leave the version the same.
uint32_t AddHandles(uint32_t state, const uint32_t* handles, int count) {
  for (int i = 0; i < count; i++) state = svgml_running_hash(state, RecordOffset(handles[i]));
  return state;
}

// The sequence of steps is as much a part of the version as the values: moving a step gives
// another number for an unchanged layout.
uint32_t LayoutHash() {
  uint32_t state = SVGML_VERSION_SEED;
  // The zero is not a wasted step, since each call multiplies the state by 131 before it adds the
  // value.
  for (uint32_t value : {0u, 4u, 8u, 12u, 16u}) state = svgml_running_hash(state, value);
  // The group number indexes kGroupFields directly, so a further group needs its entry there
  // first, or the loop reads past the seven entries.
  for (int group = SVGML_GROUP_IDENTITY; group <= SVGML_GROUP_TEXT; group++) {
    const uint32_t* handles = nullptr;
    int count = GroupAttributeHandles(group, &handles);
    state = AddHandles(state, handles, count);
    state = AddFields(state, kGroupFields[group]);
  }
  // Type numbers start at 1 and rows at 0, so animateColor, number 3, uses row 2. A row left out
  // at the end of kTypeFields still compiles and counts as having no fields.
  for (uint32_t type = 1; type <= kTypeCount; type++) {
    const uint32_t* handles = nullptr;
    int count = TypeOwnAttributeHandles(type, &handles);
    state = AddHandles(state, handles, count);
    state = AddFields(state, kTypeFields[type - 1]);
    // Feeds eight values for each type, whatever the length of its list. From the first zero on,
    // zeros are fed: 3, 5, 0, 9 counts as 3, 5, 0, 0. A non-null array must have eight readable
    // bytes, because the bytes after the zero are still read.
    const uint16_t* marks = get_svgelem_styled_mark_bytes(type);
    bool ended = false;
    for (int i = 0; i < 8; i++) {
      if (marks == nullptr || marks[i] == 0) ended = true;
      state = svgml_running_hash(state, ended ? 0 : marks[i]);
    }
    // Catches a record that grows or shrinks without moving a listed offset.
    state = svgml_running_hash(state, get_svgelem_struct_size_for_type(type));
  }
  for (uint32_t value : {0u, 4u}) state = svgml_running_hash(state, value);
  return state;
}

// Compares the whole top byte, so 0xF0000001 is a reference, while 0x80000000 and 0x00123456 are
// not.
bool IsCustom(uint32_t color) { return (color & 0xFF000000u) == SVGML_CUSTOM_COLOR; }

// Element types whose viewport carries widget attributes.
bool HasWidgetColors(uint32_t type) {
  // The low six bits are the type number. Masking both sides lets callers pass a full type with
  // its class bits.
  switch (type & 0x3F) {
    case SVGML_TYPE_CANVAS & 0x3F:
    case SVGML_TYPE_SECTION & 0x3F:
    case SVGML_TYPE_SVG & 0x3F:
    case SVGML_TYPE_USE & 0x3F:
    case SVGML_TYPE_WIDGET & 0x3F:
      return true;
    default:
      return false;
  }
}

// Byte offsets from the start of the record. They have to move together with the record layout, as
// UpdateWord reads and writes there without checking a type.
constexpr uint32_t kFillOffset = 56;
constexpr uint32_t kViewportFillOffset = 104;
constexpr uint32_t kGradientColor1Offset = 132;
constexpr uint32_t kGradientColor2Offset = 136;
constexpr uint32_t kAnimateColorType = 3;
constexpr uint32_t kAnimateColorOffsets[] = {96, 100, 104, 108};  // from, to, by, final value
// Numbers as used by kTypeFields, where type 14 is the row at index 13.
constexpr uint32_t kGradientArcType = 14;
constexpr uint32_t kGradientRectType = 15;

// Carries the four table arguments through the walk. The tables are borrowed and must outlive the
// call.
struct Tables {
  const glue_custom_color* old_table;
  int old_count;
  const glue_custom_color* new_table;
  int new_count;
};

// Works on a copy and writes it back on success, so a word that cannot be re-resolved keeps its
// old value in the record.
int UpdateWord(svgelement* element, uint32_t offset, const Tables& t) {
  uint32_t word = Read32(element, offset);
  int result = update_color(&word, t.old_table, t.old_count, t.new_table, t.new_count);
  if (result == 0) Write32(element, offset, word);
  return result;
}

// The branches are not exclusive: one record may have its fill, its viewport fill and its widget
// colours updated in turn. Each further step runs while the result is still 0, and words already
// written are not rolled back when a later one fails.
int UpdateElement(svgml* view, uint32_t offset, const Tables& t) {
  svgelement* element = get_svgml_elem(view, offset, 0);
  if (element == nullptr) return kPruliInvalid;
  uint32_t type = TagType(element);
  uint32_t number = type & 0x3F;
  int result = 0;
  if ((type & SVGML_CLASS_PRESENTATION) != 0) result = UpdateWord(element, kFillOffset, t);
  if (result == 0 && is_viewport_element_type(type)) {
    result = UpdateWord(element, kViewportFillOffset, t);
    if (result == 0 && HasWidgetColors(type)) {
      // The widget update addresses the element by handle, while this walk goes by offset, so the
      // offset is translated first.
      uint32_t handle = get_xml_elem_handle(view, offset);
      if (handle == 0) return kPruliInvalid;
      result = update_widget_specific_color(view, handle, t.old_table, t.old_count, t.new_table, t.new_count);
    }
  }
  if (result == 0 && (number == kGradientArcType || number == kGradientRectType)) {
    result = UpdateWord(element, kGradientColor1Offset, t);
    if (result == 0) result = UpdateWord(element, kGradientColor2Offset, t);
  }
  if (result == 0 && number == kAnimateColorType) {
    for (uint32_t at : kAnimateColorOffsets) {
      result = UpdateWord(element, at, t);
      if (result != 0) break;
    }
  }
  return result;
}

// Steps from record to record by own_size. Children follow their parent's record in the buffer, so
// nested elements are reached without recursion.
int UpdateView(svgml* view, const Tables& t) {
  if (!IsView(view)) return kPruliInvalid;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    // A size of 0 would never advance the offset and the loop would not end, so it is refused.
    if (element == nullptr || element->own_size == 0) return kPruliInvalid;
    int result = UpdateElement(view, at, t);
    if (result != 0) return result;
    at += element->own_size;
  }
  return 0;
}

}  // namespace

extern "C" {

// The unsigned factor makes overflow wrap, which C++ defines. The seed 20260218 followed by 0
// gives 2654088558, and a following 4 gives 347685601102, which wraps to 4088217422.
uint32_t svgml_running_hash(uint32_t state, uint32_t value) { return state * 131u + value; }

// The 64-bit result keeps -1 apart from real versions, which use the full range from 0 to
// 4294967295. A null context ends in -1 as well.
int64_t get_svgml_version(gluecontext* ctx) {
  uint32_t state = LayoutHash();
  glue_widget_checksum_func checksum_callback = ctx != nullptr ? glueGetWidgetSetChecksumCallback(ctx) : nullptr;
  if (checksum_callback == nullptr) {
    SVGML_FAIL_MSG(kPruliInvalid, "No widget set checksum");
    return -1;
  }
  // Starts at 0 so that a callback which returns 0 without writing a value still gives a defined
  // version.
  uint32_t checksum = 0;
  int result = checksum_callback(ctx, &checksum);
  if (result != 0) {
    SVGML_FAIL_MSG(result, "Widget set checksum failed");
    return -1;
  }
  return svgml_running_hash(state, checksum);
}

int update_color(uint32_t* color, const glue_custom_color* old_table, int old_count, const glue_custom_color* new_table,
                 int new_count) {
  if (color == nullptr) return kPruliInvalid;
  // Tested before the tables are looked at, so a plain colour succeeds even with null tables.
  if (!IsCustom(*color)) return 0;
  uint32_t index = *color & 0xFFFFFFu;
  // The sign of old_count is tested before the cast, since a negative count would turn into a huge
  // unsigned limit.
  if (old_table == nullptr || old_count <= 0 || index >= static_cast<uint32_t>(old_count)) return kPruliInvalid;
  const char* name = old_table[index].name;
  if (name == nullptr || name[0] == '\0') return kPruliInvalid;
  if (new_table == nullptr) return kPruliInvalid;
  // With duplicate names the lowest index wins. A new_count of 0 or less finds nothing and ends in
  // kPruliInvalid.
  for (int i = 0; i < new_count && i <= SVGML_CUSTOM_COLOR_MAX; i++) {
    if (new_table[i].name != nullptr && strcmp(new_table[i].name, name) == 0) {
      *color = SVGML_CUSTOM_COLOR + static_cast<uint32_t>(i);
      return 0;
    }
  }
  return kPruliInvalid;
}

// Goes through the widget definition chain of one element and rewrites the colour attributes of
// each level. It stops at the first failure, with earlier words already changed and their
// callbacks already run.
int update_widget_specific_color(svgml* view, uint32_t element, const glue_custom_color* old_table, int old_count,
                                 const glue_custom_color* new_table, int new_count) {
  if (!IsView(view) || get_svgelem(view, element, nullptr) == nullptr) return kPruliInvalid;
  uint32_t first = 0, total = 0, own = 0;
  int result = calculate_svgml_elem_data_size(view, element, &first, &total, &own);
  // A first of 0 with a result of 0 counts as success, and nothing is updated.
  if (result != 0 || first == 0) return result;
  const pruliwidgetdefinition* chain = get_widget_definition(view, element);
  // Change callbacks are held back while the view is parsing or loading, and for types outside
  // HasWidgetColors. The words themselves are updated either way.
  bool call_back = (view->state_flags & (SVGML_VIEW_PARSING | SVGML_VIEW_LOADING)) == 0 &&
                   HasWidgetColors(TagType(get_svgelem(view, element, nullptr)));
  uint32_t level_number = 0;
  // Starts at the definition found for the element, which is level 0, and follows base, so level
  // numbers grow towards the root of the chain.
  for (const pruliwidgetdefinition* level = chain; level != nullptr; level = level->base, level_number++) {
    // A level's data starts after the data of its bases, so the size of the chain below it is its
    // offset.
    uint32_t level_offset = static_cast<uint32_t>(get_widget_chain_data_size(level->base));
    svgelement* record = get_svgelem(view, element, nullptr);
    // Refuses a level that would reach past the record. With a level_offset of 8 and a data_size
    // of 12, the record must hold 20 bytes after SVGML_WIDGET_DATA_OFFSET.
    if (SVGML_WIDGET_DATA_OFFSET + level_offset + static_cast<uint32_t>(level->data_size) > record->own_size) {
      return SVGML_FAIL(kPruliInvalid);
    }
    for (uint32_t i = 0; level->attributes != nullptr && i < level->attribute_count; i++) {
      const pruliwidgetattribute& attribute = level->attributes[i];
      // Bits 8 to 12 of the type hold the data type. Undefined attributes, other data types and
      // negative offsets are skipped without an error; the sign test must come before the cast to
      // unsigned below.
      if (attribute.defined == 0 || ((attribute.type >> 8) & 0x1F) != SVGML_DT_COLOR || attribute.offset < 0) continue;
      uint32_t handle = 0;
      if (create_widget_specific_attr_handle(attribute.type, static_cast<uint32_t>(attribute.offset), level_offset, i,
                                             level_number, &handle) != 0) {
        return SVGML_FAIL(kPruliInvalid);
      }
      // Fetched again for each attribute, because the changed callback of the one before has had
      // the view in its hands since the last lookup.
      record = get_svgelem(view, element, nullptr);
      result = UpdateWord(record, (handle >> 16) & 0x1FF, Tables{old_table, old_count, new_table, new_count});
      if (result != 0) return result;
      // Also runs for a plain colour or an index that stayed the same, as UpdateWord returns 0 for
      // those too.
      if (call_back && attribute.changed != nullptr) attribute.changed(view, element, handle);
    }
  }
  return 0;
}

int update_custom_colors(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                         const glue_custom_color* new_table, int new_count) {
  // Checked before any view is touched, so an oversized table leaves the references as they were.
  if (new_count > SVGML_CUSTOM_COLOR_MAX) return SVGML_FAIL_MSG(kPruliTooLarge, "Too many custom colours");
  Tables tables{old_table, old_count, new_table, new_count};
  svgml* view = static_cast<svgml*>(glueGetSVGML(ctx));
  while (view != nullptr && view->next != nullptr) view = view->next;
  for (; view != nullptr; view = view->prev) {
    int result = UpdateView(view, tables);
    if (result != 0) return SVGML_FAIL_MSG(result, "Custom colour not re-resolved");
  }
  // Reached when each view succeeded, and also when there is no view at all.
  glueSetDirty(ctx);
  gluePostRedisplay(ctx);
  return 0;
}

// Reads the table the host holds at the time of the call, so a reference gives the right colour
// once it has been re-resolved against that table.
uint32_t get_svgml_color(svgml* view, uint32_t color) {
  if (!IsCustom(color)) return color;
  const glue_custom_color* colors = nullptr;
  int count = 0;
  uint32_t index = color & 0xFFFFFFu;
  // The order matters: the view is checked before its context is read, and the index is compared
  // after the table and count have been fetched.
  if (!IsView(view) || glueGetCustomColors(view->ctx, &colors, &count) != 0 || colors == nullptr ||
      index >= static_cast<uint32_t>(count)) {
    SVGML_FAIL_MSG(kPruliInvalid, "Unknown custom colour");
    return 0x80000000u;
  }
  return colors[index].color & 0xFFFFFFu;
}

}  // extern "C"
