/*
 * Moves bytes between a UART descriptor and the packetizer. StartProcessing sets a watch whose
 * callback runs Recv; that does one successful read and feeds the packetizer until the buffer is
 * used up. Send works the other way, looping over partial writes and returning the count written,
 * which is below the requested size after a failure.
 */
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/transport/transport_uart_h4.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::transport {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using util::LogSeverity;
using util::SystemCallWrapper;

constexpr char kTag[] = "bluetooth_hal.transport.data_processor";

}  // namespace

DataProcessor::DataProcessor(int fd, HciPacketizer::PacketCallback callback)
    : fd_(fd), packetizer_(std::move(callback)) {}

// The watch callback captures this object and uses its buffer and packetizer, so watching stops
// before those members are destroyed.
DataProcessor::~DataProcessor() { watcher_.StopWatching(); }

void DataProcessor::StartProcessing() {
  watcher_.StartWatching(fd_, [this](int fd) { Recv(fd); });
}

void DataProcessor::Recv(int fd) {
  ssize_t n_read;
  do {
    n_read = SystemCallWrapper::GetWrapper().Read(fd, buffer_.get(), kReadBufferSize);
  } while (n_read < 0 && errno == EINTR);
  if (n_read == 0) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "Recv"
        << ": Unexpected EOF reading the packet type!";
    return;
  }
  if (n_read < 0) {
    // Nothing is available right now, so this wake-up ends quietly; other errors are fatal.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    util::LogFatal(kTag,
                   std::string("Recv") + ": Read packet type error: " + std::strerror(errno) + ".");
  }
  std::span<const uint8_t> rest(buffer_.get(), static_cast<size_t>(n_read));
  while (!rest.empty()) {
    // Each pass consumes only part of the data: if 4 of 10 bytes are taken, the next pass sees the
    // remaining 6.
    const size_t consumed = packetizer_.ProcessData(rest);
    // Without progress the loop would never end, so a coredump is requested and the remaining
    // bytes are dropped.
    if (consumed == 0) {
      debug::DebugCentral::Get().GenerateCoredump(
          debug::CoredumpErrorCode::kControllerUnimplementedPacketType);
      return;
    }
    rest = rest.subspan(consumed);
  }
}

size_t DataProcessor::Send(std::span<const uint8_t> bytes) {
  size_t total = 0;
  while (total < bytes.size()) {
    // Resumes after the bytes already accepted: with 4 of 10 written, the next write starts at
    // offset 4 with length 6.
    iovec vector{const_cast<uint8_t*>(bytes.data() + total), bytes.size() - total};
    const ssize_t written = SystemCallWrapper::GetWrapper().Writev(fd_, &vector, 1);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
          << "Send"
          << ": Error writing to UART (" << std::strerror(errno) << ").";
      return total;
    }
    if (written == 0) {
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag) << "Send"
                                                                  << ": Zero bytes written.";
      return total;
    }
    total += static_cast<size_t>(written);
    if (total < bytes.size()) {
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
          << "Send"
          << ": " << total << " bytes written, " << bytes.size() - total << " bytes remaining.";
    }
  }
  return total;
}

}  // namespace bluetooth_hal::transport
