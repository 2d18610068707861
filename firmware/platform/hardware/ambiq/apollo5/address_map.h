#pragma once

// Device addresses as pointers. On the MCU an address is the pointer; on the
// host the memories are simulated (platform/ambiq) and an address maps to
// their host memory. Code that walks memory by device address (start-up
// tables, the main stack, the crash region) goes through DeviceMemory so it
// runs unchanged on both builds.

#include <cstddef>
#include <cstdint>

namespace vek::hardware::ambiq::apollo5 {

// The memory at [address, address + size). On the host, an address that is
// not simulated memory (or the PSRAM window while it is not mapped) is a bus
// fault: a fatal crash.
void* DeviceMemory(uint32_t address, uint64_t size);

// The MCU address of `pointer`. On the host: the simulated address when the
// memory [pointer, pointer + size) lies in one simulated memory, else the
// host address itself (host memory outside the MCU's map, with its real
// alignment).
uintptr_t DeviceAddressOf(const void* pointer, size_t size);

template <typename T>
T* DevicePointer(uint32_t address, uint32_t count = 1) {
  return static_cast<T*>(DeviceMemory(address, uint64_t{sizeof(T)} * count));
}

}  // namespace vek::hardware::ambiq::apollo5
