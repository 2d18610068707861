// The application the Java host starts: its initial views come from the
// callbacks object's `getInitialViews`, its start hook and its views' events
// go back to the host.
#include <jni.h>
#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_bridge.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "widget/widget.h"

namespace {

using ostel_jni::Globals;
using ostel_jni::NativeContext;

constexpr int kMaxViews = 3;
constexpr int kMaxNameBytes = 127;
constexpr int kTooMany = 75;
// The pool of the application's own allocations.
constexpr int kApplicationMemory = 1;

// One allocation in engine memory: the view names, the view table and the
// definition that points at both. On a 32-bit target it is 484 bytes; here
// the pointers are full width.
struct ApplicationBlock {
  char names[kMaxViews][kMaxNameBytes + 1];
  pruli_app_view views[kMaxViews];
  pruli_app_definition definition;
};

// A host that names no views: an application without initial views, the
// window at its configured size.
pruli_app_definition g_empty_application = {
    PRULI_APP_DEFINITION_TAG, PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED, 0, nullptr, 0, nullptr, 0, {}};

int Fail(ApplicationBlock* block, gluecontext* ctx, int code) {
  if (block != nullptr) glueFreeMemory(ctx, block);
  return PRULI_REPORT(code);
}

}  // namespace

extern "C" {

int glueCallJavaOnAppStart(glueviewcontext* view, int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  NativeContext* context = ostel_jni::ContextForEngine(view->context);
  jmethodID method = Globals().callbacks[ostel_jni::kApplicationStart];
  if (context == nullptr || context->callbacks == nullptr || method == nullptr) return PRULI_REPORT(kPruliInvalid);
  JNIEnv* env = ostel_jni::UpcallEnv();
  if (env == nullptr) return 0;
  env->CallVoidMethod(context->callbacks, method, static_cast<jlong>(reinterpret_cast<uintptr_t>(view)));
  return 0;
}

int onAppExit(glueviewcontext* view) {
  auto* block = static_cast<ApplicationBlock*>(pruliGetApplicationContext(view));
  if (block == nullptr) return 0;
  pruliSetApplicationContext(view, nullptr);
  glueSetCustomEvents(view->context, nullptr, 0);
  memset(&block->definition, 0, sizeof(block->definition));
  glueFreeMemory(view->context, block);
  return 0;
}

int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out) {
  (void)ignored;
  // A process without a Java VM (the engine's own tests) starts the
  // application registered in the engine.
  if (Globals().vm == nullptr) return pruli_registered_app(view, out);
  if (view == nullptr || view->context == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->context;
  *out = pruli_application{};
  JNIEnv* env = ostel_jni::UpcallEnv();
  if (env == nullptr) return PRULI_REPORT(kPruliInvalid);
  NativeContext* context = ostel_jni::ContextForEngine(ctx);
  jmethodID method = Globals().callbacks[ostel_jni::kGetInitialViews];
  if (context == nullptr || context->callbacks == nullptr || method == nullptr) return PRULI_REPORT(kPruliInvalid);

  auto names = static_cast<jobjectArray>(env->CallObjectMethod(context->callbacks, method, static_cast<jint>(kMaxViews),
                                                               static_cast<jint>(kMaxNameBytes)));
  if (env->ExceptionCheck() || names == nullptr) {
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      env->ExceptionClear();
    }
    return PRULI_REPORT(kPruliInvalid);
  }
  const jsize count = env->GetArrayLength(names);
  if (count == 0) {
    env->DeleteLocalRef(names);
    out->definition = &g_empty_application;
    return 0;
  }
  if (count > kMaxViews) {
    env->DeleteLocalRef(names);
    return PRULI_REPORT(kTooMany);
  }
  auto* block = static_cast<ApplicationBlock*>(glueAllocMemory(ctx, kApplicationMemory, sizeof(ApplicationBlock)));
  if (block == nullptr) {
    env->DeleteLocalRef(names);
    return PRULI_REPORT(kPruliNoMemory);
  }
  memset(block, 0, sizeof(*block));
  for (jsize i = 0; i < count; i++) {
    auto name = static_cast<jstring>(env->GetObjectArrayElement(names, i));
    block->views[i] = {nullptr, pruliJavaApplicationCallback, 0};
    if (name == nullptr) continue;  // the default view
    const jsize bytes = env->GetStringUTFLength(name);
    const char* chars = bytes > 0 && bytes <= kMaxNameBytes ? env->GetStringUTFChars(name, nullptr) : nullptr;
    if (chars != nullptr) {
      memcpy(block->names[i], chars, static_cast<size_t>(bytes));
      env->ReleaseStringUTFChars(name, chars);
      block->views[i].name = block->names[i];
    }
    env->DeleteLocalRef(name);
    if (chars == nullptr) {
      env->DeleteLocalRef(names);
      return Fail(block, ctx, bytes > kMaxNameBytes ? kTooMany : kPruliInvalid);
    }
  }
  env->DeleteLocalRef(names);

  block->definition = pruli_app_definition{PRULI_APP_DEFINITION_TAG,
                                           PRULI_UNDEFINED,
                                           PRULI_UNDEFINED,
                                           PRULI_UNDEFINED,
                                           0,
                                           block->views,
                                           static_cast<int32_t>(count),
                                           reinterpret_cast<const void* const*>(tivro_vendor_widget_list),
                                           tivro_vendor_widget_list != nullptr ? tivro_vendor_widget_count : 0,
                                           {}};
  // The device layer's custom events, until the application exits.
  if (glueSetCustomEvents(ctx, tivro_vendor_custom_events_list(), tivro_vendor_custom_events_count()) != 0) {
    return Fail(block, ctx, kPruliInvalid);
  }
  *out = pruli_application{&block->definition, glueCallJavaOnAppStart, onAppExit, block};
  return 0;
}

}  // extern "C"
