#pragma once

namespace pw::this_thread {

// Lets other ready threads of the same priority run.
void yield() noexcept;

}  // namespace pw::this_thread
