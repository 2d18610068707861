#pragma once

// Options of a thread on the kernel: name, priority, stack size and the
// static context. The stack comes from the context; the stack size field is
// kept for the record only.

#include <cstddef>

#include "FreeRTOS.h"
#include "pw_assert/assert.h"
#include "pw_thread/options.h"
#include "pw_thread_freertos/config.h"
#include "pw_thread_freertos/context.h"

namespace pw::thread::freertos {

class Options : public thread::Options {
 public:
  constexpr Options() = default;
  constexpr Options(const Options&) = default;
  constexpr Options& operator=(const Options&) = default;

  // The name is not copied: it must outlive the thread.
  constexpr Options& set_name(const char* name) {
    name_ = name;
    return *this;
  }
  // A kernel priority: higher runs first.
  constexpr Options& set_priority(UBaseType_t priority) {
    PW_ASSERT(priority <= config::kMaximumPriority);
    priority_ = priority;
    return *this;
  }
  constexpr Options& set_stack_size(size_t size_words) {
    PW_ASSERT(size_words >= config::kMinimumStackSizeWords);
    stack_size_words_ = size_words;
    return *this;
  }
  constexpr Options& set_static_context(StaticContext& context) {
    context_ = &context;
    return *this;
  }

  constexpr const char* name() const { return name_; }
  constexpr UBaseType_t priority() const { return priority_; }
  constexpr size_t stack_size_words() const { return stack_size_words_; }
  constexpr StaticContext* static_context() const { return context_; }

 private:
  const char* name_ = config::kDefaultName;
  UBaseType_t priority_ = config::kDefaultPriority;
  size_t stack_size_words_ = config::kDefaultStackSizeWords;
  StaticContext* context_ = nullptr;
};

}  // namespace pw::thread::freertos
