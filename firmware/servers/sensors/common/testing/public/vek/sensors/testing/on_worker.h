#pragma once

// Runs a function on a sensor worker from a test and waits for it: the
// test's clock is settled (`settle`) until the worker has run it, at most
// 100 times; a function that never ran fails the test.

#include <gtest/gtest.h>

#include <atomic>

#include "vud/vud_err.h"

namespace vek::sensors::testing {

template <typename Worker, typename Fn, typename Settle>
void RunOnWorker(Worker& worker, Fn& fn, Settle settle) {
  struct Ctx {
    Fn* fn;
    std::atomic<bool> done{false};  // set on the worker, polled here
  } ctx{&fn};
  ASSERT_EQ(worker.Enqueue(
                [](void* p) {
                  auto* c = static_cast<Ctx*>(p);
                  (*c->fn)();
                  c->done.store(true, std::memory_order_release);
                },
                &ctx),
            vud::kErrNone);
  for (int i = 0; i < 100 && !ctx.done.load(std::memory_order_acquire); ++i) settle();
  ASSERT_TRUE(ctx.done.load(std::memory_order_acquire));
}

}  // namespace vek::sensors::testing
