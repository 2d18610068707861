// The engine's accessibility walk on the host's TivroA11yBridge: one
// up-call per call, skipped when the bridge lacks that method.
#include "glue/glue.h"
#include "jni/jni_host.h"
#include "log/log.h"

namespace ostel_jni {
namespace {

// The values index the method table in the globals, which the bridge's loader fills by position
// from its list of names. A new or moved entry has to change in both places.
enum A11yMethod {
  kStart,
  kStartElement,
  kSetAriaLabel,
  kSetBoundingBox,
  kSetIsEnabled,
  kSetClassId,
  kEndElement,
  kEnd
};

// The environment for an up-call of the method, or null (the call is then
// skipped; a failed attach was reported).
JNIEnv* A11yEnv(void* user, A11yMethod method, NativeContext** out) {
  // The user pointer is the context that InstallA11yHost stored in the host table.
  auto* context = static_cast<NativeContext*>(user);
  *out = context;
  // Tested before the environment is asked for, so a call that would be skipped anyway does not
  // attach the thread to the VM.
  if (context == nullptr || context->a11y == nullptr || Globals().a11y[method] == nullptr) return nullptr;
  return UpcallEnv();
}

// Element ids are unsigned and widen without a sign: 0xFFFFFFFF reaches Java as 4294967295, not as
// -1.
jlong Long(uint32_t element) { return static_cast<jlong>(element); }

// Gives 0 whether or not the host was reached, so a missing bridge or method does not look like an
// error to the engine.
int Start(void* user) {
  NativeContext* c;
  if (JNIEnv* env = A11yEnv(user, kStart, &c)) env->CallVoidMethod(c->a11y, Globals().a11y[kStart]);
  return 0;
}

// A text argument as a new Java string; null text gives -1 (reported)
// without an up-call.
int WithText(void* user, A11yMethod method, const char* text, bool empty_allowed,
             void (*call)(JNIEnv*, NativeContext*, jstring, const void*), const void* arguments) {
  // The text is checked before the bridge is looked up, so a bad text gives -1 even when no bridge
  // is set.
  if (text == nullptr || (!empty_allowed && text[0] == '\0')) {
    PRULI_REPORT(-1);
    return -1;
  }
  NativeContext* c;
  JNIEnv* env = A11yEnv(user, method, &c);
  if (env == nullptr) return 0;
  jstring string = env->NewStringUTF(text);
  // A failed allocation leaves its Java exception pending, and UpcallEnv then skips later up-calls
  // until it is cleared.
  if (string == nullptr) return 0;
  // The arguments point into the caller's stack frame, which holds because the function runs
  // before this one returns.
  call(env, c, string, arguments);
  // One walk can create many strings within a single native call, so each local reference is
  // dropped at once instead of piling up.
  env->DeleteLocalRef(string);
  return 0;
}

// Packs the values into one object, because WithText carries a single untyped pointer to a lambda
// that cannot capture.
struct ElementArguments {
  void* view;
  uint32_t element;
  int number;
  int is_root;
};

int StartElement(void* user, void* view, uint32_t element, const char* id, int number, int is_root) {
  ElementArguments a{view, element, number, is_root};
  return WithText(
      user, kStartElement, id, false,
      [](JNIEnv* env, NativeContext* c, jstring s, const void* p) {
        const auto* a = static_cast<const ElementArguments*>(p);
        // The order and the casts follow the signature (JJLjava/lang/String;IZ)V. Variadic
        // arguments are not converted to it, so a value of the wrong width would be misread.
        env->CallVoidMethod(c->a11y, Globals().a11y[kStartElement],
                            static_cast<jlong>(reinterpret_cast<uintptr_t>(a->view)), Long(a->element), s,
                            static_cast<jint>(a->number), static_cast<jboolean>(a->is_root != 0));
      },
      &a);
}

int SetClassId(void* user, uint32_t element, const char* tag) {
  return WithText(
      user, kSetClassId, tag, false,
      [](JNIEnv* env, NativeContext* c, jstring s, const void* p) {
        env->CallVoidMethod(c->a11y, Globals().a11y[kSetClassId], Long(*static_cast<const uint32_t*>(p)), s);
      },
      &element);
}

// Unlike an id or a class tag, an empty label is passed on to the host.
int SetAriaLabel(void* user, uint32_t element, const char* label) {
  return WithText(
      user, kSetAriaLabel, label, true,
      [](JNIEnv* env, NativeContext* c, jstring s, const void* p) {
        env->CallVoidMethod(c->a11y, Globals().a11y[kSetAriaLabel], Long(*static_cast<const uint32_t*>(p)), s);
      },
      &element);
}

int SetBoundingBox(void* user, uint32_t element, int left, int top, int right, int bottom) {
  NativeContext* c;
  if (JNIEnv* env = A11yEnv(user, kSetBoundingBox, &c)) {
    env->CallVoidMethod(c->a11y, Globals().a11y[kSetBoundingBox], Long(element), static_cast<jint>(left),
                        static_cast<jint>(top), static_cast<jint>(right), static_cast<jint>(bottom));
  }
  return 0;
}

int SetIsEnabled(void* user, uint32_t element, int enabled) {
  NativeContext* c;
  if (JNIEnv* env = A11yEnv(user, kSetIsEnabled, &c)) {
    // Compared with 0 rather than just cast, since jboolean has 8 bits and a value such as 256
    // would turn into false.
    env->CallVoidMethod(c->a11y, Globals().a11y[kSetIsEnabled], Long(element), static_cast<jboolean>(enabled != 0));
  }
  return 0;
}

int EndElement(void* user, uint32_t element) {
  NativeContext* c;
  if (JNIEnv* env = A11yEnv(user, kEndElement, &c))
    env->CallVoidMethod(c->a11y, Globals().a11y[kEndElement], Long(element));
  return 0;
}

int End(void* user) {
  NativeContext* c;
  if (JNIEnv* env = A11yEnv(user, kEnd, &c)) env->CallVoidMethod(c->a11y, Globals().a11y[kEnd]);
  return 0;
}

}  // namespace

void InstallA11yHost(NativeContext* context, bool on) {
  if (!on) {
    glueSetA11yHost(context->engine, nullptr);
    return;
  }
  // The table lives in the context, not on the stack, so the pointer handed to the engine stays
  // valid after this returns, for as long as the context exists.
  glue_a11y_host& host = context->a11y_host;
  // Reset first, so nothing from an earlier installation remains in it; the engine is given the
  // table only once it is filled.
  host = glue_a11y_host{};
  host.user = context;
  host.start = Start;
  host.start_element = StartElement;
  host.set_class_id = SetClassId;
  host.set_aria_label = SetAriaLabel;
  host.set_bounding_box = SetBoundingBox;
  host.set_is_enabled = SetIsEnabled;
  host.end_element = EndElement;
  host.end = End;
  glueSetA11yHost(context->engine, &host);
}

}  // namespace ostel_jni
