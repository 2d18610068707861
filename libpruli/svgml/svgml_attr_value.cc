// The attribute setter and getters: validation, animation type conversion,
// storing, undefined tests, styled marks and redraw marking.
#include "svgml/svgml_attr_value.h"

#include <string.h>

#include <optional>

#include "svgml/svgml_media.h"
#include "svgml/svgml_text_elem.h"

#include "compiler/tvx_compiler.h"
#include "gl/gfx_path.h"
#include "glue/glue.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_anim.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_refs.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_text.h"
#include "svgml/view_data.h"
#include "widget/widget.h"

using namespace svgml_detail;

namespace {

// Results that callers tell apart: the element lacks the attribute, a text or printed value does
// not fit, the attribute can be set only while parsing or loading, and a string slot has no known
// capacity.
constexpr int kNoAttribute = kPruliNotFound;
constexpr int kCut = kPruliTooLarge;
constexpr int kParseOnly = kPruliBusy;
constexpr int kUnknownSlot = EFAULT;
// Room for the handles of one element in clear_xml_elem_styled_attributes, which lists the
// standard attributes first and then again with those of the widget levels.
constexpr int kMaxHandles = 160;

// Attribute ids the setter treats apart.
enum : uint32_t {
  kAttributeName = 9,
  kAttributeType = 10,
  kBy = 15,
  kD = 24,
  kDataBinding = 25,
  kDataSize = 26,
  kDisplay = 28,
  kExpression = 33,
  kFontFamily = 39,
  kFrom = 46,
  kHeight = 58,
  kHref = 59,
  kMaxTspans = 67,
  kTextBuffer = 108,
  kMedia = 0x45,
  kTextLength = 111,
  kTo = 115,
  kWidth = 122,
  kClass = 19,
  kX = 124,
  kY = 129,
  kViewportFill = 119,
  kRepeatCount = 84,
};

constexpr uint32_t kImageNumber = 16;
constexpr uint32_t kTimingFlagsOffset = 86;
constexpr uint32_t kMaxTspansOffset = 168;
constexpr uint32_t kTransformNumber = 33;
constexpr uint32_t kPathNumber = 22;
// The path area of a `path` record: the declared `data-size` at 84, a byte telling whether a path
// is present at 96, the command count at 100, the capacity of the data at 102, and the serialized
// path from 104 to the end of the record.
constexpr uint32_t kPathDataSizeOffset = 84;
constexpr uint32_t kPathPresentOffset = 96;
constexpr uint32_t kPathCountOffset = 100;
constexpr uint32_t kPathCapacityOffset = 102;
constexpr uint32_t kPathDataOffset = 104;
// Counted from the start of the serialized path, not of the record; the count found there is
// copied to kPathCountOffset whenever a path is stored.
constexpr uint32_t kPathHeaderCommandsOffset = 22;
constexpr int kExpressionSize = 10;
constexpr uint32_t kProgramOffset = 88;  // low word of the compiled program reference
constexpr uint32_t kTimingStateOffset = 85;
constexpr uint32_t kExpressionOffset = 96;
constexpr uint16_t kMaxTextCapacity = 32767;
constexpr uint32_t kImageCacheSlot = 132;
// Bits of an attribute's change events. Size and position make HandleChange reset flexible sizes,
// and redraw is added there to the events of each standard attribute.
constexpr uint8_t kChangeSize = 0x1;
constexpr uint8_t kChangePosition = 0x2;
constexpr uint8_t kChangeRedraw = 0x10;

uint32_t Id(uint32_t handle) { return handle & 0xFF; }
uint32_t Datatype(uint32_t handle) { return handle >> 8 & 0x1F; }
uint32_t OffsetOf(uint32_t handle) { return handle >> 16 & 0x1FF; }
// The low six bits of the type, which tell the elements apart; the bits above are class flags. For
// example 0x80F28 has number 40.
uint32_t Number(const svgelement* element) { return TagType(element) & 0x3F; }
// set_special_value's copy of a value of `size` bytes to its slot.
inline __attribute__((always_inline)) void StoreValue(void* output, const void* value, uint32_t size) {
  switch (size) {
    case 1:
      Write8(output, 0, Read8(value, 0));
      break;
    case 2:
      Write16(output, 0, Read16(value, 0));
      break;
    case 4:
      Write32(output, 0, Read32(value, 0));
      break;
    case 12: {
      // A length: copied at once where the slots lie apart, a word at a
      // time as the value parsers write it (a wider read of words just
      // stored would wait for the stores).
      auto d = reinterpret_cast<uintptr_t>(output), s = reinterpret_cast<uintptr_t>(value);
      // The two 12-byte ranges must not overlap for the word copy; overlapping ones are left to
      // CopyBytes.
      if (d + 12 <= s || s + 12 <= d) {
        uint32_t first = Read32(value, 0), second = Read32(value, 4), third = Read32(value, 8);
#if defined(__GNUC__)
        // Kept as words: the compiler would join the copies again.
        __asm__("" : "+r"(first), "+r"(second));
#endif
        Write32(output, 0, first);
        Write32(output, 4, second);
        Write32(output, 8, third);
      } else {
        CopyBytes(output, value, 12);
      }
      break;
    }
    default:
      CopyBytes(output, value, static_cast<int>(size));
      break;
  }
}

bool Parsing(const svgml* view) { return (view->state_flags & SVGML_VIEW_PARSING) != 0; }
// Loading counts here as well, for steps that may resize a record or change its type, such as
// converting an animation.
bool ParsingOrLoading(const svgml* view) {
  return (view->state_flags & (SVGML_VIEW_PARSING | SVGML_VIEW_LOADING)) != 0;
}
bool IsTextType(uint32_t number) { return number >= 29 && number <= 31; }

int Report(int code, const char* message, const char* item) {
  PRULI_LOG_ERROR(code, message, item);
  return code;
}

// The conversion of an `animate` element by the datatype of its target.
struct Variant {
  uint32_t datatype;
  uint32_t tag_type;
};
// Several datatypes may share a type: short and keycode both give 0x80F28, and the target handle
// kept at byte 28 tells them apart. A datatype not listed here, such as a transform, cannot be
// animated by this element.
const Variant kAnimateVariants[] = {
    {SVGML_DT_ENUM, 0x80D24},   {SVGML_DT_SHORT, 0x80F28},      {SVGML_DT_KEYCODE, 0x80F28},
    {SVGML_DT_INT, 0x80F02},    {SVGML_DT_COLOR, 0x80F03},      {SVGML_DT_FIXED, 0x80F25},
    {SVGML_DT_LENGTH, 0x80F27}, {SVGML_DT_SHORTFIXED, 0x80F26}, {SVGML_DT_FLOAT, 0x80F29},
};

// Changes the element's type, resizes its record and writes the new type's
// undefined values over the area after the timing group. The element
// record is fetched again afterwards by the caller.
int ConvertAnimation(svgml* view, uint32_t handle, uint32_t tag_type) {
  svgelement* element = get_svgelem(view, handle, nullptr);
  uint32_t size = get_svgelem_struct_size_for_type(tag_type);
  // The record gets its new size before the type changes, because the reset below works by type
  // and refuses a record whose size does not belong to it. Resizing may move the record, so it is
  // looked up again.
  if (size != element->own_size) {
    int result = resize_xml_elem_in_svgml_buffer(view, handle, size);
    if (result != 0) return result;
    element = get_svgelem(view, handle, nullptr);
    if (element == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  element->type = (element->type & ~static_cast<uint32_t>(SVGML_ELEM_TYPE_MASK)) | tag_type;
  // Values from 87 on belong to the type; a fresh record of the new type
  // provides them.
  uint8_t saved[88];
  // The reset writes the whole record, so the header and timing values set so far are saved first,
  // already with the new type. Only bytes 0 to 86 are put back: byte 87 is saved too, but it
  // belongs to the type and keeps its fresh value.
  CopyBytes(saved, element, 88);
  int result = reset_xml_elem(view, handle);
  element = get_svgelem(view, handle, nullptr);
  // The subtree size is read after the reset and written over the restored header, as the own size
  // is below, so both describe the record as it now is.
  uint32_t subtree = element->subtree_size;
  CopyBytes(element, saved, 87);
  element->own_size = static_cast<uint16_t>(size);
  element->subtree_size = subtree;
  return result;
}

// Tells HandleChange whether the change may show or hide the element: a change of `display` on an
// element with change flags, or a width or height of exactly zero on the listed element numbers.
// The hint ends up as the visibility flag in invalidate_svgml_element.
bool VisibilityHint(const svgelement* element, uint32_t handle, const void* value) {
  uint32_t id = Id(handle);
  if (id == kDisplay) return (TagType(element) & SVGML_CLASS_EVENTS) != 0;
  if ((id != kWidth && id != kHeight) || value == nullptr || Datatype(handle) != SVGML_DT_LENGTH) return false;
  switch (Number(element)) {
    case 7:
    case 13:
    case 16:
    case 24:
    case 27:
    case 34:
    case 48:
    case 49:
      break;
    default:
      return false;
  }
  // A length starts with its absolute part as a float, and only that word is looked at here.
  float absolute;
  __builtin_memcpy(&absolute, value, 4);
  return absolute == 0.0f;
}

// True for a negative value of an attribute that takes none. The patterns 0x8000 and 0xC000 are
// let through although their sign bit is set, because they are special values and not numbers:
// 0xFFFF, which is -1, is refused while 0x8000 is stored.
bool RefusesNegative(uint32_t handle, const void* value, uint32_t size) {
  uint32_t datatype = Datatype(handle);
  if (datatype == SVGML_DT_SHORT && is_positive_short_datatype_attribute(handle) && size == 2) {
    uint16_t v = Read16(value, 0);
    return v != 0x8000 && v != 0xC000 && (v & 0x8000) != 0;
  }
  if (datatype == SVGML_DT_SHORTFIXED && is_positive_shortfixed_datatype_attribute(handle) && size == 2) {
    uint16_t v = Read16(value, 0);
    return v != 0x8000 && v != 0xC000 && (v & 0x8000) != 0;
  }
  if (datatype == SVGML_DT_FLOAT && is_positive_float_datatype_attribute(handle) && size == 4) {
    // The test works on the bits so that NaN, which stands for undefined, passes whatever its
    // sign. Negative zero passes too, since no bit but the sign is set.
    uint32_t bits = Read32(value, 0);
    bool negative = (bits & 0x80000000u) != 0;
    bool nan_or_infinite = (bits & 0x7F800000u) == 0x7F800000u;
    return negative && !nan_or_infinite && (bits & 0x7FFFFFFFu) != 0;
  }
  return false;
}

// Stores a string into its slot; 1 in *changed when the slot changed.
int StoreString(svgml* view, svgelement* element, uint32_t handle, uint32_t offset, const void* value, uint32_t size,
                bool* changed) {
  (void)view;
  uint8_t* slot = reinterpret_cast<uint8_t*>(element) + offset;
  // No value writes the undefined marker, a zero byte followed by a one. The bytes after it are
  // left as they were.
  if (value == nullptr) {
    *changed = !(slot[0] == 0 && slot[1] == 1);
    slot[0] = 0;
    slot[1] = 1;
    return 0;
  }
  uint32_t capacity;
  // The capacity includes the closing zero and depends on the slot, as the datatype tells no
  // width. A widget attribute brings its own, which must at least hold the two-byte marker.
  switch (Id(handle)) {
    case kHref:
      capacity = 128;
      break;
    case SVGML_ATTR_SET_NAME_SLOT:
      capacity = 40;
      break;
    case SVGML_ATTR_SET_VALUE_SLOT:
      capacity = 512;
      break;
    case SVGML_ATTR_WIDGET: {
      const pruliwidgetattribute* attribute = WidgetAttributeOf(view, element, handle);
      if (attribute == nullptr || attribute->size < 2) return SVGML_FAIL(kUnknownSlot);
      capacity = static_cast<uint32_t>(attribute->size);
      break;
    }
    default:
      return SVGML_FAIL(kUnknownSlot);
  }
  if (offset + capacity > element->own_size) return SVGML_FAIL(kPruliInvalid);
  // A text ends at its first zero byte.
  const auto* text = static_cast<const uint8_t*>(value);
  uint32_t length = 0;
  while (length < size && text[length] != 0) length++;
  // The text must leave room for its zero byte: a `href` takes 127 characters, and 128 are refused
  // with the slot unchanged.
  if (length >= capacity) return Report(kCut, "Too long string", get_attr_name_by_handle(handle, nullptr));
  bool undefined = slot[0] == 0 && slot[1] == 1;
  // The marker has to be ruled out first. An empty text compares equal to it over zero bytes and
  // finds a zero at the start, so without this test an undefined slot would never become an empty
  // one.
  if (!undefined && pruli_memcmp(slot, text, static_cast<int>(length)) == 0 && slot[length] == 0) {
    *changed = false;
    return 0;
  }
  CopyBytes(slot, text, static_cast<int>(length));
  // Clearing the rest also removes the one of the undefined marker; an empty text would otherwise
  // go on reading as undefined.
  SetBytes(slot + length, 0, static_cast<int>(capacity - length));
  *changed = true;
  return 0;
}

// `attributeName`: on a `style` the template of the named attribute; on an
// animation the handle of the named attribute of the parent element.
int ParseAndSetAttributeName(svgml* view, uint32_t element, uint32_t complete, const char* text, int length) {
  svgelement* record = get_svgelem(view, element, nullptr);
  uint32_t target = 0;
  // A style has no element to resolve the name against, so it keeps the template, and an unknown
  // name is stored as 0 without an error.
  if (TagType(record) == SVGML_TYPE_STYLE) {
    target = parse_standard_attribute_type(text, length);
    if (target == SVGML_NO_OFFSET) target = 0;
  } else {
    if (!IsDefined(record->parent)) return kPruliInvalid;
    uint32_t parent = get_xml_elem_handle(view, record->parent);
    if (parent == 0) return SVGML_FAIL(kPruliInvalid);
    // The name is resolved on the parent, so the handle holds the offset and datatype of the
    // attribute that will be animated. The temporary parent handle is deleted on this path whether
    // or not the name was found.
    target = create_xml_elem_attribute_handle_from_string(view, parent, text, length);
    delete_xml_elem_handle(view, parent);
    record = get_svgelem(view, element, nullptr);
    if (target == 0) {
      syntax_error(view, record->id, kPruliInvalid, "Unknown attribute", text, length);
      return kPruliInvalid;
    }
    uint32_t number = Number(record);
    // Elements 4 and 42 to 44 animate transforms, so another target is reported here with its
    // text; the setter makes the same check for callers that pass a handle.
    if ((number == 4 || (number >= 42 && number <= 44)) && Datatype(target) != SVGML_DT_TRANSFORM) {
      syntax_error(view, record->id, kPruliInvalid, "Cannot animate attribute", text, length);
      return kPruliInvalid;
    }
  }
  return set_xml_elem_attribute(view, element, complete, &target, 4);
}

// A markup error while parsing, a log entry otherwise.
int ReportValue(svgml* view, uint16_t id_name, int code, const char* message, const char* detail) {
  // While parsing, the message is tied to the markup being read and the element's name; a length
  // of -1 goes with a missing detail.
  if (Parsing(view)) {
    syntax_error(view, id_name, code, message, detail, detail != nullptr ? pruli_strlen(detail) : -1);
  } else {
    PRULI_LOG_ERROR(code, message, detail);
  }
  return code;
}

// The room for a terminated copy of path text on the stack.
constexpr uint32_t kLocalPathText = 256;

// Path text as a terminated string: the value itself, a copy in `local`
// (kLocalPathText bytes) when it fits there, or a copy to free.
const char* PathText(svgml* view, const void* value, uint32_t size, char* local, char** out_copy) {
  *out_copy = nullptr;
  // A zero byte anywhere in the value already ends the text, so no copy is needed. Otherwise up to
  // 255 bytes go to the stack, and 256 go to allocated memory because the zero makes them 257.
  if (memchr(value, 0, size) != nullptr) return static_cast<const char*>(value);
  if (size < kLocalPathText) {
    CopyBytes(local, value, static_cast<int>(size));
    local[size] = 0;
    return local;
  }
  *out_copy = static_cast<char*>(glueAllocMemory(view->ctx, kSvgmlPoolElements, static_cast<int>(size) + 1));
  if (*out_copy == nullptr) return nullptr;
  CopyBytes(*out_copy, value, static_cast<int>(size));
  (*out_copy)[size] = 0;
  return *out_copy;
}

// A blob whose first four bytes are zero stands for no path, which is also how StorePath removes
// one. A value shorter than four bytes is read as text.
bool IsEmptyPath(const void* value, uint32_t size) { return size >= 4 && Read32(value, 0) == 0; }

// The stored size of path text; 0 or the path code's result.
int PathSize(svgml* view, const void* value, uint32_t size, GLPathSize* out) {
  char* copy = nullptr;
  char local[kLocalPathText];
  const char* text = PathText(view, value, size, local, &copy);
  if (text == nullptr) return kPruliNoMemory;
  int result = gfxGetPathSize(glueGetMath(view->ctx), text, out);
  // The copy is freed whatever the result, and `copy` is null when the text was used in place or
  // fitted on the stack.
  if (copy != nullptr) glueFreeMemory(view->ctx, copy);
  return result;
}

// A `d` measured while its record was made room for: its stored size, and
// its stored form when that fitted here, so that its text is read once.
struct MeasuredPath {
  GLPathSize size;
  uint32_t written;  // bytes of `stored`, 0 when it did not fit
  alignas(4) uint8_t stored[512];
};

// The stored size of path text, as PathSize gives it, from one reading that
// also leaves its stored form in `out` when it fits there.
int MeasurePath(svgml* view, const void* value, uint32_t size, MeasuredPath* out) {
  char* copy = nullptr;
  char local[kLocalPathText];
  const char* text = PathText(view, value, size, local, &copy);
  if (text == nullptr) return kPruliNoMemory;
  out->size = GLPathSize{};
  out->written = 0;
  uint32_t written = 0;
  GLPathSize room{};
  // The path is written to the local room straight away. If it fits, the written bytes are both
  // the measure and the stored form; if it is too large, `written` stays 0 and StorePath reads the
  // text a second time into the record.
  room.total = sizeof(out->stored);
  int result = gfxSerializePath(glueGetMath(view->ctx), text, out->stored, room, &written);
  if (result == 0) {
    out->size.total = written;
    out->written = written;
  } else if (result == kPruliTooLarge) {
    // Read without fault but larger than the room here: measured alone.
    result = gfxGetPathSize(glueGetMath(view->ctx), text, &out->size);
  }
  if (copy != nullptr) glueFreeMemory(view->ctx, copy);
  return result;
}

// While parsing, a `path` record grows to hold its `d` or `data-size`.
// The `d` it measured is left in `measured`.
int MakeRoomForPath(svgml* view, uint32_t element, uint32_t id, const void* value, uint32_t size,
                    std::optional<MeasuredPath>* measured) {
  svgelement* record = get_svgelem(view, element, nullptr);
  uint32_t need;
  if (id == kD) {
    if (IsEmptyPath(value, size)) return 0;
    MeasuredPath& path = measured->emplace();
    int result = MeasurePath(view, value, size, &path);
    if (result != 0) {
      measured->reset();
      return ReportValue(view, record->id, result, "Invalid path value", nullptr);
    }
    record = get_svgelem(view, element, nullptr);
    int16_t declared = static_cast<int16_t>(Read16(record, kPathDataSizeOffset));
    // A declared `data-size` is an upper limit for the path, and 0x8000 means none was declared.
    // With 100 declared, a path of 104 stored bytes is refused even if the record could grow.
    if (declared != static_cast<int16_t>(0x8000) && declared >= 0 &&
        static_cast<uint32_t>(declared) < path.size.total) {
      return ReportValue(view, record->id, kPruliNoMemory, "Buffer is too small to hold given data", nullptr);
    }
    need = kPathDataOffset + path.size.total;
  } else {
    int16_t declared = static_cast<int16_t>(Read16(value, 0));
    // An undefined `data-size` asks for no room, and a negative one is refused.
    if (declared == static_cast<int16_t>(0x8000)) return 0;
    if (declared < 0) return kPruliInvalid;
    need = kPathDataOffset + static_cast<uint32_t>(declared);
  }
  // A record never spans two blocks of the element buffer.
  if (need >= 32768 || ((need + 3u) & ~3u) > kSvgmlBlockSize) {
    return ReportValue(view, record->id, kPruliNoMemory, "Buffer is too small to hold given data", nullptr);
  }
  // A record that is large enough stays as it is; nothing here makes it smaller.
  if (record->own_size >= need) return 0;
  if (resize_xml_elem_in_svgml_buffer(view, element, (need + 3u) & ~3u) != 0) return SVGML_FAIL(kPruliInvalid);
  record = get_svgelem(view, element, nullptr);
  // Record sizes are multiples of four, so the capacity can exceed what was asked. A path of 61
  // bytes needs 104 + 61 = 165, the record becomes 168 and the capacity 64.
  Write16(record, kPathCapacityOffset, static_cast<uint16_t>(record->own_size - kPathDataOffset));
  return 0;
}

// Stores path text (or an empty path) in the record's path area; the
// text's stored size, and its stored form, when it was measured already.
int StorePath(svgml* view, uint32_t element, const void* value, uint32_t size, bool* changed,
              const std::optional<MeasuredPath>& measured) {
  svgelement* record = get_svgelem(view, element, nullptr);
  // An empty path only clears the present byte. The old data and the capacity stay, so a later
  // path can use the same room.
  if (value == nullptr || IsEmptyPath(value, size)) {
    *changed = Read8(record, kPathPresentOffset) != 0;
    Write8(record, kPathPresentOffset, 0);
    return 0;
  }
  GLPathSize path;
  int result = 0;
  // Without a measure, as outside parsing, the text is measured now. The record does not grow
  // here, so such a path has to fit the capacity made while parsing.
  if (measured.has_value()) {
    path = measured->size;
  } else {
    result = PathSize(view, value, size, &path);
  }
  record = get_svgelem(view, element, nullptr);
  if (result != 0) return ReportValue(view, record->id, result, "Invalid path value", nullptr);
  uint32_t capacity = Read16(record, kPathCapacityOffset);
  // The second test compares the capacity field with the real size of the record, so that the
  // field alone does not decide how much is written.
  if (path.total > capacity || kPathDataOffset + capacity > record->own_size) {
    return ReportValue(view, record->id, kPruliNoMemory, "Invalid path value", nullptr);
  }
  uint8_t* area = reinterpret_cast<uint8_t*>(record) + kPathDataOffset;
  // The measured form is copied when it was kept; otherwise the text is serialized directly into
  // the record, with the sizes found above as its room.
  if (measured.has_value() && measured->written != 0) {
    result = gfxCopySerializedPath(area, measured->stored, measured->written);
  } else {
    char* copy = nullptr;
    char local[kLocalPathText];
    const char* text = PathText(view, value, size, local, &copy);
    if (text == nullptr) return kPruliNoMemory;
    result = gfxSerializePath(glueGetMath(view->ctx), text, area, path, nullptr);
    if (copy != nullptr) glueFreeMemory(view->ctx, copy);
  }
  if (result != 0) {
    // A failed write may leave part of a path, so the area is cleared and marked as absent; the
    // earlier path is gone too.
    SetBytes(area, 0, static_cast<int>(capacity));
    Write8(record, kPathPresentOffset, 0);
    return ReportValue(view, record->id, result, "Invalid path value", nullptr);
  }
  // The present byte is set after the data is complete, and the command count is taken from the
  // data itself.
  Write8(record, kPathPresentOffset, 1);
  Write16(record, kPathCountOffset, Read16(area, kPathHeaderCommandsOffset));
  *changed = true;
  return 0;
}

// Frees the view data of the compiled program of a `transform`.
void FreeProgram(svgml* view, svgelement* record) {
  // A reference of 0 means no compiled program. Writing 0 back keeps a second call from freeing
  // the same data again.
  uint32_t program = Read32(record, kProgramOffset);
  if (program != 0) free_view_data(view, uint2datahandle(program));
  Write32(record, kProgramOffset, 0);
}

// Appends to the buffer; false when it does not fit.
bool Put(char* buffer, int size, int* used, const char* text, int length) {
  // Equality is refused as well because the closing zero needs a byte: with size 8 and 3 used, 4
  // more characters fit and 5 do not. On failure the buffer keeps its earlier, terminated text.
  if (length < 0 || *used + length >= size) return false;
  CopyBytes(buffer + *used, text, length);
  *used += length;
  buffer[*used] = 0;
  return true;
}

// The text of a text element with its spans written inline as tags.
int PrintTextWithSpans(svgml* view, uint32_t element, const char* text, uint32_t length, char* buffer, int size) {
  int used = 0;
  buffer[0] = 0;
  // `at` is the first character not yet written. Each span writes the plain text before it, its
  // tag and its own characters, and then moves `at` past them.
  uint32_t at = 0;
  uint32_t span = get_next_tspan_elem(view, element, 0, nullptr);
  bool fits = true;
  while (span != 0 && fits) {
    const svgelement* record = get_svgelem(view, span, nullptr);
    uint32_t start = Read16(record, 106);
    uint32_t count = Read16(record, 108);
    // A span must lie inside the text and start no earlier than the last one ended. The count is
    // compared with what is left after the start, so the sum cannot wrap. The next span is fetched
    // before this handle is deleted, since the search goes on from it.
    if (start > length || count > length - start || start < at) {
      // An emptied span (its values reset) is not written.
      uint32_t next = get_next_tspan_elem(view, element, span, nullptr);
      delete_xml_elem_handle(view, span);
      span = next;
      continue;
    }
    fits = Put(buffer, size, &used, text + at, static_cast<int>(start - at)) && Put(buffer, size, &used, "<tspan", 6);
    char piece[48];
    struct Value {
      const char* name;
      int kind;  // 0 fixed in 1/256, 1 colour
    } values[] = {{"brightness", 0}, {"fill", 1}, {"opacity", 0}, {"fill-opacity", 0}};
    for (const Value& v : values) {
      uint32_t handle = parse_standard_attribute_type(v.name, pruli_strlen(v.name));
      uint32_t offset = get_attr_offset(view, record, handle, nullptr);
      // A value the span does not have is left out, and so are the undefined and special values
      // below, so a tag lists only what was set.
      if (offset == SVGML_NO_ATTR_OFFSET || !fits) continue;
      if (v.kind == 1) {
        uint32_t colour = Read32(record, offset);
        if (colour == 0x80000000u) continue;
        // Stored red first; written as 0xRRGGBB.
        unsigned rgb = (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
        pruli_snprintf(piece, sizeof(piece), " %s='#%x'", v.name, rgb);
      } else {
        uint16_t raw = Read16(record, offset);
        if (raw == 0x8000 || raw == 0xC000) continue;
        // Fixed values count in 1/256, so a raw 128 prints as 0.50.
        pruli_snprintf(piece, sizeof(piece), " %s='%.2f'", v.name, static_cast<int16_t>(raw) / 256.0);
      }
      fits = Put(buffer, size, &used, piece, pruli_strlen(piece));
    }
    fits = fits && Put(buffer, size, &used, ">", 1) &&
           Put(buffer, size, &used, text + start, static_cast<int>(count)) && Put(buffer, size, &used, "</tspan>", 8);
    at = start + count;
    uint32_t next = get_next_tspan_elem(view, element, span, nullptr);
    delete_xml_elem_handle(view, span);
    span = next;
  }
  // When the buffer runs out the loop ends with the next span's handle still held, and it is
  // deleted here.
  if (span != 0) delete_xml_elem_handle(view, span);
  if (fits) fits = Put(buffer, size, &used, text + at, static_cast<int>(length - at));
  return fits ? 0 : kCut;
}

// The log entry of an enum value the attribute does not take.
void ReportInvalidEnum(svgml* view, const svgelement* record, uint32_t handle, int8_t value) {
  const char* value_name = get_value_name(value, "[value-unknown]");
  const char* attribute_name =
      Id(handle) == SVGML_ATTR_WIDGET ? "widget specific attribute" : get_attr_name_by_handle(handle, "[attr-unknown]");
  // While parsing, the entry names the document and the line being read. Outside it, the calling
  // API function is named if it can be found, and otherwise the element and attribute are
  // described.
  if (Parsing(view)) {
    glueWriteLogEntry(view->record->path, get_parsed_line_number(view), kPruliInvalid, "Invalid enum attribute value",
                      value_name, attribute_name);
    return;
  }
  char caller[64];
  char message[256];
  if (find_pruliapi_caller_function_name(caller, sizeof(caller)) == 0) {
    pruli_snprintf(message, sizeof(message), "%s '%s' in '%s'", "Invalid enum attribute value", value_name, caller);
  } else {
    const char* tag = xml_elem_tag_type_to_tag_name(TagType(record));
    // The name is read only for types with the identity class, as other records have no `id` to
    // show.
    const char* id = (TagType(record) & SVGML_CLASS_IDENTITY) != 0 && record->id > SVGML_NAME_NONE
                         ? get_svgml_name(view, record->id)
                         : "";
    pruli_snprintf(message, sizeof(message),
                   "Invalid enum value '%s' (0x%X) for attribute '%s' (0x%X) of tag <%s id='%s'>", value_name,
                   static_cast<unsigned>(static_cast<uint8_t>(value)), attribute_name,
                   static_cast<unsigned>(Id(handle)), tag != nullptr ? tag : "", id != nullptr ? id : "");
  }
  PRULI_LOG_ERROR(kPruliInvalid, message, nullptr);
}

bool IsViewportPlacement(uint32_t id) {
  return id == kWidth || id == kHeight || id == kX || id == kY || id == kViewportFill;
}

// Change handling of a value that changed outside parsing: change flags and
// layout, styles, images, view state, the change action and the redraw.
int HandleChange(svgml* view, uint32_t element, uint32_t complete, bool visibility) {
  uint32_t offset = 0;
  svgelement* record = get_svgelem(view, element, &offset);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t id = Id(complete);
  bool standard = id >= 1 && id <= SVGML_ATTR_COUNT;
  if (standard) {
    uint8_t events = static_cast<uint8_t>(get_attribute_change_events(id) | kChangeRedraw);
    // `count` collects reasons for a new layout. It starts at 1 when partial updates are off or a
    // layout is already due, and the two calls below can add to it.
    int count = glueIsEnabled(view->ctx, kGlueFeaturePartialUpdate) == 0 || (view->state_flags & SVGML_VIEW_LAYOUT) != 0
                    ? 1
                    : 0;
    if (set_change_flags(view, offset, record, events, &count) != 0) return SVGML_FAIL(kPruliInvalid);
    // Only a size or position change can upset sizes that were worked out from the content, so the
    // flexible sizes are reset for those two events.
    if ((events & (kChangeSize | kChangePosition)) != 0) {
      uint8_t reset = 0;
      if (reset_flexible_size(view, offset, record, &reset) != 0) return SVGML_FAIL(kPruliInvalid);
      if (reset != 0) count++;
    }
    if (count > 0) view->state_flags |= SVGML_VIEW_LAYOUT;
  }
  // A new class selects other styles, so they are applied again to the element and its subtree.
  // That sets attributes and may move the record, which is why it is looked up again next.
  if (id == kClass && reapply_xml_elem_styles(view, element) != 0) return SVGML_FAIL(kPruliInvalid);
  record = get_svgelem(view, element, &offset);
  if (id == kHref && Number(record) == kImageNumber) {
    // The image is loaded again from its new path when it is next drawn.
    Write32(record, kImageCacheSlot, 0x80000000u);
  }
  // The placement of an outermost viewport element decides the state of the whole view. During
  // loading this step is left out.
  if ((view->state_flags & SVGML_VIEW_LOADING) == 0 && !IsDefined(record->parent) &&
      is_viewport_element_type(TagType(record)) && IsViewportPlacement(id)) {
    int result = update_svgml_state(view);
    if (result != 0) return result;
  }
  // The cached text layout is dropped for attributes that have a change action, with its argument
  // telling how much; `font-size` passes 5 and `rows` passes 4.
  if (standard && has_change_actions(complete)) {
    if (reset_text_cache(view, record, offset, get_attribute_change_action_argument(complete)) != 0) {
      return SVGML_FAIL(kPruliInvalid);
    }
  }
  if (id == SVGML_ATTR_WIDGET) {
    const pruliwidgetattribute* attribute = WidgetAttributeOf(view, record, complete);
    // The widget's callback is foreign code that may change the tree, so the record is looked up
    // afresh before the redraw is marked.
    if (attribute != nullptr && attribute->changed != nullptr) attribute->changed(view, element, complete);
  }
  record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  return invalidate_svgml_element(view, record, visibility ? 1 : 0);
}

// Datatypes whose value parsing leaves the element records where they
// are (it reads the view and at most adds names).
constexpr bool KeepsRecordsInPlace(uint32_t datatype) {
  // SetOnRecordExisting may use a record pointer from before the value was parsed only for these
  // kinds. A datatype belongs here only if its parser neither adds nor resizes a record; for one
  // not listed the element is looked up again.
  switch (datatype) {
    case SVGML_DT_ENUM:
    case SVGML_DT_SHORT:
    case SVGML_DT_INT:
    case SVGML_DT_COLOR:
    case SVGML_DT_FIXED:
    case SVGML_DT_LENGTH:
    case SVGML_DT_NAME:
    case SVGML_DT_SHORTFIXED:
    case SVGML_DT_BYTE:
    case SVGML_DT_FLOAT:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

void set_special_value(void* output, const void* value, const svgml_datatype* datatype) {
  if (output == nullptr || value == nullptr || datatype == nullptr) return;
  StoreValue(output, value, datatype->size);
}

int invalidate_svgml_element(svgml* view, svgelement* element, int visibility_changed) {
  if (view == nullptr || element == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Only elements of the events class have the flags byte; for others the view alone is marked.
  if ((TagType(element) & SVGML_CLASS_EVENTS) != 0) {
    uint8_t flags = Read8(element, kSvgmlChangeFlagsOffset);
    flags |= SVGML_REDRAW_ELEMENT;
    if (visibility_changed) flags |= SVGML_REDRAW_VISIBILITY;
    Write8(element, kSvgmlChangeFlagsOffset, flags);
  }
  // The redisplay is posted once. Further changes find the flag set and rely on the frame already
  // asked for, so whoever clears the flag must draw afterwards.
  if ((view->state_flags & SVGML_VIEW_REDRAW) == 0) {
    view->state_flags |= SVGML_VIEW_REDRAW;
    gluePostRedisplay(view->ctx);
  }
  return 0;
}

int get_xml_elem_stored_path(svgml* view, uint32_t element, const uint8_t** out_bytes, uint32_t* out_size) {
  if (out_bytes == nullptr || out_size == nullptr || !IsView(view)) return SVGML_FAIL(kPruliInvalid);
  *out_bytes = nullptr;
  *out_size = 0;
  const svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || Number(record) != kPathNumber || record->own_size < kPathDataOffset) {
    return kPruliInvalid;
  }
  if (Read8(record, kPathPresentOffset) != 1) return kPruliInvalid;
  // The size given out is the capacity of the area, which may be larger than the path in it. The
  // pointer leads into the record and is no longer good once the record moves or the path is set
  // again.
  uint32_t capacity = Read16(record, kPathCapacityOffset);
  if (capacity == 0 || kPathDataOffset + capacity > record->own_size) return kPruliInvalid;
  *out_bytes = reinterpret_cast<const uint8_t*>(record) + kPathDataOffset;
  *out_size = capacity;
  return 0;
}

int set_xml_elem_stored_path(svgml* view, uint32_t element, const void* bytes, uint32_t size) {
  if (bytes == nullptr || !IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || Number(record) != kPathNumber || record->own_size < kPathDataOffset) {
    return kPruliInvalid;
  }
  const uint32_t need = kPathDataOffset + size;
  // A record never spans two blocks of the element buffer.
  if (size == 0 || need >= 32768 || ((need + 3u) & ~3u) > kSvgmlBlockSize) return kPruliInvalid;
  if (record->own_size < need) {
    if (resize_xml_elem_in_svgml_buffer(view, element, (need + 3u) & ~3u) != 0) return SVGML_FAIL(kPruliInvalid);
    // Resizing may move the record, so the old pointer must not be used from here on.
    record = get_svgelem(view, element, nullptr);
    if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  const uint32_t capacity = record->own_size - kPathDataOffset;
  uint8_t* area = reinterpret_cast<uint8_t*>(record) + kPathDataOffset;
  // The whole area is cleared first so that bytes of a longer earlier path do not follow the new
  // one.
  SetBytes(area, 0, static_cast<int>(capacity));
  CopyBytes(area, bytes, static_cast<int>(size));
  // Walked in place (aligned) before it is kept.
  GLPathData path;
  int text_size = 0;
  // Both calls read through the copied data, and the text size is asked for only to make the
  // second walk every command. If either fails, the area is emptied and the earlier path is lost.
  if (gfxPathFromData(area, size, &path) != 0 || gfxGetSvgPathSize(&path, &text_size, 0) != 0) {
    SetBytes(area, 0, static_cast<int>(capacity));
    Write8(record, kPathPresentOffset, 0);
    return kPruliInvalid;
  }
  Write16(record, kPathCapacityOffset, static_cast<uint16_t>(capacity));
  Write8(record, kPathPresentOffset, 1);
  Write16(record, kPathCountOffset, Read16(area, kPathHeaderCommandsOffset));
  return invalidate_svgml_element(view, record, 0);
}

int set_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle, const void* value, uint32_t size) {
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || !IsView(view)) return SVGML_FAIL(kPruliInvalid);
  return SetOnRecord(view, element, record, handle, value, size);
}

}  // extern "C"

namespace {

// SetOnRecord once the handle is completed; `existing` when `complete` is
// known to exist on the record (its slot is then read from the handle).
// The attributes whose values the setter only stores while parsing (no
// check or work of their own besides the sign).
// The attributes whose setting has steps of its own besides the datatype's.
constexpr bool HasOwnSteps(uint32_t id) {
  // An attribute that gains a step of its own in SetCompleted must be added here, or the short
  // ways through StoredWhileParsing and StoreDirect will skip that step while parsing.
  switch (id) {
    case kAttributeName:
    case kAttributeType:
    case kD:
    case kDataSize:
    case kExpression:
    case kFontFamily:
    case kMaxTspans:
    case kTextLength:
      return true;
    default:
      return false;
  }
}

// The datatypes whose values the setter may only store.
constexpr bool StoredAsIsKind(uint32_t datatype) {
  // Enumerations need their list check, and strings and the any type have slots whose width the
  // datatype does not tell, so these three do not take the plain store.
  return datatype != SVGML_DT_ENUM && datatype != SVGML_DT_STRING && datatype != SVGML_DT_ANY &&
         datatype < SVGML_DT_COUNT;
}

constexpr bool StoredAsIs(uint32_t id, uint32_t datatype) { return StoredAsIsKind(datatype) && !HasOwnSteps(id); }

// A set of attribute ids (a handle's low byte), and a set of datatypes (its
// five datatype bits), as bits.
struct IdSet {
  uint64_t bits[4];
  // Bits 6 and 7 of the id choose the word and the low six the bit, so id 124 is bit 60 of word 1.
  constexpr void Add(uint32_t id) { bits[id >> 6 & 3] |= uint64_t{1} << (id & 63); }
  constexpr bool Has(uint32_t id) const { return (bits[id >> 6 & 3] >> (id & 63) & 1) != 0; }
};
constexpr bool HasKind(uint32_t kinds, uint32_t datatype) { return (kinds >> (datatype & 31) & 1) != 0; }

// The ids HasOwnSteps holds for.
constexpr IdSet kOwnStepIds = [] {
  IdSet set{};
  for (uint32_t id = 0; id < 256; id++) {
    if (HasOwnSteps(id)) set.Add(id);
  }
  return set;
}();
// The ids whose values ParseAndSetExisting takes steps for before the value
// parser, or sets through set_xml_elem_attribute.
constexpr IdSet kSetApartIds = [] {
  IdSet set{};
  // `from`, `to` and `by` need their target first, the text buffer and the expression have their
  // own readers, and the media query and the attribute name are turned into another value before
  // they are stored.
  for (uint32_t id : {kBy, kTo, kFrom, kTextBuffer, kExpression, kMedia, kAttributeName}) set.Add(id);
  return set;
}();
// The datatypes ParsesToStore takes: those whose parsing keeps records in
// place, enumerations apart.
constexpr uint32_t kParsedToStoreKinds = [] {
  uint32_t kinds = 0;
  for (uint32_t datatype = 0; datatype < 32; datatype++) {
    if (datatype != SVGML_DT_ENUM && KeepsRecordsInPlace(datatype)) kinds |= 1u << datatype;
  }
  return kinds;
}();
// The datatypes DirectStoreType may take: those StoredAsIsKind holds for,
// but 0.
constexpr uint32_t kDirectKinds = [] {
  uint32_t kinds = 0;
  // Datatype 0 is left out, so a handle without a datatype does not reach the direct store.
  for (uint32_t datatype = 1; datatype < 32; datatype++) {
    if (StoredAsIsKind(datatype)) kinds |= 1u << datatype;
  }
  return kinds;
}();

// While parsing, a value of fixed size for the slot of an existing handle
// that the setter only stores: the steps of SetCompleted come to the store
// alone. True when it was taken (with its result).
bool StoredWhileParsing(svgml* view, svgelement* record, uint32_t complete, const void* value, uint32_t size,
                        int* out_result) {
  // False means not taken and nothing written; the caller then goes through SetCompleted, which
  // does the full checks and reports what is wrong.
  if (value == nullptr || !Parsing(view) || !StoredAsIs(Id(complete), Datatype(complete))) return false;
  const svgml_datatype* type = get_svgml_datatype(Datatype(complete));
  uint32_t offset = OffsetOf(complete);
  // The slot is read from the handle without a lookup, so its range is compared with the record's
  // own size before anything is written.
  if ((type->flags & SVGML_DT_VARIABLE_SIZE) != 0 || size != type->size || offset >= record->own_size ||
      offset + type->size > record->own_size) {
    return false;
  }
  uint32_t datatype = Datatype(complete);
  bool signed_kind = datatype == SVGML_DT_SHORT || datatype == SVGML_DT_SHORTFIXED || datatype == SVGML_DT_FLOAT;
  // A refused sign is a final answer and not a reason to try the longer way, so true is returned
  // with the error in the result.
  if (signed_kind && RefusesNegative(complete, value, size)) {
    *out_result = kPruliInvalid;
    return true;
  }
  set_special_value(reinterpret_cast<uint8_t*>(record) + offset, value, type);
  *out_result = 0;
  return true;
}

int SetCompleted(svgml* view, uint32_t element, svgelement* record, uint32_t handle, uint32_t complete, bool existing,
                 const void* value, uint32_t size) {
  // 2. Enum values must be listed for the attribute.
  uint32_t datatype_bits = complete != 0 ? complete : handle;
  // This comes before the test for a missing attribute and falls back to the handle as given, so a
  // wrong value is reported as such even where the element lacks the attribute.
  if (value != nullptr && size == 1 && Datatype(datatype_bits) == SVGML_DT_ENUM &&
      !is_enum_attribute_value_valid(view, element, datatype_bits, static_cast<int8_t>(Read8(value, 0)))) {
    ReportInvalidEnum(view, record, handle, static_cast<int8_t>(Read8(value, 0)));
    return kPruliInvalid;
  }
  // 3.
  if (complete == 0) return kNoAttribute;
  uint32_t datatype = Datatype(complete);
  if (datatype >= SVGML_DT_COUNT) return SVGML_FAIL(kPruliInvalid);
  const svgml_datatype* type = get_svgml_datatype(datatype);
  // 4. No value: the undefined value.
  if (value == nullptr && datatype != SVGML_DT_STRING && Id(complete) != kAttributeName) {
    if (type->undefined_value == nullptr) return SVGML_FAIL(kPruliInvalid);
    value = type->undefined_value;
    size = type->size;
  }
  // 5.
  uint32_t checked = 0;
  // A handle known to exist gives its slot without a search; another one is looked up on the
  // record. Either way the datatype found must agree with the one in the handle.
  uint32_t offset =
      existing ? ExistingAttrOffset(record, complete, &checked) : get_attr_offset(view, record, complete, &checked);
  if (offset == SVGML_NO_ATTR_OFFSET) return kNoAttribute;
  if (checked != (complete & 0x1F00)) return SVGML_FAIL(kPruliInvalid);
  // A fixed-size value must have exactly its datatype's size, since the store below copies that
  // many bytes whatever the caller passed.
  if ((type->flags & SVGML_DT_VARIABLE_SIZE) == 0 && datatype != SVGML_DT_ANY && size != type->size) {
    return SVGML_FAIL(kPruliInvalid);
  }
  if (datatype != SVGML_DT_STRING && datatype != SVGML_DT_ANY && offset + type->size > record->own_size) {
    return SVGML_FAIL(kPruliInvalid);
  }
  // 6. (only a change outside parsing uses it)
  bool visibility = !Parsing(view) && VisibilityHint(record, complete, value);
  // 7.
  uint32_t id = Id(complete);
  // The value is a name index, so the family is checked through its name. An undefined family has
  // no name to check and goes on to the store.
  if (id == kFontFamily && value != nullptr) {
    if ((TagType(record) & SVGML_CLASS_FONT) == 0) return SVGML_FAIL(kPruliInvalid);
    const char* name = get_svgml_name(view, Read16(value, 0));
    if (name != nullptr) {
      int result = svgml_check_font_family(view, name, nullptr);
      if (result != 0) return result;
    }
  }
  // Both values size the record, which happens while the document is read.
  if ((id == kMaxTspans || id == kDataSize) && !Parsing(view)) return kParseOnly;
  std::optional<MeasuredPath> path_size;
  if (Number(record) == kPathNumber && Parsing(view) && (id == kD || id == kDataSize) && value != nullptr) {
    int result = MakeRoomForPath(view, element, id, value, size, &path_size);
    if (result != 0) return result;
    // Making room may have moved the record.
    record = get_svgelem(view, element, nullptr);
  }
  // 9. Store.
  bool changed = true;
  if (id == kAttributeName) {
    uint32_t number = Number(record);
    if ((TagType(record) & SVGML_CLASS_ANIMATION) == 0 && number != 33) return SVGML_FAIL(kPruliInvalid);
    // The target can be set once. Byte 28 is 0 until then, and from there on the type of the
    // element may depend on it, so a second target is refused instead of being converted again.
    if (Read32(record, 28) != 0) return Report(kPruliInvalid, "Duplicate set for attribute", "attributeName");
    if (value == nullptr || size != 4) return SVGML_FAIL(kPruliInvalid);
    uint32_t target = Read32(value, 0);
    uint32_t target_type = Datatype(target);
    if (number == 2) {
      if (!ParsingOrLoading(view)) return kParseOnly;
      // A generic animation, number 2, becomes the type for its target's datatype. A colour target
      // gives 0x80F03, while an integer target gives 0x80F02, which it already is, so nothing is
      // converted. A result of 0 means the datatype cannot be animated.
      uint32_t variant = 0;
      for (const Variant& v : kAnimateVariants) {
        if (v.datatype == target_type) variant = v.tag_type;
      }
      if (variant == 0) return SVGML_FAIL(kPruliInvalid);
      if (variant != TagType(record)) {
        int result = ConvertAnimation(view, element, variant);
        if (result != 0) return result;
        record = get_svgelem(view, element, nullptr);
      }
    } else if (number == 4 || (number >= 42 && number <= 44)) {
      if (target_type != SVGML_DT_TRANSFORM) return SVGML_FAIL(kPruliInvalid);
    } else if (number == 3) {
      if (target_type != SVGML_DT_COLOR) return SVGML_FAIL(kPruliInvalid);
    } else if (number != 33) {
      return SVGML_FAIL(kPruliInvalid);
    }
    // The target is written after the conversion, because ConvertAnimation may have moved the
    // record and `record` was fetched again for it.
    Write32(record, 28, target);
    // Animating the placement of a viewport element moves the view.
    if (IsDefined(record->parent) && IsViewportPlacement(Id(target))) {
      const svgelement* parent = get_svgml_elem(view, record->parent, 0);
      if (parent != nullptr && is_viewport_element_type(TagType(parent))) {
        Write8(record, kTimingFlagsOffset, static_cast<uint8_t>(Read8(record, kTimingFlagsOffset) | 0x10));
      }
    }
  } else if (id == kAttributeType) {
    if (!ParsingOrLoading(view)) return kParseOnly;
    // The conversion below gives the element number 42, 43 or 44, so a second `attributeType` no
    // longer finds number 4 and is refused here.
    if (Number(record) != 4) return Report(kPruliInvalid, "Duplicate set for attribute", "attributeType");
    uint8_t kind = Read8(value, 0);
    uint32_t variant = kind == 98 ? 0x80D2B : kind == 97 ? 0x80D2A : kind == 96 ? 0x80D2C : 0;
    if (variant == 0) return kPruliInvalid;
    int result = ConvertAnimation(view, element, variant);
    if (result != 0) return result;
    record = get_svgelem(view, element, nullptr);
    // The kind is written last, since byte 87 is the first one the conversion does not carry over.
    Write8(record, 87, kind);
  } else if (id == kTextLength) {
    if (!IsTextType(Number(record))) return SVGML_FAIL(kPruliInvalid);
    uint16_t length = Read16(value, 0);
    if (length != 0x8000 && (length & 0x8000) != 0) return kPruliInvalid;
    // Outside parsing the buffer does not grow, so the length must stay below the capacity at byte
    // 166, which leaves room for the closing zero. With a capacity of 10, 9 is accepted and 10 is
    // not.
    if (!ParsingOrLoading(view) && length != 0x8000 && length >= Read16(record, 166)) return kCut;
    if (ParsingOrLoading(view) && length != 0x8000) {
      // The text buffer holds the declared length.
      if (length >= kMaxTextCapacity || length + 1 > get_text_elem_max_capacity(TagType(record))) return kPruliInvalid;
      if (resize_text_elem(view, element, length + 1) != 0) return SVGML_FAIL(kPruliInvalid);
      record = get_svgelem(view, element, nullptr);
    }
    uint16_t old = Read16(record, offset);
    // Raising the limit is stored but does not count as a change, so it asks for no redraw: from 5
    // to 8 only writes the value, from 8 to 5 goes on to HandleChange. A change to or from
    // undefined goes on as well.
    if (old != 0x8000 && length != 0x8000 && length >= old) changed = false;
    Write16(record, offset, length);
  } else if (datatype == SVGML_DT_STRING) {
    if (id == kTextBuffer) {
      if (!IsTextType(Number(record))) return kPruliNotSupported;
      int text_changed = 0;
      int result = set_text_buffer_attribute(view, element, static_cast<const char*>(value),
                                             value != nullptr ? static_cast<int>(size) : 0, record->id, &text_changed);
      if (result != 0) return result;
      // The text code reports whether the text differs, so setting the same text again causes no
      // redraw. The record may have moved and is looked up again.
      changed = text_changed != 0;
      record = get_svgelem(view, element, nullptr);
    } else {
      int result = StoreString(view, record, complete, offset, value, size, &changed);
      if (result != 0) return result;
    }
  } else if (id == kD) {
    if (Number(record) != kPathNumber) return SVGML_FAIL(kPruliInvalid);
    int result = StorePath(view, element, value, size, &changed, path_size);
    if (result != 0) return result;
    record = get_svgelem(view, element, nullptr);
  } else if (id == kMaxTspans) {
    if (value == nullptr) return 0;
    return set_max_tspans(view, element, static_cast<int16_t>(Read16(value, 0)));
  } else if (id == kExpression && !Parsing(view)) {
    if (Number(record) != kTransformNumber || value == nullptr) return SVGML_FAIL(kPruliInvalid);
    uint8_t* place = reinterpret_cast<uint8_t*>(record) + offset;
    changed = pruli_memcmp(place, value, kExpressionSize) != 0;
    if (changed) {
      CopyBytes(place, value, kExpressionSize);
      // The compiled program was made from the old expression, so it is freed together with it. An
      // equal value keeps its program.
      FreeProgram(view, record);
    }
  } else {
    // The sign is checked before the store, so a refused value leaves the slot untouched.
    if (RefusesNegative(complete, value, size)) return kPruliInvalid;
    uint8_t* place = reinterpret_cast<uint8_t*>(record) + offset;
    if (Parsing(view)) {
      // While parsing nothing follows a change: the value is only stored.
      set_special_value(place, value, type);
      return 0;
    }
    uint32_t width = type->size;
    // Comparing the bytes first keeps an equal value from marking the view for a redraw. This is
    // done only outside parsing, where a change has consequences.
    changed = pruli_memcmp(place, value, static_cast<int>(width)) != 0;
    if (changed) set_special_value(place, value, type);
  }
  // 8. Bindings follow `data-binding` and `display`.
  if (!Parsing(view) && changed && (id == kDataBinding || id == kDisplay)) {
    // The bindings of the view are emptied and marked to be built again; both attributes decide
    // which elements take part.
    SetBytes(&view->record->bindings, 0, sizeof(view->record->bindings));
    view->record->bindings_rebuild = 1;
  }
  // 10.
  if (Parsing(view) || !changed) return 0;
  return HandleChange(view, element, complete, visibility);
}

// While parsing, an enumeration value for the slot of an existing handle
// of an attribute without steps of its own: SetCompleted's steps for it,
// which check the value against the attribute's list and store it. False
// leaves the value to SetCompleted (which checks the value again and
// reports what is wrong with the slot).
bool EnumStoredWhileParsing(svgml* view, uint32_t element, svgelement* record, uint32_t complete, const void* value,
                            uint32_t size, int* out_result) {
  uint32_t id = Id(complete);
  // Widget enumerations and attributes with own steps are left to SetCompleted, so for the rest
  // the list check and the store are the whole work.
  if (value == nullptr || size != 1 || !Parsing(view) || Datatype(complete) != SVGML_DT_ENUM ||
      id == SVGML_ATTR_WIDGET || id == kTextBuffer || HasOwnSteps(id)) {
    return false;
  }
  auto enumerated = static_cast<int8_t>(Read8(value, 0));
  if (!is_enum_attribute_value_valid(view, element, complete, enumerated)) {
    ReportInvalidEnum(view, record, complete, enumerated);
    *out_result = kPruliInvalid;
    return true;
  }
  const svgml_datatype* type = get_svgml_datatype(SVGML_DT_ENUM);
  uint32_t checked = 0;
  uint32_t offset = ExistingAttrOffset(record, complete, &checked);
  if (offset == SVGML_NO_ATTR_OFFSET || checked != (complete & 0x1F00) || size != type->size ||
      offset + type->size > record->own_size) {
    return false;
  }
  // Nothing else follows, because while parsing no change flags or redraw are kept up.
  StoreValue(reinterpret_cast<uint8_t*>(record) + offset, value, type->size);
  *out_result = 0;
  return true;
}

}  // namespace

int svgml_detail::SetOnRecord(svgml* view, uint32_t element, svgelement* record, uint32_t handle, const void* value,
                              uint32_t size) {
  // The handle is completed first; 0 is passed on when the element lacks the attribute, and
  // SetCompleted turns that into its result. The lookup of the slot is not skipped on this way.
  return SetCompleted(view, element, record, handle, create_attribute_handle(view, record, handle), false, value, size);
}

int svgml_detail::SetOnRecordExisting(svgml* view, uint32_t element, svgelement* record, uint32_t complete,
                                      const void* value, uint32_t size) {
  int result = 0;
  // StoredWhileParsing takes no enumeration, EnumStoredWhileParsing nothing else.
  if (Datatype(complete) == SVGML_DT_ENUM) {
    if (EnumStoredWhileParsing(view, element, record, complete, value, size, &result)) return result;
  } else if (StoredWhileParsing(view, record, complete, value, size, &result)) {
    return result;
  }
  return SetCompleted(view, element, record, complete, complete, true, value, size);
}

extern "C" {

int set_xml_elem_attribute_to_undefined(svgml* view, uint32_t element, uint32_t handle) {
  return set_xml_elem_attribute(view, element, handle, nullptr, 0);
}

int parse_and_set_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle, const char* text, int length) {
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr || text == nullptr || length < 0) return SVGML_FAIL(kPruliInvalid);
  return ParseAndSetOnRecord(view, element, record, handle, text, length);
}

}  // extern "C"

int svgml_detail::ParseAndSetOnRecord(svgml* view, uint32_t element, svgelement* record, uint32_t handle,
                                      const char* text, int length) {
  // Completing the handle also tests that the element has the attribute, so ParseAndSetExisting
  // can rely on it.
  uint32_t complete = create_attribute_handle(view, record, handle);
  if (complete == 0) return Report(kPruliInvalid, "Unknown attribute", get_attr_name_by_handle(handle, nullptr));
  return ParseAndSetExisting(view, element, record, complete, text, length);
}

bool svgml_detail::ParsesToStore(uint32_t complete) {
  // The steps ParseAndSetExisting takes before the value parser, and the
  // kinds it sets through set_xml_elem_attribute, are all passed over.
  return HasKind(kParsedToStoreKinds, Datatype(complete)) && !kSetApartIds.Has(Id(complete));
}

const svgml_datatype* svgml_detail::DirectStoreType(uint32_t complete) {
  uint32_t number = Datatype(complete);
  uint32_t id = Id(complete);
  // `repeatCount` as a short is kept off the direct store, so ParseAndStore sends it through
  // ParseAttributeValueOnRecord instead of the datatype's bare parser.
  if (!HasKind(kDirectKinds, number) || kOwnStepIds.Has(id) || (id == kRepeatCount && number == SVGML_DT_SHORT)) {
    return nullptr;
  }
  const svgml_datatype* type = get_svgml_datatype(number);
  // StoreParsed reads into 64 bytes on its stack, so a larger type cannot go this way; a transform
  // takes exactly 64.
  if ((type->flags & SVGML_DT_VARIABLE_SIZE) != 0 || type->size > 64) return nullptr;
  return type;
}

const svgml_datatype* svgml_detail::DirectParseType(uint32_t complete) {
  if (complete == 0) return nullptr;
  // A null answer means the text has to go through ParseAndSetExisting. Transforms are let in by
  // name because they are not among the kinds that ParsesToStore accepts.
  if (ParsesToStore(complete) || Datatype(complete) == SVGML_DT_TRANSFORM) return DirectStoreType(complete);
  return nullptr;
}

namespace {

// Whether the parse call holds a density the length reader takes (its
// plain lengths then go to their slots at once).
inline bool HoldsLengthDensity(const svgml* view) {
  const auto* parser = static_cast<const svgml_parser*>(view->record->parser);
  return parser != nullptr && parser->density_held != 0 && parser->density <= 128.0f;
}

// StoreDirect's steps for a value the plain length and color readers do
// not take: a plain transform read to its slot, else the datatype's
// parser, the sign check and the store.
__attribute__((noinline)) int StoreParsed(svgml* view, uint32_t element, svgelement* record, uint32_t complete,
                                          const svgml_datatype* type, const char* text, int length) {
  uint32_t number = Datatype(complete);
  uint8_t* slot = reinterpret_cast<uint8_t*>(record) + OffsetOf(complete);
  // A plain transform (which starts and ends with no space) to its slot at
  // once, as the transform reader reads it.
  if (number == SVGML_DT_TRANSFORM && ReadPlainTransform(view, text, length, slot)) return 0;
  uint8_t value[64];
  const void* parsed = value;
  // The two common keywords are recognised by length and first letter before the comparison, and
  // they stand for the type's ready values. A type without such a value leaves the word to its
  // parser, which may refuse it.
  if (length == 7 && text[0] == 'i' && type->inherit_value != nullptr && pruli_memcmp(text, "inherit", 7) == 0) {
    parsed = type->inherit_value;
  } else if (length == 4 && text[0] == 'n' && type->none_value != nullptr && pruli_memcmp(text, "none", 4) == 0) {
    parsed = type->none_value;
  } else {
    int result = type->parse(view, element, complete, text, length, value, sizeof(value), nullptr);
    if (result != 0) return result;
  }
  if ((number == SVGML_DT_SHORT || number == SVGML_DT_SHORTFIXED || number == SVGML_DT_FLOAT) &&
      RefusesNegative(complete, parsed, type->size)) {
    return kPruliInvalid;
  }
  StoreValue(slot, parsed, type->size);
  return 0;
}

// StoreDirect's steps for a length whose digits a '.' follows, while the
// parse call holds a density the length reader takes: to its slot at once
// when ReadSignedDecimalLength takes it, else to StoreParsed.
__attribute__((noinline)) int StoreFractionLength(svgml* view, uint32_t element, svgelement* record, uint32_t complete,
                                                  const svgml_datatype* type, const char* text, int length) {
  if (ReadSignedDecimalLength(text, length, reinterpret_cast<uint8_t*>(record) + OffsetOf(complete))) return 0;
  return StoreParsed(view, element, record, complete, type, text, length);
}

}  // namespace

int svgml_detail::StoreDirect(svgml* view, uint32_t element, svgelement* record, uint32_t complete,
                              const svgml_datatype* type, const char* text, int length) {
  uint32_t offset = OffsetOf(complete);
  // ParseAndStore tests the same conditions before it calls this function, so a value that fails
  // them takes its general way there and the two do not call each other without end.
  if (!Parsing(view) || text == nullptr || length < 0 || offset >= record->own_size ||
      offset + type->size > record->own_size) {
    return ParseAndStore(view, element, record, complete, text, length);
  }
  // A value of fixed size that is only stored: the value parser's result
  // goes straight to its slot, by the setter's steps for it.
  if (type->parse == nullptr) return kPruliInvalid;
  uint32_t number = Datatype(complete);
  uint8_t* slot = reinterpret_cast<uint8_t*>(record) + offset;
  if (number == SVGML_DT_COLOR) {
    if (ReadHexColor(text, length, slot)) return 0;
  } else if (number == SVGML_DT_LENGTH && HoldsLengthDensity(view)) {
    // Whole numbers are read straight into the slot. Digits followed by a '.' go on to the decimal
    // reader, and other forms, such as a keyword, reach the parser in StoreParsed.
    PlainLengthRead read = ReadSignedWholeLength(text, length, slot);
    if (read == kLengthWritten) return 0;
    if (read == kLengthFraction) return StoreFractionLength(view, element, record, complete, type, text, length);
  }
  return StoreParsed(view, element, record, complete, type, text, length);
}

int svgml_detail::ParseAndStore(svgml* view, uint32_t element, svgelement* record, uint32_t complete, const char* text,
                                int length) {
  uint8_t value[64];
  const svgml_datatype* direct = DirectStoreType(complete);
  uint32_t offset = OffsetOf(complete);
  // The direct way is open only while parsing and when the slot lies inside the record; otherwise
  // the value is parsed into the local buffer and set with the full checks.
  if (direct != nullptr && Parsing(view) && text != nullptr && length >= 0 && offset < record->own_size &&
      offset + direct->size <= record->own_size) {
    return StoreDirect(view, element, record, complete, direct, text, length);
  }
  int result = ParseAttributeValueOnRecord(view, element, record, complete, value, sizeof(value), text, length);
  if (result != 0) return result;
  // SetOnRecordExisting's steps.
  uint32_t size = get_svgml_datatype(Datatype(complete))->size;
  int stored = 0;
  // After parsing, the short store is tried first. SetCompleted is then told that the handle
  // exists, so `complete` must come from this record.
  if (StoredWhileParsing(view, record, complete, value, size, &stored)) return stored;
  return SetCompleted(view, element, record, complete, complete, true, value, size);
}

int svgml_detail::ParseAndSetExisting(svgml* view, uint32_t element, svgelement* record, uint32_t complete,
                                      const char* text, int length) {
  uint32_t id = Id(complete);
  uint32_t datatype = Datatype(complete);
  if (id == kBy || id == kTo || id == kFrom) {
    // The values follow the datatype of the animated attribute, which the
    // element's type carries once `attributeName` is set.
    if ((TagType(record) & SVGML_CLASS_TIMING) != 0 && Read32(record, 28) == 0) {
      uint32_t number = Number(record);
      if (number != 4 && (number < 42 || number > 44)) {
        return Report(kPruliInvalid, "Undefined attribute", "attributeName");
      }
      // Transform animations animate the parent's `transform`.
      uint32_t target = 0;
      if (IsDefined(record->parent)) {
        uint32_t parent = get_xml_elem_handle(view, record->parent);
        if (parent != 0) {
          target = create_xml_elem_attribute_handle_from_string(view, parent, "transform", 9);
          delete_xml_elem_handle(view, parent);
        }
      }
      if (target == 0) return Report(kPruliInvalid, "Cannot animate attribute", "transform");
      // Looking up the parent goes through handles, so the record is fetched again before the
      // target is written to it.
      record = get_svgelem(view, element, nullptr);
      Write32(record, 28, target);
    }
    if (datatype == SVGML_DT_ANY) return Report(kPruliInvalid, "Cannot animate attribute", "transform");
  } else if (datatype == SVGML_DT_STRING || datatype == SVGML_DT_BLOB) {
    // Texts too go through the setter, which marks a changed text for
    // redrawing and change tracking.
    int result = set_xml_elem_attribute(view, element, complete, text, static_cast<uint32_t>(length));
    // A text too long for its buffer is an error unless the overflow setting at byte 177 accepts
    // it, in which case the caller sees success. The record is looked up again because setting the
    // text may have moved it.
    if (result == kCut && (TagType(record) & SVGML_CLASS_TEXT) != 0) {
      uint8_t overflow = Read8(get_svgelem(view, element, nullptr), 177);
      if (overflow == 81 || overflow == 82) return 0;  // "ignore", "warning"
    }
    return result;
  } else if (id == kExpression && !Parsing(view)) {
    return parse_expression_value_by_user(view, record, text, length, get_xml_elem_offset(view, element));
  }
  if (id == kMedia) {
    // The value of the media query, kept as its keyword.
    uint8_t media = static_cast<uint8_t>(evaluate_media_string(view, 0, text, length));
    // The query is evaluated once, here, and only its outcome is stored; the text is not kept.
    return set_xml_elem_attribute(view, element, complete, &media, 1);
  }
  if (id == kAttributeName) return ParseAndSetAttributeName(view, element, complete, text, length);
  if (id == SVGML_ATTR_WIDGET && datatype == SVGML_DT_ENUM) {
    // A widget's enumeration names its own values.
    const pruliwidgetattribute* attribute = WidgetAttributeOf(view, record, complete);
    uint32_t entries = attribute != nullptr && attribute->enumeration != nullptr
                           ? attribute->enumeration_size / sizeof(pruliwidgetenum)
                           : 0;
    for (uint32_t i = 0; i < entries; i++) {
      const char* name = attribute->enumeration[i].name;
      // The length is compared as well as the characters, because `text` need not end at `length`.
      // If no name matches, the text goes on to the general parser below.
      if (name == nullptr || pruli_strlen(name) != length || pruli_memcmp(name, text, length) != 0) continue;
      uint8_t byte = static_cast<uint8_t>(attribute->enumeration[i].value);
      return set_xml_elem_attribute(view, element, complete, &byte, 1);
    }
  }
  uint8_t value[64];
  int result = ParseAttributeValueOnRecord(view, element, record, complete, value, sizeof(value), text, length);
  if (result != 0) return result;
  uint32_t size = id == kAttributeName ? 4 : get_datatype_size(complete);
  // Parsing these kinds of value adds no element and moves no record.
  if (id != kAttributeName && KeepsRecordsInPlace(datatype)) {
    return SetOnRecordExisting(view, element, record, complete, value, size);
  }
  return set_xml_elem_attribute(view, element, complete, value, size);
}

extern "C" {

int get_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle, void** out_value, uint32_t* out_size,
                           uint32_t* out_datatype) {
  if (out_value == nullptr || out_size == nullptr) return SVGML_FAIL(kPruliInvalid);
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t datatype = 0;
  // The value is handed out where it lies and not copied, so the pointer is good only until the
  // record moves or changes.
  uint32_t offset = get_attr_offset(view, record, handle, &datatype);
  if (offset == SVGML_NO_ATTR_OFFSET) return kNoAttribute;
  uint32_t number = datatype >> 8;
  if (number >= SVGML_DT_COUNT) return SVGML_FAIL(kPruliInvalid);
  uint8_t* place = reinterpret_cast<uint8_t*>(record) + offset;
  uint32_t id = Id(handle);
  uint32_t size = get_svgml_datatype(number)->size;
  if (id == kTextBuffer) {
    if (!IsTextType(Number(record))) return kNoAttribute;
    if ((TagType(record) & SVGML_CLASS_SPAN) == 0) return SVGML_FAIL(kPruliInvalid);
    // For a text the value is a stretch of the buffer: the start is kept at byte 106 and the count
    // at 108. A start of 4 and a count of 3 give the characters 4 to 6.
    place += Read16(record, 106);
    size = Read16(record, 108);
  } else if (id == kAttributeName) {
    size = 4;
  } else if (number == SVGML_DT_STRING && id == kHref) {
    size = 0;
    while (size < 128 && place[size] != 0) size++;
  } else if (number == SVGML_DT_STRING && id == SVGML_ATTR_WIDGET) {
    const pruliwidgetattribute* attribute = WidgetAttributeOf(view, record, handle);
    if (attribute == nullptr) return kNoAttribute;
    uint32_t capacity = static_cast<uint32_t>(attribute->size);
    size = 0;
    // The marker starts with a zero byte and would otherwise look like an empty text. A size of 2
    // lets print_attribute_value_to_string recognise it.
    if (capacity >= 2 && place[0] == 0 && place[1] == 1) {
      size = 2;  // the undefined marker
    } else {
      while (size < capacity && place[size] != 0) size++;
    }
  } else if (number == SVGML_DT_BLOB) {
    // The blob is given out with its eight header bytes, and the number at byte 6 of them is the
    // capacity and not the length in use: a capacity of 64 gives 72.
    size = Read16(place, 6) + 8u;
  } else if ((get_svgml_datatype(number)->flags & SVGML_DT_VARIABLE_SIZE) != 0 || number == SVGML_DT_ANY) {
    return kPruliNotSupported;
  }
  // The size may come from fields in the record, so the range is checked before the pointer is
  // handed out.
  if (offset + size > record->own_size) return SVGML_FAIL(kPruliInvalid);
  *out_value = place;
  *out_size = size;
  if (out_datatype != nullptr) *out_datatype = datatype;
  return 0;
}

int print_attribute_value_to_string(svgml* view, uint32_t element, uint32_t handle, const void* value,
                                    uint32_t value_size, char* buffer, int size) {
  if (value == nullptr || buffer == nullptr || size <= 0) return SVGML_FAIL(kPruliInvalid);
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t complete = create_attribute_handle(view, record, handle);
  if (complete == 0) return kNoAttribute;
  const char* text = nullptr;
  // Byte 168 exists with this meaning on text types only, so for other elements it is not read.
  // With no room for spans the text prints as a plain string.
  int16_t spans = IsTextType(Number(record)) ? static_cast<int16_t>(Read16(record, kMaxTspansOffset)) : 0;
  if (Id(complete) == kTextBuffer && spans > 0) {
    return PrintTextWithSpans(view, element, static_cast<const char*>(value), value_size, buffer, size);
  }
  if (Id(complete) == SVGML_ATTR_WIDGET && Datatype(complete) == SVGML_DT_ENUM) {
    const pruliwidgetattribute* attribute = WidgetAttributeOf(view, record, complete);
    if (attribute == nullptr || value_size < 1) return SVGML_FAIL(kPruliInvalid);
    int8_t stored = static_cast<int8_t>(Read8(value, 0));
    // -128 is the byte 0x80, the undefined enumeration value, which a widget's own list need not
    // name.
    if (stored == -128) {
      text = "undefined";
    } else {
      uint32_t entries = attribute->enumeration != nullptr ? attribute->enumeration_size / sizeof(pruliwidgetenum) : 0;
      for (uint32_t i = 0; i < entries && text == nullptr; i++) {
        if (static_cast<int8_t>(attribute->enumeration[i].value) == stored) text = attribute->enumeration[i].name;
      }
      if (text == nullptr) return kPruliInvalid;
    }
  } else if (Id(complete) == kAttributeName) {
    if (value_size != 4) return SVGML_FAIL(kPruliInvalid);
    uint32_t target = Read32(value, 0);
    // The target is stored as a handle, so its name is printed and not the number.
    text = target == 0 ? "undefined" : get_attr_name_by_handle(target, "undefined");
  } else if (Datatype(complete) == SVGML_DT_STRING) {
    // Strings print as they are stored; the undefined marker prints as "undefined".
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (value_size >= 2 && bytes[0] == 0 && bytes[1] == 1) {
      text = "undefined";
    } else {
      // The stored bytes have no closing zero within `value_size`, so one more byte is needed: a
      // buffer of 10 takes 9 characters. Nothing is written when it is too small.
      if (value_size >= static_cast<uint32_t>(size)) return kCut;
      CopyBytes(buffer, value, static_cast<int>(value_size));
      buffer[value_size] = 0;
      return 0;
    }
  }
  if (text != nullptr) {
    if (static_cast<int>(pruli_strlen(text)) >= size) return kCut;
    CopyBytes(buffer, text, static_cast<int>(pruli_strlen(text)) + 1);
    return 0;
  }
  return print_attribute_value(view, get_svgml_datatype(Datatype(complete)), complete, value,
                               static_cast<int>(value_size), buffer, size);
}

int get_xml_elem_attribute_as_string(svgml* view, uint32_t element, uint32_t handle, char* buffer, int size) {
  void* value = nullptr;
  uint32_t value_size = 0;
  int result = get_xml_elem_attribute(view, element, handle, &value, &value_size, nullptr);
  if (result != 0) return result;
  return print_attribute_value_to_string(view, element, handle, value, value_size, buffer, size);
}

int is_xml_elem_attribute_undefined(svgml* view, uint32_t element, uint32_t handle) {
  // Failures count as undefined, so 1 may also mean that the element or the attribute does not
  // exist.
  if (handle == 0) return SVGML_FAIL(kPruliInvalid), 1;
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return 1;
  uint32_t complete = create_attribute_handle(view, record, handle);
  if (complete == 0) return 1;
  uint32_t datatype = 0;
  uint32_t offset = get_attr_offset(view, record, complete, &datatype);
  if (offset == SVGML_NO_ATTR_OFFSET) return 1;
  const uint8_t* place = reinterpret_cast<const uint8_t*>(record) + offset;
  // A target handle is undefined when it is 0; it is not compared with a value of its datatype.
  if (Id(complete) == kAttributeName) return Read32(place, 0) == 0 ? 1 : 0;
  const svgml_datatype* type = get_svgml_datatype(datatype >> 8);
  if (type == nullptr || type->undefined_value == nullptr) return 1;
  return is_special_value(place, type->undefined_value, type) ? 1 : 0;
}

int find_styled_attribute_bit_storage(svgml* view, uint32_t element, uint32_t handle, uint8_t** out_byte,
                                      uint8_t* out_mask) {
  if (out_byte == nullptr || out_mask == nullptr) return SVGML_FAIL(kPruliInvalid);
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t complete = create_attribute_handle(view, record, handle);
  if (complete == 0) return SVGML_FAIL(kPruliInvalid);
  if (Id(complete) == SVGML_ATTR_WIDGET) {
    // A level's marks end its part of the widget data.
    uint8_t mask = 0;
    uint32_t offset = WidgetMarkOffset(view, record, complete, &mask);
    if (offset == 0) return SVGML_FAIL(kPruliInvalid);
    *out_byte = reinterpret_cast<uint8_t*>(record) + offset;
    *out_mask = mask;
    return 0;
  }
  // The index of the handle picks the bit: eight attributes share a byte, so index 24, `x` on a
  // rect, is bit 0 of the fourth mark byte, with the mask 1.
  uint32_t index = complete >> 25 & 0x3F;
  const uint16_t* marks = get_svgelem_styled_mark_bytes(TagType(record));
  // A mark offset of 0 ends the list, since the start of a record is its header. The list has room
  // for 8 bytes and therefore for 64 indices.
  if (marks == nullptr || index / 8 >= 8 || marks[index / 8] == 0) return SVGML_FAIL(kPruliInvalid);
  if (marks[index / 8] >= record->own_size) return SVGML_FAIL(kPruliInvalid);
  *out_byte = reinterpret_cast<uint8_t*>(record) + marks[index / 8];
  *out_mask = static_cast<uint8_t>(1u << (index % 8));
  return 0;
}

int mark_xml_elem_attribute_as_styled(svgml* view, uint32_t element, uint32_t handle) {
  uint8_t* byte = nullptr;
  uint8_t mask = 0;
  int result = find_styled_attribute_bit_storage(view, element, handle, &byte, &mask);
  if (result != 0) return result;
  *byte |= mask;
  return 0;
}

int is_xml_elem_attribute_styled(svgml* view, uint32_t element, uint32_t handle, int* out_styled) {
  if (out_styled == nullptr) return SVGML_FAIL(kPruliInvalid);
  *out_styled = 0;
  uint8_t* byte = nullptr;
  uint8_t mask = 0;
  int result = find_styled_attribute_bit_storage(view, element, handle, &byte, &mask);
  if (result != 0) return result;
  *out_styled = (*byte & mask) != 0 ? 1 : 0;
  return 0;
}

}  // extern "C"

extern "C" {

int clear_xml_elem_styled_attributes(svgml* view, uint32_t element) {
  svgelement* record = get_svgelem(view, element, nullptr);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  uint32_t type = TagType(record);
  // Elements without the identity class take no styles, and a style's own values are what it gives
  // to others, so there is nothing to clear on either.
  if ((type & SVGML_CLASS_IDENTITY) == 0 || type == SVGML_TYPE_STYLE) return 0;
  const uint16_t* marks = get_svgelem_styled_mark_bytes(type);
  uint32_t handles[kMaxHandles];
  int count = 0;
  if (marks == nullptr || get_xml_elem_attribute_handles(view, element, handles, kMaxHandles, &count, 0) != 0) {
    return SVGML_FAIL(kPruliInvalid);
  }
  for (int byte = 0; byte < 8 && marks[byte] != 0; byte++) {
    for (int bit = 0; bit < 8; bit++) {
      // Setting an attribute to undefined can run change handling, which may move the record, so
      // it is looked up for each bit and its size is checked again.
      record = get_svgelem(view, element, nullptr);
      if (record == nullptr || marks[byte] >= record->own_size) return SVGML_FAIL(kPruliInvalid);
      if ((Read8(record, marks[byte]) & (1u << bit)) == 0) continue;
      uint32_t index = static_cast<uint32_t>(byte * 8 + bit);
      for (int i = 0; i < count; i++) {
        // Widget attributes are passed over because their index counts within a level and their
        // marks lie in the widget data; the same index here would name another attribute.
        if ((handles[i] >> 25 & 0x3F) != index || Id(handles[i]) == SVGML_ATTR_WIDGET) continue;
        int result = set_xml_elem_attribute_to_undefined(view, element, handles[i]);
        // An attribute that is no longer on the element has nothing to reset and does not stop the
        // others.
        if (result != 0 && result != kNoAttribute) return result;
      }
    }
  }
  // Then the marked widget attributes of every level.
  uint32_t number = type & 0x3F;
  if (number == (SVGML_TYPE_WIDGET & 0x3F) || number == (SVGML_TYPE_SYMBOL & 0x3F)) {
    int all = 0;
    int listed = get_xml_elem_attribute_handles(view, element, handles, kMaxHandles, &all, 1);
    if (listed != 0 && listed != 7) return SVGML_FAIL(kPruliInvalid);
    // The second listing repeats the standard attributes in front, so the first `count` entries,
    // dealt with above, are skipped.
    for (int i = count; i < all; i++) {
      int styled = 0;
      if (Id(handles[i]) != SVGML_ATTR_WIDGET ||
          is_xml_elem_attribute_styled(view, element, handles[i], &styled) != 0 || styled == 0) {
        continue;
      }
      int result = set_xml_elem_attribute_to_undefined(view, element, handles[i]);
      if (result != 0 && result != kNoAttribute) return result;
    }
  }
  // The marks stay set: the next styling sets the same attributes again.
  return 0;
}

int reapply_xml_elem_styles(svgml* view, uint32_t element) {
  uint32_t start = 0;
  svgelement* record = get_svgelem(view, element, &start);
  if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  // The subtree is walked by offsets: it starts at the element itself, and each record is followed
  // by the next one after its own size. With a record of 160 bytes at 400, the next is at 560.
  for (uint32_t at = start; at < start + record->subtree_size;) {
    uint32_t handle = get_xml_elem_handle(view, at);
    if (handle == 0) return SVGML_FAIL(kPruliInvalid);
    // Values from the earlier styles are cleared before the matching ones are applied, so an
    // attribute that no style sets any longer does not keep its old value.
    int result = clear_xml_elem_styled_attributes(view, handle);
    if (result == 0) result = apply_matching_styles(view, handle);
    const svgelement* current = get_svgml_elem(view, at, 0);
    delete_xml_elem_handle(view, handle);
    if (result != 0) return result;
    if (current == nullptr || current->own_size == 0) return SVGML_FAIL(kPruliInvalid);
    // The size is read after styling, and a size of 0 is refused above because the walk would
    // never move on. The root is looked up again as well, so the loop ends by its present subtree
    // size.
    at += current->own_size;
    record = get_svgelem(view, element, nullptr);
    if (record == nullptr) return SVGML_FAIL(kPruliInvalid);
  }
  return 0;
}

}  // extern "C"

extern "C" {

int parse_expression_value_by_user(svgml* view, svgelement* record, const char* text, int length, uint32_t offset) {
  if (!IsView(view) || record == nullptr || Number(record) != kTransformNumber) return SVGML_FAIL(kPruliInvalid);
  // The expression state starts over and the previous program goes.
  Write8(record, kTimingStateOffset, 1);
  const svgml_datatype* type = get_svgml_datatype(SVGML_DT_EXPRESSION);
  // The old expression is removed before the new text is read, so a text that fails to compile
  // leaves the element without an expression.
  CopyBytes(reinterpret_cast<uint8_t*>(record) + kExpressionOffset, type->undefined_value, kExpressionSize);
  SetBytes(reinterpret_cast<uint8_t*>(record) + 104, 0, 22);
  FreeProgram(view, record);
  // An empty text is a valid way to remove the expression and ends here with success.
  if (text == nullptr || length <= 0) return 0;
  // Formulas left from an unfinished read would share the new one's block.
  tvs_discard_tvx(view);
  uint16_t main = 0x8000, activation = 0x8000, mode = 0;
  uint32_t interval = 0;
  int result = tvs_parse_compile_tvx(view, text, length, &main, &activation, &mode, &interval, nullptr);
  // What was compiled before the error is discarded, so it cannot end up in the program of a later
  // expression.
  if (result != 0) {
    tvs_discard_tvx(view);
    return result;
  }
  // 0x8000 is the value `main` starts with, so finding it unchanged means the text gave no main
  // formula.
  if (main == 0x8000) return SVGML_FAIL(kPruliInvalid);
  uint32_t handle = 0;
  if (tvs_finish_tvx(view, &handle) != 0 || handle == 0) return SVGML_FAIL(kPruliInvalid);
  // The ten bytes of the expression are the interval in four, then the main formula, the
  // activation formula and the mode in two each; SetCompleted compares and copies them as one
  // value of kExpressionSize.
  Write32(record, kExpressionOffset, interval);
  Write16(record, kExpressionOffset + 4, main);
  Write16(record, kExpressionOffset + 6, activation);
  Write16(record, kExpressionOffset + 8, mode);
  Write32(record, kProgramOffset, handle);
  // The new value shows at once, and its trove names are listened to.
  animate_one_svgml(view, 0, glueGetTime(view->ctx), offset, offset + record->own_size);
  return activate_svgml_expressions(view);
}

}  // extern "C"
