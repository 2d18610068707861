// The thread-safe wrappers. One table lists every wrapper with its result
// kind; one scope type carries the steps that all of them share.
#include "pruliapi/tsapi.h"

#include "event/event_context.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_handles.h"

// Runs public view functions one at a time per context, each inside an event context. The table at
// the end generates a ts function per row, and each hands its pruli call as a lambda to one of
// four templates. The template builds a Scope first, makes the call only if the scope opened, and
// otherwise gives back the failure value of its kind. The Scope's destructor then undoes whatever
// was set up, after the result has been computed.
extern "C" void tsapi_function(void) {}

namespace {

// Takes the mutex and opens the event context around one public call.
class Scope {
 public:
  // A constructor has no result, so the outcome stays in error_ and the templates must test open()
  // before they make the call. The steps build on each other: the context is needed for the mutex,
  // and the event context is entered only with the mutex held.
  explicit Scope(svgml* view) {
    ctx_ = (view != nullptr) ? view->ctx : nullptr;
    if (ctx_ == nullptr) {
      // No context: the entry below reports its own invalid argument and
      // the public function is not called.
      error_ = PRULI_REPORT(kPruliInvalid);
      // The result is dropped because error_ is already set. That error also keeps the destructor
      // from exiting an event context, whatever entered_ holds.
      event_enter_context(nullptr, 0, &entered_);
      debugbreak(__FILE__, __LINE__);
      return;
    }
    events_ = static_cast<event_context*>(glueGetEventContext(ctx_));
    // Read once and kept, so that entry and exit of the event context get the same time, however
    // long the call takes. A thread that has to wait for the mutex enters with the time from
    // before the wait.
    time_ = glueMonotonicTime(ctx_);
    // The host's own code is not passed on; the wrapper reports kPruliInvalid instead. locked_
    // stays false, so the destructor does not release a mutex that this thread never got.
    if (glueLockMultithreadingMutex(ctx_) != 0) {
      error_ = kPruliInvalid;
      debugbreak(__FILE__, __LINE__);
      return;
    }
    // Set before the event context is entered, so that a failed entry still releases the mutex in
    // the destructor.
    locked_ = true;
    // entered_ becomes 1 only when this call opened the context. When it was open already, an
    // outer caller owns it and must be the one to close it.
    error_ = event_enter_context(events_, time_, &entered_);
    if (error_ != 0) debugbreak(__FILE__, __LINE__);
  }
  // Undoes the constructor in reverse order. The exit of the event context runs with the mutex
  // still held, so its work cannot overlap with a wrapper on another thread.
  ~Scope() {
    // Both tests are needed: a failed entry leaves nothing to exit, and in a nested call the
    // temporary handles may still be in use by the outer scope.
    if (error_ == 0 && entered_ == 1) {
      // This call opened the scope: its temporary handles end with it.
      delete_temporary_handles(ctx_);
      event_exit_context(events_, time_, 1);
    }
    // Tests locked_ and not error_, because the event entry can fail after the mutex was taken.
    if (locked_) glueUnlockMultithreadingMutex(ctx_);
  }
  // A copy would exit the event context and release the mutex a second time.
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  bool open() const { return error_ == 0; }
  int error() const { return error_; }

 private:
  gluecontext* ctx_ = nullptr;
  event_context* events_ = nullptr;
  int64_t time_ = 0;
  // 1 when this scope must close the event context, 0 until the entry says so.
  int entered_ = 0;
  // 0 means that the public function may be called; otherwise the code that Status returns.
  int error_ = 0;
  bool locked_ = false;
};

// Entry errors and the public function's own errors share one result, so a caller that gets
// kPruliInvalid cannot tell from it whether the function ran.
template <typename Call>
int Status(svgml* view, Call call) {
  Scope scope(view);
  if (!scope.open()) return scope.error();
  return call();
}

// The returned handle becomes a persistent one; 1 and 2 stay as they are.
template <typename Call>
uint32_t Element(svgml* view, Call call) {
  // Stays open until the handle has been converted, since closing it may delete the temporary
  // handle that the call returned.
  Scope scope(view);
  if (!scope.open()) return 0;
  const uint32_t handle = call();
  // 0 means no element and the special handles are fixed numbers, so neither is converted or
  // deleted.
  if (handle == 0 || pruliapi::IsSpecial(handle)) return handle;
  // The new handle is made while the old one still resolves, and only then is the old one deleted.
  // If the call returns 70 and the persistent handle is 71, then 70 is deleted and the caller owns
  // 71. If no handle can be made, 70 is deleted all the same and the caller gets whatever the
  // creation returned.
  const uint32_t persistent = pruliCreateElementHandle(view, handle);
  pruliDeleteElementHandle(view, handle);
  return persistent;
}

// A failed entry gives Result{}, which is 0 or a null pointer and looks the same as a real 0 from
// the function. CreateElementHandle is listed with this kind and not with Element, because its
// result is already persistent and needs no second conversion.
template <typename Result, typename Call>
Result Value(svgml* view, Call call) {
  Scope scope(view);
  if (!scope.open()) return Result{};
  return call();
}

// A failed entry skips the call and the caller gets no sign of it.
template <typename Call>
void Nothing(svgml* view, Call call) {
  Scope scope(view);
  if (scope.open()) call();
}

}  // namespace

// kind, result, name, parameters, arguments.
#define TSAPI_WRAPPERS(X)                                                                       \
  X(Status, int, AnimateWidget, (svgml * view, uint32_t element, int32_t event, int animate),   \
    (view, element, event, animate))                                                            \
  X(Element, uint32_t, AppendChildElement, (svgml * view, uint32_t parent, uint32_t child),     \
    (view, parent, child))                                                                      \
  X(Status, int, BeginElementAnimation, (svgml * view, uint32_t element), (view, element))      \
  X(Value<uint32_t>, uint32_t, CreateElementHandle, (svgml * view, uint32_t element),           \
    (view, element))                                                                            \
  X(Status, int, DeleteElementHandle, (svgml * view, uint32_t element), (view, element))        \
  X(Value<int>, int, ElementContains, (svgml * view, uint32_t a, uint32_t b), (view, a, b))     \
  X(Status, int, EndElementAnimation, (svgml * view, uint32_t element), (view, element))        \
  X(Nothing, void, FreeMemory, (svgml * view, void* block), (view, block))                      \
  X(Status, int, GetElementAttributeValue,                                                      \
    (svgml * view, uint32_t element, const char* name, char* buffer, int size),                 \
    (view, element, name, buffer, size))                                                        \
  X(Element, uint32_t, GetElementById,                                                          \
    (svgml * view, uint32_t root, const char* id, const char* ns), (view, root, id, ns))        \
  X(Element, uint32_t, GetElementByIdNumber, (svgml * view, uint32_t number), (view, number))   \
  X(Value<const char*>, const char*, GetElementId, (svgml * view, uint32_t element),            \
    (view, element))                                                                            \
  X(Value<uint32_t>, uint32_t, GetElementIdNumber, (svgml * view, uint32_t element),            \
    (view, element))                                                                            \
  X(Value<const char*>, const char*, GetElementTagName, (svgml * view, uint32_t element),       \
    (view, element))                                                                            \
  X(Value<int32_t>, int32_t, GetEventValue, (svgml * view, const char* name), (view, name))     \
  X(Element, uint32_t, GetFirstChildElement, (svgml * view, uint32_t element, const char* ns),  \
    (view, element, ns))                                                                        \
  X(Element, uint32_t, GetLastChildElement, (svgml * view, uint32_t element, const char* ns),   \
    (view, element, ns))                                                                        \
  X(Element, uint32_t, GetNextSiblingElement, (svgml * view, uint32_t element, const char* ns), \
    (view, element, ns))                                                                        \
  X(Element, uint32_t, GetParentElement, (svgml * view, uint32_t element, const char* ns),      \
    (view, element, ns))                                                                        \
  X(Element, uint32_t, GetPreviousSiblingElement,                                               \
    (svgml * view, uint32_t element, const char* ns), (view, element, ns))                      \
  X(Element, uint32_t, GetTopmostElement, (svgml * view), (view))                               \
  X(Value<const char*>, const char*, GetViewHref, (svgml * view), (view))                       \
  X(Value<const char*>, const char*, GetViewId, (svgml * view), (view))                         \
  X(Value<int>, int, HasAttribute, (svgml * view, uint32_t element, const char* name),          \
    (view, element, name))                                                                      \
  X(Element, uint32_t, InsertBeforeElement,                                                     \
    (svgml * view, uint32_t parent, uint32_t reference, uint32_t element),                      \
    (view, parent, reference, element))                                                         \
  X(Value<int>, int, IsAnimationElement, (svgml * view, uint32_t element), (view, element))     \
  X(Value<int>, int, IsCustomEvent, (svgml * view, int32_t event), (view, event))               \
  X(Value<int>, int, IsKeyboardEvent, (svgml * view, int32_t event), (view, event))             \
  X(Value<int>, int, IsPointerEvent, (svgml * view, int32_t event), (view, event))              \
  X(Value<int>, int, IsWidgetEvent, (svgml * view, int32_t event), (view, event))               \
  X(Status, int, LoadView,                                                                      \
    (svgml * view, void* user_data, svgml_view_callback callback,                               \
     svgml_script_event_callback script_callback, const char* href),                            \
    (view, user_data, callback, script_callback, href))                                         \
  X(Status, int, LoadView3,                                                                     \
    (svgml * view, void* user_data, svgml_view_callback callback,                               \
     svgml_script_event_callback script_callback, const char* href, svgml** out_view),          \
    (view, user_data, callback, script_callback, href, out_view))                               \
  X(Status, int, ReloadView, (svgml * view), (view))                                            \
  X(Status, int, ReloadWidget, (svgml * view, uint32_t element), (view, element))               \
  X(Status, int, RemoveChildElement, (svgml * view, uint32_t parent, uint32_t child),           \
    (view, parent, child))                                                                      \
  X(Status, int, ResetView, (svgml * view), (view))                                             \
  X(Status, int, SendCustomEvent, (svgml * view, int32_t event, int animate),                   \
    (view, event, animate))                                                                     \
  X(Status, int, SetElementAttributeValue,                                                      \
    (svgml * view, uint32_t element, const char* name, const char* text),                       \
    (view, element, name, text))                                                                \
  X(Status, int, SetWidgetData,                                                                 \
    (svgml * view, uint32_t widget, int32_t tag, const void* data, int32_t size),               \
    (view, widget, tag, data, size))                                                            \
  X(Status, int, SetWidgetFocus, (svgml * view, uint32_t element, int focus, int animate),      \
    (view, element, focus, animate))                                                            \
  X(Status, int, UnloadView, (svgml * view), (view))

// Each row must name its first parameter view, since the body uses that name. The lambda may
// capture by reference because it runs before the wrapper returns. The ResetView row becomes int
// tsResetView(svgml* view) with the body return Status(view, [&] { return pruliResetView(view);
// }). The same return also serves FreeMemory, as a void function may return a void expression.
#define TSAPI_DEFINE(kind, result, name, parameters, arguments) \
  result ts##name parameters {                                  \
    return kind(view, [&] { return pruli##name arguments; });   \
  }

extern "C" {
// The functions have C linkage and cannot be overloaded, so a row whose parameters differ from the
// declaration in the header fails to compile.
TSAPI_WRAPPERS(TSAPI_DEFINE)
}  // extern "C"

#undef TSAPI_DEFINE
#undef TSAPI_WRAPPERS
