#pragma once

namespace pw::thread {

// Base of the kernel-specific thread options (pw::thread::freertos::Options).
class Options {
 protected:
  constexpr Options() = default;
};

}  // namespace pw::thread
