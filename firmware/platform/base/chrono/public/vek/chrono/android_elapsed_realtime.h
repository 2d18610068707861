#pragma once

// The application processor's elapsed-realtime clock, in nanoseconds. It is
// known only once the application processor has synchronised its time with
// this core; the sensor framework's time manager keeps that model and is the
// clock's source.

#include <chrono>
#include <cstdint>
#include <optional>

#include "pw_containers/intrusive_list.h"
#include "pw_function/function.h"

namespace vek::chrono {

// A function to call once the time is synchronised. It stays registered (and
// must outlive its registration) until it has been called.
class ClockSyncedCallback : public pw::IntrusiveList<ClockSyncedCallback>::Item {
 public:
  explicit ClockSyncedCallback(pw::Function<void(), 2 * sizeof(void*)>&& function)
      : function_(std::move(function)) {}
  void operator()() const { function_(); }

 private:
  pw::Function<void(), 2 * sizeof(void*)> function_;
};

// What the sensor framework's time manager provides.
class AndroidTimeSource {
 public:
  // The application processor's elapsed realtime now, in nanoseconds; 0
  // while the time is not synchronised.
  virtual uint64_t AndroidTimeNs() = 0;
  // Calls `callback` once the time is synchronised (at once if it already is).
  virtual void RegisterClockSyncedCallback(ClockSyncedCallback& callback) = 0;

 protected:
  ~AndroidTimeSource() = default;
};

struct AndroidElapsedRealtime {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<AndroidElapsedRealtime>;

  // Empty while the time is not synchronised (or no source is installed).
  static std::optional<time_point> now();

  // Calls `callback` once the time is synchronised, at once if it already
  // is. Callbacks registered before a source is installed are handed to it,
  // in their order, when it is.
  static void RegisterClockSyncedCallback(ClockSyncedCallback& callback);

  // Installs the source (the time manager does, when it starts).
  static void SetSource(AndroidTimeSource* source);
};

}  // namespace vek::chrono
