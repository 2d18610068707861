#pragma once

// The simulated watch's debug UART receive line (host build only): the bytes
// that arrive on a file descriptor (the host image's standard input) reach
// the UART as they come, as if typed on the device's console.

#include <cstddef>
#include <cstdint>

namespace vek::device::palvine::host {

// At most this many bytes wait unread on the UART; reading pauses until the
// firmware has taken some.
inline constexpr size_t kDebugUartInputBacklog = 4096;

// Copies what `fd` delivers to UART `module`'s receive line until end of
// input or a read error; returns the number of bytes copied. While `backlog`
// bytes wait unread it reads no more.
size_t FeedUartFrom(int fd, uint32_t module, size_t backlog = kDebugUartInputBacklog);

// FeedUartFrom(standard input, UART 0) on a thread of its own, when the
// process has a standard input.
void StartDebugUartInput();

}  // namespace vek::device::palvine::host
