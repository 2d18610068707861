#pragma once

// Runs test code inside a host entry of a started engine: the entry pattern
// holds the context mutex around it and the pending work runs when it
// returns.

#include <functional>

#include "event/event_context.h"

namespace pruli::testing {

inline int InEntry(gluecontext* ctx, int64_t time, std::function<int()> work) {
  struct Box {
    std::function<int()>* work;
    static int Run(gluecontext*, int64_t, void* user) { return (*static_cast<Box*>(user)->work)(); }
  } box{&work};
  return execute_event_callback(ctx, time, Box::Run, &box);
}

}  // namespace pruli::testing
