// Natives of views, elements, attributes, widgets, events, the trove and
// timed cache content: each converts its Java arguments, calls one function
// of the public API (its thread-safe form in API mode 2 where there is one)
// and reports a failure as an exception.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "jni/jni_bridge.h"
#include "jni/jni_views.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "pruliapi/tsapi.h"
#include "svgml/svgml_print.h"
#include "trove/trove.h"
#include "widget/widget_complication.h"

namespace ostel_jni {
namespace {

constexpr char kInvalidArgument[] = "Invalid argument";
constexpr char kStringNull[] = "String parameter must not be null";
// The largest pair count that SetData takes for the key/value kind, inclusive.
constexpr int kMaxKeyValuePairs = 32;
// An exclusive limit: SetCustomEvents takes at most 31 events.
constexpr int kMaxCustomEvents = 32;
// First and last event ID that SetCustomEvents accepts, both inclusive.
constexpr int32_t kFirstCustomEvent = 224;
constexpr int32_t kLastCustomEvent = 255;

// Java holds a view as the pointer's value in a long. The step through uintptr_t makes the change
// of width explicit where pointers have 32 bits.
svgml* ViewOf(jlong view) { return reinterpret_cast<svgml*>(static_cast<uintptr_t>(view)); }
// Keeps the low 32 bits of the Java long, which undoes Handle().
uint32_t ElementOf(jlong element) { return static_cast<uint32_t>(element); }
// Widens without sign extension, so handle 0x80000001 reaches Java as 2147483649 and not as a
// negative number. ElementOf turns that long back into the same handle, and 0 stays 0, the value
// the natives below treat as "no element".
jlong Handle(uint32_t handle) { return static_cast<jlong>(static_cast<uint64_t>(handle)); }
jlong ViewHandle(svgml* view) { return static_cast<jlong>(reinterpret_cast<uintptr_t>(view)); }
// Selects the `ts` form of an API call. Natives that have just one form call it in either mode, so
// a new native with two forms has to ask here itself.
bool Ts() { return Globals().api_mode == 2; }

// Returns what fatal_error returns, which lets a native report and leave in one statement; `return
// Report(...), 0` is used where the result must be 0 instead. The file and line passed on are
// those of this helper, so the message and the item are what tell one failure from another.
int Report(int code, const char* message, const char* item = nullptr) {
  return fatal_error(__FILE__, __LINE__, message, item, nullptr, code);
}

// The characters of a Java string that may be null (no exception for null).
class Chars {
 public:
  // A null string is skipped because GetStringUTFChars must not be given one; get() then stays
  // null. A non-null string can also end with null characters, when the VM can't provide them.
  Chars(JNIEnv* env, jstring s) : env_(env), string_(s) {
    if (s != nullptr) chars_ = env->GetStringUTFChars(s, nullptr);
  }
  // Releasing in the destructor covers the early returns of the natives. A pointer from get() must
  // therefore not be used after the Chars object has gone out of scope.
  ~Chars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
  }
  // Copies are ruled out, since two holders would release the same characters twice.
  Chars(const Chars&) = delete;
  Chars& operator=(const Chars&) = delete;
  const char* get() const { return chars_; }
  // Separates a missing argument from one whose characters could not be read, as get() is null for
  // both. The natives use it to choose the message or to throw a NullPointerException.
  bool null() const { return string_ == nullptr; }
  // Given but unreadable.
  bool failed() const { return string_ != nullptr && chars_ == nullptr; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_ = nullptr;
};

// The strings of a Java string array, read and released together.
class StringArray {
 public:
  // A null array reads as an empty one. For other arrays the two vectors grow in step, one slot
  // for each element, so an index means the same element in both, and a null element keeps its
  // slot.
  StringArray(JNIEnv* env, jobjectArray array) : env_(env) {
    if (array == nullptr) return;
    jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; i++) {
      // The local reference is kept until the destructor, because the same jstring is needed to
      // release the characters.
      jstring s = static_cast<jstring>(env->GetObjectArrayElement(array, i));
      strings_.push_back(s);
      chars_.push_back(s != nullptr ? env->GetStringUTFChars(s, nullptr) : nullptr);
    }
  }
  // The characters go first and the reference after them, since the release call still needs the
  // jstring. Dropping the references here keeps a long array from filling the local reference
  // table for the rest of the native call.
  ~StringArray() {
    for (size_t i = 0; i < strings_.size(); i++) {
      if (chars_[i] != nullptr) env_->ReleaseStringUTFChars(strings_[i], chars_[i]);
      if (strings_[i] != nullptr) env_->DeleteLocalRef(strings_[i]);
    }
  }
  StringArray(const StringArray&) = delete;
  StringArray& operator=(const StringArray&) = delete;
  int size() const { return static_cast<int>(strings_.size()); }
  // Null both for a null element and for one that could not be read; is_null() tells which. The
  // index isn't checked, so callers stay below size().
  const char* operator[](int i) const { return chars_[static_cast<size_t>(i)]; }
  bool is_null(int i) const { return strings_[static_cast<size_t>(i)] == nullptr; }

 private:
  JNIEnv* env_;
  std::vector<jstring> strings_;
  std::vector<const char*> chars_;
};

// Passes a null text on as a Java null, so an absent ID or name reaches Java as null without a
// report.
jstring NewString(JNIEnv* env, const char* text) { return text != nullptr ? env->NewStringUTF(text) : nullptr; }

// Marks a NullPointerException as pending. Native code runs on after ThrowNew, so each caller has
// to return by itself. If the class can't be found, FindClass has left its own exception pending
// and nothing more is thrown.
void NullPointer(JNIEnv* env) {
  jclass cls = env->FindClass("java/lang/NullPointerException");
  if (cls != nullptr) {
    env->ThrowNew(cls, kInvalidArgument);
    env->DeleteLocalRef(cls);
  }
}

// Views.
void LoadView(JNIEnv* env, jobject, NativeContext*, jlong view, jstring path) {
  Chars p(env, path);
  // The pattern of most string arguments here: null characters end the call before the API sees
  // them, and null() picks between the message for a missing string and the general one.
  if (p.get() == nullptr) {
    Report(kPruliInvalid, p.null() ? kStringNull : kInvalidArgument);
    return;
  }
  int result = Ts() ? tsLoadView(ViewOf(view), nullptr, nullptr, nullptr, p.get())
                    : pruliLoadView(ViewOf(view), nullptr, nullptr, nullptr, p.get());
  if (result != 0) Report(result, "Load view failed", p.get());
}

jlong LoadView3(JNIEnv* env, jobject, NativeContext*, jlong view, jstring path) {
  Chars p(env, path);
  if (p.get() == nullptr) return Report(kPruliInvalid, p.null() ? kStringNull : kInvalidArgument);
  // Starts as null and is turned into a Java handle only after the load has returned 0.
  svgml* loaded = nullptr;
  int result = Ts() ? tsLoadView3(ViewOf(view), nullptr, nullptr, nullptr, p.get(), &loaded)
                    : pruliLoadView3(ViewOf(view), nullptr, nullptr, nullptr, p.get(), &loaded);
  if (result != 0) {
    Report(result, "Load view failed", p.get());
    return static_cast<jlong>(result);
  }
  return ViewHandle(loaded);
}

// Shared body of the natives that take a view and return a status. Both forms of the API call are
// template arguments with the same signature, so the choice is made at run time while each wrapper
// below stays an ordinary function that can be registered by itself.
template <int (*Plain)(svgml*), int (*Safe)(svgml*)>
void ViewCall(JNIEnv*, jobject, NativeContext*, jlong view, const char* message) {
  int result = Ts() ? Safe(ViewOf(view)) : Plain(ViewOf(view));
  if (result != 0) Report(result, message);
}
void UnloadView(JNIEnv* e, jobject o, NativeContext* c, jlong v) {
  ViewCall<pruliUnloadView, tsUnloadView>(e, o, c, v, "Unload view failed");
}
void ReloadView(JNIEnv* e, jobject o, NativeContext* c, jlong v) {
  ViewCall<pruliReloadView, tsReloadView>(e, o, c, v, "Reload view failed");
}
void ResetView(JNIEnv* e, jobject o, NativeContext* c, jlong v) {
  ViewCall<pruliResetView, tsResetView>(e, o, c, v, "Reset view failed");
}
void CloseView(JNIEnv*, jobject, NativeContext*, jlong view) {
  // The handle is tested here, so the API isn't called with a null view.
  if (view == 0) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliCloseView(ViewOf(view));
  if (result != 0) Report(result, kInvalidArgument);
}
void MoveViewTop(JNIEnv*, jobject, NativeContext*, jlong view) {
  int result = pruliMoveViewTop(ViewOf(view));
  if (result != 0) Report(result, "Move view failed");
}
jlong GetNextView(JNIEnv*, jobject, NativeContext*, jlong view) { return ViewHandle(pruliGetNextView(ViewOf(view))); }
jlong GetPreviousView(JNIEnv*, jobject, NativeContext*, jlong view) {
  return ViewHandle(pruliGetPreviousView(ViewOf(view)));
}
jlong GetParentView(JNIEnv*, jobject, NativeContext*, jlong view) {
  return ViewHandle(pruliGetParentView(ViewOf(view)));
}
jstring GetViewId(JNIEnv* env, jobject, NativeContext*, jlong view) {
  return NewString(env, Ts() ? tsGetViewId(ViewOf(view)) : pruliGetViewId(ViewOf(view)));
}
jstring GetViewHref(JNIEnv* env, jobject, NativeContext*, jlong view) {
  return NewString(env, Ts() ? tsGetViewHref(ViewOf(view)) : pruliGetViewHref(ViewOf(view)));
}
jstring GetViewXml(JNIEnv* env, jobject, NativeContext* context, jlong view) {
  svgml* v = ViewOf(view);
  // Printing needs a view that is attached to a context, so both pointers are tested before the
  // print.
  if (v == nullptr || v->ctx == nullptr) {
    Report(kPruliInvalid, "Print view failed");
    return nullptr;
  }
  int length = 0;
  char* text = print_view_to_memory(v, 0, 0, &length);
  if (text == nullptr) {
    Report(kPruliInvalid, "Print view failed");
    return nullptr;
  }
  jstring result = env->NewStringUTF(text);
  // The printed text is engine memory that belongs to this function. NewStringUTF has made its own
  // copy by now, so the text is freed before returning, also when no Java string could be created.
  glueFreeMemory(context->engine, text);
  return result;
}

// Elements.
bool BothGiven(jlong view, jlong element) { return view != 0 && element != 0; }

jlong CreateElementHandle(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  // The comma expression drops Report's code and returns 0, the value for "no handle", so Java
  // can't take an error code for an element.
  if (!BothGiven(view, element)) return Report(kPruliInvalid, kInvalidArgument), 0;
  uint32_t handle = Ts() ? tsCreateElementHandle(ViewOf(view), ElementOf(element))
                         : pruliCreateElementHandle(ViewOf(view), ElementOf(element));
  // A zero handle is the API's sign of failure. It is reported and then still returned as 0.
  if (handle == 0) Report(kPruliNotFound, "Create handle failed");
  return Handle(handle);
}
void DeleteElementHandle(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  if (!BothGiven(view, element)) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = Ts() ? tsDeleteElementHandle(ViewOf(view), ElementOf(element))
                    : pruliDeleteElementHandle(ViewOf(view), ElementOf(element));
  if (result != 0) Report(result, "Delete element failed");
}
jlong DuplicateElementHandle(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  if (!BothGiven(view, element)) return Report(kPruliInvalid, kInvalidArgument), 0;
  // This call has one form, used in both API modes.
  uint32_t handle = pruliDuplicateElementHandle(ViewOf(view), ElementOf(element));
  if (handle == 0) Report(kPruliInvalid, "Failed to duplicate element");
  return Handle(handle);
}
jlong GetTopmostElement(JNIEnv*, jobject, NativeContext*, jlong view) {
  if (view == 0) return Report(kPruliInvalid, kInvalidArgument), 0;
  uint32_t handle = Ts() ? tsGetTopmostElement(ViewOf(view)) : pruliGetTopmostElement(ViewOf(view));
  if (handle == 0) Report(kPruliNotFound, "Could not find element");
  return Handle(handle);
}
jlong GetElementById(JNIEnv* env, jobject, NativeContext*, jlong view, jlong root, jstring id, jstring tag) {
  // The ID is required, while the tag is optional: t.get() is null when Java passes no tag, and
  // that null goes to the API as it is.
  Chars i(env, id), t(env, tag);
  if (i.get() == nullptr) return Report(kPruliInvalid, i.null() ? kStringNull : kInvalidArgument), 0;
  return Handle(Ts() ? tsGetElementById(ViewOf(view), ElementOf(root), i.get(), t.get())
                     : pruliGetElementById(ViewOf(view), ElementOf(root), i.get(), t.get()));
}
jlong GetElementByIdNumber(JNIEnv*, jobject, NativeContext*, jlong view, jlong number) {
  if (view == 0) return Report(kPruliInvalid, kInvalidArgument), 0;
  return Handle(Ts() ? tsGetElementByIdNumber(ViewOf(view), ElementOf(number))
                     : pruliGetElementByIdNumber(ViewOf(view), ElementOf(number)));
}
jstring GetElementId(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element) {
  const char* id = pruliGetElementId(ViewOf(view), ElementOf(element));
  // A missing ID is logged and returned as null instead of going through Report, unlike the
  // failures of most natives here.
  if (id == nullptr) {
    PRULI_LOG_ERROR(kPruliNotFound, "Could not find element", nullptr);
    return nullptr;
  }
  return env->NewStringUTF(id);
}
jlong GetElementIdNumber(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  if (!BothGiven(view, element)) return Report(kPruliInvalid, kInvalidArgument), 0;
  // Zero is treated as "no number", so it is reported and never returned as an ID number.
  uint32_t number = Ts() ? tsGetElementIdNumber(ViewOf(view), ElementOf(element))
                         : pruliGetElementIdNumber(ViewOf(view), ElementOf(element));
  if (number == 0) return Report(kPruliInvalid, "Could not get element id");
  return Handle(number);
}
jstring GetElementTagName(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element) {
  const char* tag = pruliGetElementTagName(ViewOf(view), ElementOf(element));
  if (tag == nullptr) {
    PRULI_LOG_ERROR(kPruliNotFound, "Could not find tag name", nullptr);
    return nullptr;
  }
  return env->NewStringUTF(tag);
}

// Shared body of the five natives that step from an element to a child, a sibling or the parent.
// The tag may be null and is passed on as null. A zero handle is an ordinary answer here, returned
// without a report, so a loop over siblings can end on it.
template <uint32_t (*Plain)(svgml*, uint32_t, const char*), uint32_t (*Safe)(svgml*, uint32_t, const char*)>
jlong Walk(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring tag) {
  Chars t(env, tag);
  return Handle(Ts() ? Safe(ViewOf(view), ElementOf(element), t.get())
                     : Plain(ViewOf(view), ElementOf(element), t.get()));
}

jlong InsertBeforeElement(JNIEnv*, jobject, NativeContext*, jlong view, jlong parent, jlong reference, jlong child) {
  // Argument order matters: parent, then the reference element, then the element to insert. The
  // three have the same type, so the compiler would not notice a swap.
  uint32_t handle =
      Ts() ? tsInsertBeforeElement(ViewOf(view), ElementOf(parent), ElementOf(reference), ElementOf(child))
           : pruliInsertBeforeElement(ViewOf(view), ElementOf(parent), ElementOf(reference), ElementOf(child));
  if (handle == 0) Report(kPruliInvalid, "Could not insert element");
  return Handle(handle);
}
jlong AppendChildElement(JNIEnv*, jobject, NativeContext*, jlong view, jlong parent, jlong child) {
  uint32_t handle = Ts() ? tsAppendChildElement(ViewOf(view), ElementOf(parent), ElementOf(child))
                         : pruliAppendChildElement(ViewOf(view), ElementOf(parent), ElementOf(child));
  if (handle == 0) Report(kPruliInvalid, "Could not insert element");
  return Handle(handle);
}
void RemoveChildElement(JNIEnv*, jobject, NativeContext*, jlong view, jlong parent, jlong child) {
  int result = Ts() ? tsRemoveChildElement(ViewOf(view), ElementOf(parent), ElementOf(child))
                    : pruliRemoveChildElement(ViewOf(view), ElementOf(parent), ElementOf(child));
  if (result != 0) Report(result, kInvalidArgument);
}
jboolean Contains(JNIEnv*, jobject, NativeContext*, jlong view, jlong a, jlong b) {
  int result = Ts() ? tsElementContains(ViewOf(view), ElementOf(a), ElementOf(b))
                    : pruliElementContains(ViewOf(view), ElementOf(a), ElementOf(b));
  // Only 1 means yes. Other results, error codes among them, read as false and are not reported.
  return result == 1 ? JNI_TRUE : JNI_FALSE;
}

// Attributes.
jboolean HasAttribute(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring name) {
  Chars n(env, name);
  if (n.get() == nullptr) return Report(kPruliInvalid, n.null() ? kStringNull : kInvalidArgument), JNI_FALSE;
  int result = Ts() ? tsHasAttribute(ViewOf(view), ElementOf(element), n.get())
                    : pruliHasAttribute(ViewOf(view), ElementOf(element), n.get());
  // As in Contains, a result other than 1 becomes false without a report.
  return result == 1 ? JNI_TRUE : JNI_FALSE;
}
jstring GetElementAttributeValue(JNIEnv* env, jobject, NativeContext* context, jlong view, jlong element,
                                 jstring name) {
  Chars n(env, name);
  if (n.get() == nullptr || context->engine == nullptr) return Report(kPruliInvalid, kInvalidArgument), nullptr;
  svgml* v = ViewOf(view);
  uint32_t e = ElementOf(element);
  // The attribute is looked up first, since its handle is needed to ask for the type and the
  // length. A name the element doesn't have ends here, with the name in the report.
  uint32_t handle = pruliGetAttribute(v, e, n.get());
  if (handle == 0) return Report(kPruliInvalid, "Get attribute value failed", n.get()), nullptr;
  // Values that fit in 128 bytes with their NUL use the stack; `large` takes longer strings. Both
  // are declared at this level because `buffer` may point into either until the Java string is
  // made.
  char small[128];
  std::vector<char> large;
  char* buffer = small;
  int size = sizeof(small);
  // Only string attributes are asked for their length. The rest are printed into the 128-byte
  // buffer.
  if (pruliIsStringAttribute(v, e, handle) == 1) {
    int32_t length = 0;
    if (pruliGetStringAttributeLength(v, e, handle, &length) != 0)
      return Report(kPruliInvalid, "Get attribute value failed", n.get()), nullptr;
    // The NUL needs a byte of its own: length 127 still fits the stack buffer, while length 128
    // moves to a heap buffer of 129 bytes.
    if (length >= static_cast<int32_t>(sizeof(small))) {
      large.resize(static_cast<size_t>(length) + 1);
      buffer = large.data();
      size = length + 1;
    }
  }
  // Makes the buffer a valid empty string before the call, so a getter that succeeds without
  // writing gives "" and not stray bytes.
  buffer[0] = '\0';
  int result = Ts() ? tsGetElementAttributeValue(v, e, n.get(), buffer, size)
                    : pruliGetElementAttributeValue(v, e, n.get(), buffer, size);
  if (result != 0) return Report(result, "Get attribute value failed", n.get()), nullptr;
  return env->NewStringUTF(buffer);
}
void SetElementAttributeValue(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring name,
                              jstring value) {
  Chars n(env, name), t(env, value);
  // Both strings are required. An empty value is not null and is passed on, so an attribute can be
  // set to "".
  if (n.get() == nullptr || t.get() == nullptr) {
    Report(kPruliInvalid, n.null() || t.null() ? kStringNull : kInvalidArgument);
    return;
  }
  int result = Ts() ? tsSetElementAttributeValue(ViewOf(view), ElementOf(element), n.get(), t.get())
                    : pruliSetElementAttributeValue(ViewOf(view), ElementOf(element), n.get(), t.get());
  if (result != 0) Report(result, "Set attribute value failed", n.get());
}
void GetElementSize(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jfloatArray out) {
  if (out == nullptr) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int32_t width = 0, height = 0;
  int result = pruliGetElementSize(ViewOf(view), ElementOf(element), &width, &height);
  if (result != 0) {
    Report(result, kInvalidArgument);
    return;
  }
  // The API gives whole numbers and Java expects floats. Element 0 is the width and element 1 the
  // height.
  jfloat values[2] = {static_cast<jfloat>(width), static_cast<jfloat>(height)};
  // The array needs room for two floats; with a shorter one the JNI call throws
  // ArrayIndexOutOfBoundsException.
  env->SetFloatArrayRegion(out, 0, 2, values);
}
void GetElementVertexes(JNIEnv* env, jobject, NativeContext*, jlong view, jlong reference, jlong element,
                        jfloatArray out) {
  if (out == nullptr) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // Eight floats are copied out as one run, so the Java array needs at least eight elements.
  // Starting from zeros keeps the values defined.
  float points[8] = {};
  int result = pruliGetElementVertexes(ViewOf(view), ElementOf(reference), ElementOf(element), points);
  if (result != 0) {
    Report(result, kInvalidArgument);
    return;
  }
  env->SetFloatArrayRegion(out, 0, 8, points);
}

// Animations and widgets.
jboolean IsAnimationElement(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  int result = Ts() ? tsIsAnimationElement(ViewOf(view), ElementOf(element))
                    : pruliIsAnimationElement(ViewOf(view), ElementOf(element));
  // Error codes become false too, since only 1 counts as yes.
  return result == 1 ? JNI_TRUE : JNI_FALSE;
}
void BeginElementAnimation(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  int result = Ts() ? tsBeginElementAnimation(ViewOf(view), ElementOf(element))
                    : pruliBeginElementAnimation(ViewOf(view), ElementOf(element));
  if (result != 0) Report(result, kInvalidArgument);
}
void EndElementAnimation(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  int result = Ts() ? tsEndElementAnimation(ViewOf(view), ElementOf(element))
                    : pruliEndElementAnimation(ViewOf(view), ElementOf(element));
  if (result != 0) Report(result, kInvalidArgument);
}
void SetFocus(JNIEnv*, jobject, NativeContext*, jlong view, jlong element, jboolean focus, jboolean animate) {
  if (!BothGiven(view, element)) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // The Java booleans are turned into 1 or 0, so the API sees no other values for the two flags.
  int result = Ts() ? tsSetWidgetFocus(ViewOf(view), ElementOf(element), focus ? 1 : 0, animate ? 1 : 0)
                    : pruliSetWidgetFocus(ViewOf(view), ElementOf(element), focus ? 1 : 0, animate ? 1 : 0);
  if (result != 0) Report(result, kInvalidArgument);
}
void SetWidgetValue(JNIEnv*, jobject, NativeContext*, jlong view, jlong element, jint value, jboolean animate) {
  int result = pruliSetWidgetValue(ViewOf(view), ElementOf(element), value, animate ? 1 : 0);
  if (result != 0) Report(result, "Set value failed");
}
void GetWidgetValue(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jintArray out) {
  if (out == nullptr) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int32_t value = 0;
  int result = pruliGetWidgetValue(ViewOf(view), ElementOf(element), &value);
  if (result != 0) {
    Report(result, kInvalidArgument);
    return;
  }
  jint out_value = value;
  // The value comes back through element 0 of the array, which must hold at least one int. On
  // failure the array is left as it was.
  env->SetIntArrayRegion(out, 0, 1, &out_value);
}
void SetWidgetState(JNIEnv*, jobject, NativeContext*, jlong view, jlong element, jint state, jboolean animate) {
  if (!BothGiven(view, element)) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliSetWidgetState(ViewOf(view), ElementOf(element), state, animate ? 1 : 0);
  if (result != 0) Report(result, "Set state failed");
}
jint AnimateWidget(JNIEnv*, jobject, NativeContext*, jlong view, jlong element, jint event, jboolean animate) {
  if (event == 0) return Report(kPruliInvalid, kStringNull);
  // Tested on the full int, before the narrowing below. After it, a different number could have
  // taken on the same low bits.
  if (event == PRULI_UNDEFINED) return Report(kPruliInvalid, "Animate widget failed");
  // Keeps the low 16 bits with their sign: 0x10005 becomes 5 and 0xFFFF becomes -1.
  int32_t short_event = static_cast<int16_t>(event);
  int result = Ts() ? tsAnimateWidget(ViewOf(view), ElementOf(element), short_event, animate ? 1 : 0)
                    : pruliAnimateWidget(ViewOf(view), ElementOf(element), short_event, animate ? 1 : 0);
  // Results below 2 are answers rather than errors and go back to Java unchanged.
  if (result >= 2) return Report(result, "Animate widget failed");
  return result;
}
void SetWidgetText(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring child, jstring scope,
                   jstring text) {
  // Child and scope are optional and may be passed on as null; the text itself must be given,
  // though it may be empty.
  Chars c(env, child), s(env, scope), t(env, text);
  if (t.get() == nullptr) {
    Report(kPruliInvalid, t.null() ? kStringNull : kInvalidArgument);
    return;
  }
  int result = pruliSetWidgetText(ViewOf(view), ElementOf(element), c.get(), s.get(), t.get());
  // Calls fatal_error directly because Report carries just one item, while this failure names both
  // the child and the text.
  if (result != 0) fatal_error(__FILE__, __LINE__, "Set text failed", c.get(), t.get(), result);
}
jstring GetWidgetText(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring child, jstring scope) {
  Chars c(env, child), s(env, scope);
  // The text is read into a fixed 128-byte buffer whose size is passed along. A failed read gives
  // null without a report, which Java can tell from an empty text.
  char buffer[128] = {};
  if (pruliGetWidgetText(ViewOf(view), ElementOf(element), c.get(), s.get(), buffer, sizeof(buffer)) != 0)
    return nullptr;
  return env->NewStringUTF(buffer);
}
void SetWidgetImage(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring child, jstring scope,
                    jstring path) {
  Chars c(env, child), s(env, scope), p(env, path);
  // A null path throws a NullPointerException, whereas a path that is given but unreadable goes
  // through Report. Child and scope may be null.
  if (p.null()) {
    NullPointer(env);
    return;
  }
  if (p.get() == nullptr) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliSetWidgetImage(ViewOf(view), ElementOf(element), c.get(), s.get(), p.get());
  if (result != 0) Report(result, "Set image failed", c.get());
}
jstring GetWidgetImage(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jstring child, jstring scope) {
  Chars c(env, child), s(env, scope);
  char buffer[129] = {};
  if (pruliGetWidgetImage(ViewOf(view), ElementOf(element), c.get(), s.get(), buffer, sizeof(buffer)) != 0)
    return nullptr;
  return env->NewStringUTF(buffer);
}
void ReloadWidget(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  int result =
      Ts() ? tsReloadWidget(ViewOf(view), ElementOf(element)) : pruliReloadWidget(ViewOf(view), ElementOf(element));
  if (result != 0) Report(result, "Reload widget failed");
}

// Complication data from key/value strings.
void CopyField(char* field, size_t width, const char* value) {
  // Reads at most width - 1 characters and always ends the field with a NUL. For a 32-byte title,
  // 31 characters are kept and the rest is cut. Bytes after the NUL keep their former content, so
  // a reader of the field has to stop at the NUL.
  size_t n = strnlen(value, width - 1);
  memcpy(field, value, n);
  field[n] = '\0';
}

// Accepts a decimal number that runs to the end of the text: "1700" and "-5" pass, while "", "12x"
// and a number beyond 64 bits fail. On failure `out` is left alone.
bool ParseTimestamp(const char* text, int64_t* out) {
  // strtoll doesn't clear errno when it succeeds, so an old ERANGE would otherwise make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  long long value = strtoll(text, &end, 10);
  // An overflow shows only in errno, as strtoll then returns its largest or smallest value. An
  // unmoved `end` means there were no digits, and a character left at `end` means trailing text.
  if (errno == ERANGE || end == text || *end != '\0') return false;
  *out = static_cast<int64_t>(value);
  return true;
}

}  // namespace

// Builds the fixed-layout record in two passes: the pairs are first collected in locals that start
// with defaults, then the locals are copied to their offsets. Order doesn't matter except for
// duplicates, where the later pair wins. Unknown keys and pairs with a null half are skipped. With
// no pairs at all, the result is a record of type "empty". `record` must have room for
// kComplicationRecordSize bytes.
void ComplicationRecordFromStrings(const char* const* keys, const char* const* values, int count, uint8_t* record) {
  char type[32] = "empty", title[32] = "", text[64] = "", image_type[12] = "", value_type[12] = "";
  float value = 0, minimum = 0, maximum = 0, weights[7] = {};
  uint32_t colors[7], background = 0;
  // Colours that aren't given must be recognisable as unset, so they start from kColorUndefined; 0
  // would be a colour value in its own right.
  for (uint32_t& c : colors) c = pruli_widgets::kColorUndefined;
  int64_t valid_from = 0, valid_until = 0;
  uint8_t has_image = 0, gradient = 0;
  for (int i = 0; i < count; i++) {
    const char* key = keys[i];
    const char* v = values[i];
    if (key == nullptr || v == nullptr) continue;
    if (strcmp(key, "complication-type") == 0) {
      CopyField(type, sizeof(type), v);
    } else if (strcmp(key, "title") == 0) {
      CopyField(title, sizeof(title), v);
    } else if (strcmp(key, "text") == 0) {
      CopyField(text, sizeof(text), v);
    } else if (strcmp(key, "small-image-type") == 0) {
      CopyField(image_type, sizeof(image_type), v);
    } else if (strcmp(key, "value-type") == 0) {
      CopyField(value_type, sizeof(value_type), v);
    } else if (strcmp(key, "value") == 0) {
      // Text that doesn't start with a number gives 0, the same as the default.
      value = strtof(v, nullptr);
    } else if (strcmp(key, "value-min") == 0) {
      minimum = strtof(v, nullptr);
    } else if (strcmp(key, "value-max") == 0) {
      maximum = strtof(v, nullptr);
    } else if (strncmp(key, "sw-", 3) == 0) {
      int n = atoi(key + 3);
      // The digits after "sw-" choose one of seven weights: "sw-0" to "sw-6" are stored and "sw-7"
      // is ignored. The "sc-" colours below follow the same rule, which keeps the write inside the
      // array.
      if (n >= 0 && n < 7) weights[n] = strtof(v, nullptr);
    } else if (strncmp(key, "sc-", 3) == 0) {
      int n = atoi(key + 3);
      // Colours arrive as signed decimal text, the way Java prints an int. The cast restores the
      // bits: "-16777216" becomes 0xFF000000.
      if (n >= 0 && n < 7) colors[n] = static_cast<uint32_t>(atoi(v));
    } else if (strcmp(key, "segment-background-color") == 0) {
      background = static_cast<uint32_t>(atoi(v));
    } else if (strcmp(key, "has-image") == 0) {
      // Being non-empty is what counts, not the wording: "1" and "false" both set the flag, and an
      // empty string clears it. The gradient flag works the same way.
      has_image = v[0] != '\0';
    } else if (strcmp(key, "has-gradient") == 0) {
      gradient = v[0] != '\0';
    } else if (strcmp(key, "valid-from") == 0 || strcmp(key, "valid-until") == 0) {
      // Index 6 is the first character after "valid-", so 'f' means "valid-from"; the other key
      // that reaches this branch has 'u' there.
      int64_t* field = key[6] == 'f' ? &valid_from : &valid_until;
      if (!ParseTimestamp(v, field)) {
        *field = 0;
        // A bad timestamp is logged and stored as 0, and the rest of the record is still built.
        PRULI_LOG_ERROR(kPruliInvalid, "Invalid timestamp received", v);
      }
    }
  }
  // Clearing first gives the bytes that no field covers, such as those after offset 241, a fixed
  // value. The offsets below are the record's layout and have to match whoever reads it: each
  // field begins where the last one ends, for example the weights at 164 plus 28 bytes lead to the
  // colours at 192.
  memset(record, 0, pruli_widgets::kComplicationRecordSize);
  memcpy(record + 0, type, sizeof(type));
  memcpy(record + 32, title, sizeof(title));
  memcpy(record + 64, text, sizeof(text));
  memcpy(record + 128, image_type, sizeof(image_type));
  memcpy(record + 140, &value, 4);
  memcpy(record + 144, &minimum, 4);
  memcpy(record + 148, &maximum, 4);
  memcpy(record + 152, value_type, sizeof(value_type));
  memcpy(record + 164, weights, sizeof(weights));
  memcpy(record + 192, colors, sizeof(colors));
  // Copied with memcpy, as are the other numbers, because `record` is a plain byte pointer with no
  // promise about alignment.
  memcpy(record + 220, &background, 4);
  memcpy(record + 224, &valid_from, 8);
  memcpy(record + 232, &valid_until, 8);
  record[240] = has_image;
  record[241] = gradient;
}

namespace {

void SetData(JNIEnv* env, jobject, NativeContext*, jlong view, jlong element, jint kind, jobjectArray keys,
             jobjectArray values) {
  if (view == 0 || element == 0) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // A null array counts as length 0, so two null arrays agree with each other. Key/value data then
  // fails the count check below, while the record kind goes on with its defaults.
  jsize key_count = keys != nullptr ? env->GetArrayLength(keys) : 0;
  jsize value_count = values != nullptr ? env->GetArrayLength(values) : 0;
  if (key_count != value_count) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // Other kinds are ignored without a report, though only after the handles and lengths have
  // passed their checks.
  if (kind != pruli_widgets::kSetDataKeyValues && kind != pruli_widgets::kSetDataRecord) return;
  // The limit of 1 to 32 pairs holds for the key/value kind alone. The record kind has a fixed
  // size whatever the count.
  if (kind == pruli_widgets::kSetDataKeyValues && (key_count < 1 || key_count > kMaxKeyValuePairs)) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // Both holders must outlive the API call, because the pointer lists built below borrow their
  // characters. The equal lengths checked above let one index serve both.
  StringArray k(env, keys), v(env, values);
  for (int i = 0; i < k.size(); i++) {
    // All pairs are checked before anything is sent, so a bad one leaves the widget's data
    // untouched.
    if (k[i] == nullptr || v[i] == nullptr) {
      if (kind == pruli_widgets::kSetDataRecord && (k.is_null(i) || v.is_null(i))) NullPointer(env);
      Report(kPruliInvalid, kInvalidArgument);
      return;
    }
  }
  int result = 0;
  if (kind == pruli_widgets::kSetDataKeyValues) {
    // Flattens the pairs to key, value, key, value, as the API takes a single array.
    std::vector<const char*> pairs;
    for (int i = 0; i < k.size(); i++) {
      pairs.push_back(k[i]);
      pairs.push_back(v[i]);
    }
    // The size is in bytes, not in pairs: three pairs are six pointers, which makes 48 bytes where
    // a pointer has 8.
    int32_t size = static_cast<int32_t>(pairs.size() * sizeof(const char*));
    result = Ts() ? tsSetWidgetData(ViewOf(view), ElementOf(element), kind, pairs.data(), size)
                  : pruliSetWidgetData(ViewOf(view), ElementOf(element), kind, pairs.data(), size);
  } else {
    uint8_t record[pruli_widgets::kComplicationRecordSize];
    std::vector<const char*> key_texts, value_texts;
    for (int i = 0; i < k.size(); i++) {
      key_texts.push_back(k[i]);
      value_texts.push_back(v[i]);
    }
    // The strings are copied into the record here, so from this point the API call depends on the
    // local record alone.
    ComplicationRecordFromStrings(key_texts.data(), value_texts.data(), k.size(), record);
    result = Ts() ? tsSetWidgetData(ViewOf(view), ElementOf(element), kind, record, sizeof(record))
                  : pruliSetWidgetData(ViewOf(view), ElementOf(element), kind, record, sizeof(record));
  }
  if (result != 0) Report(result, kInvalidArgument);
}

void CallComplicationHelper(JNIEnv*, jobject, NativeContext*, jlong view, jlong element) {
  simulateComplicationData(ViewOf(view), ElementOf(element));
}

// Events.
jint GetEventValue(JNIEnv* env, jobject, NativeContext*, jlong view, jstring name) {
  // The null test has to come before Chars and throws a NullPointerException; a name that can't be
  // read is reported instead.
  if (name == nullptr) {
    NullPointer(env);
    return kPruliInvalid;
  }
  Chars n(env, name);
  if (n.get() == nullptr) return Report(kPruliInvalid, kInvalidArgument);
  return Ts() ? tsGetEventValue(ViewOf(view), n.get()) : pruliGetEventValue(ViewOf(view), n.get());
}

// Shared body of the four yes/no questions about an event number, with both API forms as template
// arguments.
template <int (*Plain)(svgml*, int32_t), int (*Safe)(svgml*, int32_t)>
jboolean EventTest(JNIEnv*, jobject, NativeContext*, jlong view, jint event) {
  // Event numbers are narrowed to 16 bits with sign, as in AnimateWidget, so 0x100E0 is tested as
  // 224.
  int32_t e = static_cast<int16_t>(event);
  return (Ts() ? Safe(ViewOf(view), e) : Plain(ViewOf(view), e)) == 1 ? JNI_TRUE : JNI_FALSE;
}

void SendCustomEvent(JNIEnv*, jobject, NativeContext*, jlong view, jint event, jboolean animate) {
  if (event == PRULI_UNDEFINED) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = Ts() ? tsSendCustomEvent(ViewOf(view), event, animate ? 1 : 0)
                    : pruliSendCustomEvent(ViewOf(view), event, animate ? 1 : 0);
  if (result != 0) Report(result, kInvalidArgument);
}
void SendCustomEventToAll(JNIEnv*, jobject, NativeContext*, jlong view, jint event, jboolean animate) {
  // The undefined value is refused before the event is narrowed to 16 bits, so the comparison sees
  // the number as Java gave it.
  if (event == PRULI_UNDEFINED) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliSendCustomEventToAll(ViewOf(view), static_cast<int16_t>(event), animate ? 1 : 0);
  if (result != 0) Report(result, kInvalidArgument);
}

// The block of a custom event or colour list: the entries, then the names.
// Each entry is an int32 and a pointer wide, so the block holds
// sizeof(entry) + 1 bytes per entry besides the names' characters.
template <typename Entry>
size_t ListBlockSize(const StringArray& names) {
  // Example with 16-byte entries: the names "ab" and "c" need (2 + 1 + 16) + (1 + 1 + 16) = 37
  // bytes. The names must be non-null, since strlen reads them, so the callers check them first.
  size_t size = 0;
  for (int i = 0; i < names.size(); i++) size += strlen(names[i]) + 1 + sizeof(Entry);
  return size;
}

// Replaces the engine's event list with one block that holds the entries and their names. The work
// runs in stages: check lengths and names while the old list is untouched, resize the block, then
// fill it while checking IDs. A null name therefore keeps the old list, but an empty name or an ID
// out of range, found in the last stage, leaves the engine with no list.
void SetCustomEvents(JNIEnv* env, jobject, NativeContext* context, jobjectArray names, jintArray numbers) {
  gluecontext* engine = context->engine;
  jsize count = names != nullptr ? env->GetArrayLength(names) : 0;
  jsize number_count = numbers != nullptr ? env->GetArrayLength(numbers) : 0;
  if (engine == nullptr || count != number_count || count >= kMaxCustomEvents) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // The const is cast away because the block is engine memory that this function frees or resizes.
  glue_custom_event* old = const_cast<glue_custom_event*>(glueGetEventListRaw(engine));
  // Empty or null arrays clear the list. The engine's pointer is reset right after the free, so it
  // doesn't keep pointing at released memory.
  if (count == 0) {
    if (old != nullptr) glueFreeMemory(engine, old);
    glueSetEventListRaw(engine, nullptr, 0);
    return;
  }
  StringArray n(env, names);
  for (int i = 0; i < n.size(); i++) {
    if (n[i] == nullptr) {
      if (n.is_null(i)) NullPointer(env);
      Report(kPruliInvalid, kInvalidArgument);
      return;
    }
  }
  std::vector<jint> ids(static_cast<size_t>(count));
  env->GetIntArrayRegion(numbers, 0, count, ids.data());
  size_t size = ListBlockSize<glue_custom_event>(n);
  if (size < 4) size = 4;
  // The old block is reused when there is one. Its entries and names are of no more use, as the
  // loop below writes the whole list anew from the Java strings.
  void* block = old != nullptr ? glueReallocMemory(engine, 1, old, static_cast<int>(size))
                               : glueAllocMemory(engine, 1, static_cast<int>(size));
  if (block == nullptr) {
    // The old block is put back with a count of 0, so it remains reachable for a later call, while
    // none of its entries are counted as events.
    glueSetEventListRaw(engine, old, 0);
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  auto* entries = static_cast<glue_custom_event*>(block);
  glueSetEventListRaw(engine, entries, count);
  // The names start right behind the last entry. `text` then moves on by each name's length plus
  // its NUL, the same sum that ListBlockSize made.
  char* text = reinterpret_cast<char*>(entries + count);
  for (int i = 0; i < count; i++) {
    // IDs 224 to 255 pass; 223, 256 and an empty name do not. One bad pair discards the whole
    // list, including the entries already written.
    if (n[i][0] == '\0' || ids[static_cast<size_t>(i)] < kFirstCustomEvent ||
        ids[static_cast<size_t>(i)] > kLastCustomEvent) {
      glueFreeMemory(engine, block);
      glueSetEventListRaw(engine, nullptr, 0);
      Report(kPruliInvalid, kInvalidArgument);
      return;
    }
    size_t length = strlen(n[i]) + 1;
    memcpy(text, n[i], length);
    entries[i].id = ids[static_cast<size_t>(i)];
    // The name points into the same block as the entry, so freeing the block frees both. Moving
    // the block would leave these pointers behind, which is why they are written after the resize.
    entries[i].name = text;
    text += length;
  }
}

// Builds the same kind of block as SetCustomEvents, but as a temporary one that goes to
// glueSetCustomColors and is freed here. The names are checked before the allocation, so those
// early returns have nothing to free.
void SetCustomColors(JNIEnv* env, jobject, NativeContext* context, jobjectArray names, jintArray colors) {
  gluecontext* engine = context->engine;
  jsize count = names != nullptr ? env->GetArrayLength(names) : 0;
  jsize color_count = colors != nullptr ? env->GetArrayLength(colors) : 0;
  if (engine == nullptr || count != color_count) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // Empty or null arrays are passed on as an empty list, without allocating.
  if (count == 0) {
    glueSetCustomColors(engine, nullptr, 0, 1);
    return;
  }
  StringArray n(env, names);
  for (int i = 0; i < n.size(); i++) {
    if (n[i] == nullptr) {
      if (n.is_null(i)) NullPointer(env);
      Report(kPruliInvalid, kInvalidArgument);
      return;
    }
  }
  std::vector<jint> values(static_cast<size_t>(count));
  env->GetIntArrayRegion(colors, 0, count, values.data());
  size_t size = ListBlockSize<glue_custom_color>(n);
  auto* entries = static_cast<glue_custom_color*>(glueAllocMemory(engine, 1, static_cast<int>(size)));
  if (entries == nullptr) {
    Report(kPruliNoMemory, kInvalidArgument);
    return;
  }
  char* text = reinterpret_cast<char*>(entries + count);
  for (int i = 0; i < count; i++) {
    size_t length = strlen(n[i]) + 1;
    memcpy(text, n[i], length);
    // A Java int with the top bit set is negative; the cast keeps its bits, so -1 becomes
    // 0xFFFFFFFF.
    entries[i].color = static_cast<uint32_t>(values[static_cast<size_t>(i)]);
    entries[i].name = text;
    text += length;
  }
  int result = glueSetCustomColors(engine, entries, count, 1);
  // Freed whatever the result, and before the report, so a failure doesn't leave the block behind.
  glueFreeMemory(engine, entries);
  if (result != 0) Report(result, kInvalidArgument);
}

// The trove.
constexpr jint kJavaInt = 0, kJavaLong = 1, kJavaFloat = 2;
// Kinds of the engine's value block. SetTroveValue writes only the signed and float kinds; the
// unsigned ones matter when reading.
constexpr uint8_t kKindU8 = 1, kKindU16 = 2, kKindU32 = 3, kKindS32 = 4, kKindS64 = 5, kKindFloat = 6;

void SetTroveValue(JNIEnv* env, jobject, NativeContext*, jlong view, jstring name, jobject value, jint mode) {
  if (value == nullptr || view == 0) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  Chars n(env, name);
  if (n.get() == nullptr) {
    Report(kPruliInvalid, n.null() ? kStringNull : kInvalidArgument);
    return;
  }
  BridgeGlobals& g = Globals();
  // The value object is read through cached method IDs. Their slots don't follow the type codes:
  // slot 0 gives the type, 1 the timestamp, 2 the int, 3 the float and 4 the long.
  jint type = env->CallIntMethod(value, g.trove_value[0]);
  jlong timestamp = env->CallLongMethod(value, g.trove_value[1]);
  // With a Java exception pending, type and timestamp mean nothing, so the call ends and leaves
  // the exception for Java to see.
  if (env->ExceptionCheck()) return;
  // The zeroed block matters for the 4-byte kinds: an int or a float fills the first half of the 8
  // bytes, which GetTroveValue reads as a whole, and the rest stays 0.
  trove_value_block block{};
  block.timestamp = timestamp;
  if (type == kJavaInt) {
    int32_t v = env->CallIntMethod(value, g.trove_value[2]);
    memcpy(block.value, &v, sizeof(v));
    block.type = kKindS32;
  } else if (type == kJavaLong) {
    int64_t v = env->CallLongMethod(value, g.trove_value[4]);
    memcpy(block.value, &v, sizeof(v));
    block.type = kKindS64;
  } else if (type == kJavaFloat) {
    float v = env->CallFloatMethod(value, g.trove_value[3]);
    memcpy(block.value, &v, sizeof(v));
    block.type = kKindFloat;
  } else {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // Getting the number is an upcall as well, and after an exception the block holds no usable
  // value, so it must not be stored.
  if (env->ExceptionCheck()) return;
  // Modes 0, 1 and 2 are accepted, and others are stopped before the API call.
  if (mode < 0 || mode > 2) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliSetTroveValue(ViewOf(view), n.get(), &block, mode);
  if (result != 0) Report(result, kInvalidArgument);
}

jobject GetTroveValue(JNIEnv* env, jobject, NativeContext*, jlong view, jstring name) {
  if (view == 0) return Report(kPruliInvalid, kInvalidArgument), nullptr;
  Chars n(env, name);
  if (n.get() == nullptr) return Report(kPruliInvalid, n.null() ? kStringNull : kInvalidArgument), nullptr;
  trove_value_block block{};
  int result = pruliGetTroveValue(ViewOf(view), n.get(), &block);
  // A name that isn't there is an ordinary answer: Java gets null and nothing is reported.
  if (result == kPruliNotFound) return nullptr;
  if (result != 0) return Report(result, kInvalidArgument), nullptr;
  BridgeGlobals& g = Globals();
  // All 8 bytes are taken as one number and each case keeps the part its kind uses. On a
  // little-endian machine the low bits are the first bytes, so a 4-byte value that was copied to
  // the start of the block comes out whole.
  uint64_t raw = 0;
  memcpy(&raw, block.value, sizeof(raw));
  switch (block.type) {
    // Both small unsigned kinds fit in a Java int. The mask drops the bytes above the value: 0x1FF
    // read as an 8-bit kind gives 255.
    case kKindU8:
      return env->CallStaticObjectMethod(g.trove_value_class, g.trove_value_static[0], static_cast<jint>(raw & 0xFF),
                                         static_cast<jlong>(block.timestamp));
    case kKindU16:
      return env->CallStaticObjectMethod(g.trove_value_class, g.trove_value_static[0], static_cast<jint>(raw & 0xFFFF),
                                         static_cast<jlong>(block.timestamp));
    case kKindS32:
      // The bits are read as signed, so 0xFFFFFFFF comes back as -1.
      return env->CallStaticObjectMethod(g.trove_value_class, g.trove_value_static[0],
                                         static_cast<jint>(static_cast<uint32_t>(raw)),
                                         static_cast<jlong>(block.timestamp));
    // An unsigned 32-bit value goes out as a Java long, because values from 2147483648 up would
    // turn negative in an int: 0xFFFFFFFF gives 4294967295.
    case kKindU32:
      return env->CallStaticObjectMethod(g.trove_value_class, g.trove_value_static[2],
                                         static_cast<jlong>(static_cast<uint32_t>(raw)),
                                         static_cast<jlong>(block.timestamp));
    case kKindS64:
      return env->CallStaticObjectMethod(g.trove_value_class, g.trove_value_static[2], static_cast<jlong>(raw),
                                         static_cast<jlong>(block.timestamp));
    case kKindFloat: {
      float f;
      uint32_t bits = static_cast<uint32_t>(raw);
      // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0, where a cast
      // would give 1065353216.
      memcpy(&f, &bits, sizeof(f));
      return env->CallStaticObjectMethod(g.trove_value_class, g.trove_value_static[1], static_cast<jfloat>(f),
                                         static_cast<jlong>(block.timestamp));
    }
    // A kind without a Java form gives null, without a report.
    default:
      return nullptr;
  }
}

jstring GetTroveNameByIndex(JNIEnv* env, jobject, NativeContext*, jlong view, jint index) {
  if (view == 0 || index < 0) return Report(kPruliInvalid, kInvalidArgument), nullptr;
  // Where the API has no name for the index, Java gets null without a report.
  return NewString(env, pruliGetTroveNameByIndex(ViewOf(view), index));
}

// Locale texts and cache content.
void SetLocaleTexts(JNIEnv* env, jobject, NativeContext*, jlong view, jobjectArray keys, jobjectArray texts) {
  jsize key_count = keys != nullptr ? env->GetArrayLength(keys) : 0;
  jsize text_count = texts != nullptr ? env->GetArrayLength(texts) : 0;
  if (view == 0 || key_count != text_count) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // The pairs below borrow the characters held here, so both arrays have to live until the API
  // call has returned.
  StringArray k(env, keys), t(env, texts);
  std::vector<glue_locale_text> pairs;
  for (int i = 0; i < k.size(); i++) {
    // A single null or unreadable text stops the call before the API is reached, so a partly built
    // list isn't handed over.
    if (k[i] == nullptr || t[i] == nullptr) {
      if (k.is_null(i) || t.is_null(i)) NullPointer(env);
      Report(kPruliInvalid, kInvalidArgument);
      return;
    }
    pairs.push_back({k[i], t[i]});
  }
  pruliSetLocaleTexts(ViewOf(view), pairs.data(), static_cast<int>(pairs.size()));
}

void LoadTimedStrings(JNIEnv* env, jobject, NativeContext* context, jlong view, jstring href, jobjectArray strings,
                      jlongArray starts, jlongArray ends, jint count) {
  // The count is given by Java apart from the arrays. Zero is refused at once, and a negative
  // count after the strings and arrays have been checked for null.
  if (count == 0) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  Chars h(env, href);
  if (h.get() == nullptr) {
    Report(kPruliInvalid, h.null() ? kStringNull : kInvalidArgument);
    return;
  }
  if (strings == nullptr || starts == nullptr || ends == nullptr) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  // Every array must hold count elements: a longer count would read past
  // the shorter ones.
  if (count < 0 || env->GetArrayLength(strings) < count || env->GetArrayLength(starts) < count ||
      env->GetArrayLength(ends) < count) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  ScopedLongArrayRO begin(env, starts), end(env, ends);
  // Reads the whole array even when it holds more than `count` strings; the loop then uses the
  // first `count` of them.
  StringArray texts(env, strings);
  std::vector<cache_timed_string> entries;
  for (int i = 0; i < count; i++) {
    if (texts[i] == nullptr) {
      if (texts.is_null(i)) NullPointer(env);
      Report(kPruliInvalid, kInvalidArgument);
      return;
    }
    // The entry borrows the text and keeps the low 32 bits of both times, so 4294967301 would
    // arrive as 5.
    entries.push_back({texts[i], static_cast<uint32_t>(begin.get()[i]), static_cast<uint32_t>(end.get()[i])});
  }
  // The lock is taken after all arguments have been converted, so none of the returns above has to
  // release it. A non-zero result means it isn't held, and the function leaves without unlocking.
  if (glueLockMultithreadingMutex(context->engine) != 0) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliLoadTimedStrings(ViewOf(view), h.get(), entries.data(), count);
  // There is no early return here: the unlock below has to run after a failed load as well.
  if (result != 0) Report(result, kInvalidArgument);
  glueUnlockMultithreadingMutex(context->engine);
}

void LoadTimedTexture(JNIEnv* env, jobject, NativeContext*, jlong view, jstring href, jlong start, jlong end,
                      jint format, jint width, jint height, jint stride, jint size, jbyteArray data) {
  Chars h(env, href);
  if (h.get() == nullptr) {
    Report(kPruliInvalid, h.null() ? kStringNull : kInvalidArgument);
    return;
  }
  if (data == nullptr) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  ScopedByteArrayRO bytes(env, data);
  // `size` is the byte count handed to the API, so it may not exceed the Java array. A smaller
  // size is fine: for an array of 100 bytes, 0 to 100 pass and 101 is reported.
  if (size < 0 || size > bytes.size()) {
    Report(kPruliInvalid, kInvalidArgument);
    return;
  }
  int result = pruliLoadTimedTexture(ViewOf(view), h.get(), static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                                     static_cast<uint32_t>(format), width, height, stride, size, bytes.get());
  if (result != 0) Report(result, kInvalidArgument);
}

void ResetCacheFile(JNIEnv* env, jobject, NativeContext*, jlong view, jint flags, jstring path) {
  Chars p(env, path);
  if (p.get() == nullptr) {
    Report(kPruliInvalid, p.null() ? kStringNull : kInvalidArgument);
    return;
  }
  int result = pruliResetCacheFile(ViewOf(view), flags, p.get());
  // Result 13 is passed over in silence, as 0 is; other results are reported.
  if (result != 0 && result != 13) Report(result, kInvalidArgument);
}

constexpr char kTroveValueSig[] = "Lcom/norvale/android/hathwick/ostel/TroveValue;";

}  // namespace

// Gives the table that ties Java method names and signatures to the natives above. A signature
// lists the Java arguments only, so the NativeContext parameter doesn't appear: LoadView takes a
// view and a path and has "(JLjava/lang/String;)V". When a native's parameters change, its row has
// to change with it. Rows whose template has two arguments are wrapped in parentheses, because the
// macro would otherwise split them at the comma.
const std::vector<JNINativeMethod>& ViewNatives() {
  // The rows keep the plain pointers from c_str(), so the two strings are static like the table
  // and are built before it. As locals they would be gone after the first call, leaving the table
  // with dangling signatures.
  static const std::string set_trove = std::string("(JLjava/lang/String;") + kTroveValueSig + "I)V";
  static const std::string get_trove = std::string("(JLjava/lang/String;)") + kTroveValueSig;
  static const std::vector<JNINativeMethod> rows = {
      OSTEL_NATIVE("loadView", "(JLjava/lang/String;)V", CallWrapper<LoadView>::Proxy),
      OSTEL_NATIVE("loadView3", "(JLjava/lang/String;)J", CallWrapper<LoadView3>::Proxy),
      OSTEL_NATIVE("unloadView", "(J)V", CallWrapper<UnloadView>::Proxy),
      OSTEL_NATIVE("reloadView", "(J)V", CallWrapper<ReloadView>::Proxy),
      OSTEL_NATIVE("resetView", "(J)V", CallWrapper<ResetView>::Proxy),
      OSTEL_NATIVE("closeView", "(J)V", CallWrapper<CloseView>::Proxy),
      OSTEL_NATIVE("moveViewTop", "(J)V", CallWrapper<MoveViewTop>::Proxy),
      OSTEL_NATIVE("getNextView", "(J)J", CallWrapper<GetNextView>::Proxy),
      OSTEL_NATIVE("getPreviousView", "(J)J", CallWrapper<GetPreviousView>::Proxy),
      OSTEL_NATIVE("getParentView", "(J)J", CallWrapper<GetParentView>::Proxy),
      OSTEL_NATIVE("getViewId", "(J)Ljava/lang/String;", CallWrapper<GetViewId>::Proxy),
      OSTEL_NATIVE("getViewHref", "(J)Ljava/lang/String;", CallWrapper<GetViewHref>::Proxy),
      OSTEL_NATIVE("getViewXml", "(J)Ljava/lang/String;", CallWrapper<GetViewXml>::Proxy),
      OSTEL_NATIVE("createElementHandle", "(JJ)J", CallWrapper<CreateElementHandle>::Proxy),
      OSTEL_NATIVE("deleteElementHandle", "(JJ)V", CallWrapper<DeleteElementHandle>::Proxy),
      OSTEL_NATIVE("duplicateElementHandle", "(JJ)J", CallWrapper<DuplicateElementHandle>::Proxy),
      OSTEL_NATIVE("getTopmostElement", "(J)J", CallWrapper<GetTopmostElement>::Proxy),
      OSTEL_NATIVE("getElementById", "(JJLjava/lang/String;Ljava/lang/String;)J", CallWrapper<GetElementById>::Proxy),
      OSTEL_NATIVE("getElementByIdNumber", "(JJ)J", CallWrapper<GetElementByIdNumber>::Proxy),
      OSTEL_NATIVE("getElementId", "(JJ)Ljava/lang/String;", CallWrapper<GetElementId>::Proxy),
      OSTEL_NATIVE("getElementIdNumber", "(JJ)J", CallWrapper<GetElementIdNumber>::Proxy),
      OSTEL_NATIVE("getElementTagName", "(JJ)Ljava/lang/String;", CallWrapper<GetElementTagName>::Proxy),
      OSTEL_NATIVE("getFirstChildElement", "(JJLjava/lang/String;)J",
                   (CallWrapper<Walk<pruliGetFirstChildElement, tsGetFirstChildElement>>::Proxy)),
      OSTEL_NATIVE("getLastChildElement", "(JJLjava/lang/String;)J",
                   (CallWrapper<Walk<pruliGetLastChildElement, tsGetLastChildElement>>::Proxy)),
      OSTEL_NATIVE("getNextSiblingElement", "(JJLjava/lang/String;)J",
                   (CallWrapper<Walk<pruliGetNextSiblingElement, tsGetNextSiblingElement>>::Proxy)),
      OSTEL_NATIVE("getPreviousSiblingElement", "(JJLjava/lang/String;)J",
                   (CallWrapper<Walk<pruliGetPreviousSiblingElement, tsGetPreviousSiblingElement>>::Proxy)),
      OSTEL_NATIVE("getParentElement", "(JJLjava/lang/String;)J",
                   (CallWrapper<Walk<pruliGetParentElement, tsGetParentElement>>::Proxy)),
      OSTEL_NATIVE("insertBeforeElement", "(JJJJ)J", CallWrapper<InsertBeforeElement>::Proxy),
      OSTEL_NATIVE("appendChildElement", "(JJJ)J", CallWrapper<AppendChildElement>::Proxy),
      OSTEL_NATIVE("removeChildElement", "(JJJ)V", CallWrapper<RemoveChildElement>::Proxy),
      OSTEL_NATIVE("contains", "(JJJ)Z", CallWrapper<Contains>::Proxy),
      OSTEL_NATIVE("hasAttribute", "(JJLjava/lang/String;)Z", CallWrapper<HasAttribute>::Proxy),
      OSTEL_NATIVE("getElementAttributeValue", "(JJLjava/lang/String;)Ljava/lang/String;",
                   CallWrapper<GetElementAttributeValue>::Proxy),
      OSTEL_NATIVE("setElementAttributeValue", "(JJLjava/lang/String;Ljava/lang/String;)V",
                   CallWrapper<SetElementAttributeValue>::Proxy),
      OSTEL_NATIVE("getElementSize", "(JJ[F)V", CallWrapper<GetElementSize>::Proxy),
      OSTEL_NATIVE("getElementVertexes", "(JJJ[F)V", CallWrapper<GetElementVertexes>::Proxy),
      OSTEL_NATIVE("isAnimationElement", "(JJ)Z", CallWrapper<IsAnimationElement>::Proxy),
      OSTEL_NATIVE("beginElementAnimation", "(JJ)V", CallWrapper<BeginElementAnimation>::Proxy),
      OSTEL_NATIVE("endElementAnimation", "(JJ)V", CallWrapper<EndElementAnimation>::Proxy),
      OSTEL_NATIVE("setFocus", "(JJZZ)V", CallWrapper<SetFocus>::Proxy),
      OSTEL_NATIVE("setWidgetValue", "(JJIZ)V", CallWrapper<SetWidgetValue>::Proxy),
      OSTEL_NATIVE("getWidgetValue", "(JJ[I)V", CallWrapper<GetWidgetValue>::Proxy),
      OSTEL_NATIVE("setWidgetState", "(JJIZ)V", CallWrapper<SetWidgetState>::Proxy),
      OSTEL_NATIVE("animateWidget", "(JJIZ)I", CallWrapper<AnimateWidget>::Proxy),
      OSTEL_NATIVE("setWidgetText", "(JJLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                   CallWrapper<SetWidgetText>::Proxy),
      OSTEL_NATIVE("getWidgetText", "(JJLjava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                   CallWrapper<GetWidgetText>::Proxy),
      OSTEL_NATIVE("setWidgetImage", "(JJLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                   CallWrapper<SetWidgetImage>::Proxy),
      OSTEL_NATIVE("getWidgetImage", "(JJLjava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                   CallWrapper<GetWidgetImage>::Proxy),
      OSTEL_NATIVE("reloadWidget", "(JJ)V", CallWrapper<ReloadWidget>::Proxy),
      OSTEL_NATIVE("setData", "(JJI[Ljava/lang/String;[Ljava/lang/String;)V", CallWrapper<SetData>::Proxy),
      OSTEL_NATIVE("callComplicationHelper", "(JJ)V", CallWrapper<CallComplicationHelper>::Proxy),
      OSTEL_NATIVE("getEventValue", "(JLjava/lang/String;)I", CallWrapper<GetEventValue>::Proxy),
      OSTEL_NATIVE("isCustomEvent", "(JI)Z", (CallWrapper<EventTest<pruliIsCustomEvent, tsIsCustomEvent>>::Proxy)),
      OSTEL_NATIVE("isKeyboardEvent", "(JI)Z",
                   (CallWrapper<EventTest<pruliIsKeyboardEvent, tsIsKeyboardEvent>>::Proxy)),
      OSTEL_NATIVE("isPointerEvent", "(JI)Z", (CallWrapper<EventTest<pruliIsPointerEvent, tsIsPointerEvent>>::Proxy)),
      OSTEL_NATIVE("isWidgetEvent", "(JI)Z", (CallWrapper<EventTest<pruliIsWidgetEvent, tsIsWidgetEvent>>::Proxy)),
      OSTEL_NATIVE("sendCustomEvent", "(JIZ)V", CallWrapper<SendCustomEvent>::Proxy),
      OSTEL_NATIVE("sendCustomEventToAll", "(JIZ)V", CallWrapper<SendCustomEventToAll>::Proxy),
      OSTEL_NATIVE("setCustomEvents", "([Ljava/lang/String;[I)V", CallWrapper<SetCustomEvents>::Proxy),
      OSTEL_NATIVE("setCustomColors", "([Ljava/lang/String;[I)V", CallWrapper<SetCustomColors>::Proxy),
      OSTEL_NATIVE("setTroveValue", set_trove.c_str(), CallWrapper<SetTroveValue>::Proxy),
      OSTEL_NATIVE("getTroveValue", get_trove.c_str(), CallWrapper<GetTroveValue>::Proxy),
      OSTEL_NATIVE("getTroveNameByIndex", "(JI)Ljava/lang/String;", CallWrapper<GetTroveNameByIndex>::Proxy),
      OSTEL_NATIVE("setLocaleTexts", "(J[Ljava/lang/String;[Ljava/lang/String;)V", CallWrapper<SetLocaleTexts>::Proxy),
      OSTEL_NATIVE("loadTimedStrings", "(JLjava/lang/String;[Ljava/lang/String;[J[JI)V",
                   CallWrapper<LoadTimedStrings>::Proxy),
      OSTEL_NATIVE("loadTimedTexture", "(JLjava/lang/String;JJIIIII[B)V", CallWrapper<LoadTimedTexture>::Proxy),
      OSTEL_NATIVE("resetCacheFile", "(JILjava/lang/String;)V", CallWrapper<ResetCacheFile>::Proxy),
  };
  // The table is built on the first call, and later calls return the same object, so the reference
  // stays valid for the caller.
  return rows;
}

}  // namespace ostel_jni
