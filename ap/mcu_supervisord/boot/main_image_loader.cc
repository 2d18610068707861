/*
 * Brings the image's sections into the MCU's memory and starts the image, in three layers: a
 * transport that makes single RPC calls over one held connection, a protocol that decides per
 * section whether and how often to write, and a loader that walks the ELF file and reports
 * telemetry. Control runs from LoadImage through LoadSection, once per loadable section, down to
 * the hash and chunk calls, and ends with BootImage. LoadImage needs a successful ProcessImageFile
 * and EstablishConnection first, in either order. The layers share the connection: while it is
 * null the transport's calls return UNAVAILABLE without sending anything.
 */
#include "mcu_supervisord/boot/main_image_loader.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/boot/stage_loaders.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {

using namespace std::chrono_literals;
using bootloader_rpc::Bytes;
using bootloader_rpc::CallUnary;
using bootloader_rpc::kUpdateService;
using vek::shared::data_link::VekDataLink;

namespace vek_bootloader_update_protocol {
namespace {

// Applies to each call, not to a whole load: a chunk whose five tries all time out takes about 25
// s to fail.
constexpr auto kCallTimeout = 5s;
// Passes over a whole section, repeated only when the hash read back is wrong. They multiply with
// the tries per chunk, so one chunk can be sent up to 5 * 5 = 25 times.
constexpr int kSectionAttempts = 5;
constexpr int kChunkTries = 5;

std::string Hex(const Bytes& bytes) {
  std::string text;
  // Two hex digits and the terminating NUL; a byte never needs more, and %02x keeps the leading
  // zero (0x0a gives "0a").
  char digits[3];
  for (std::byte b : bytes) {
    snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned>(b));
    text += digits;
  }
  return text;
}

}  // namespace

VekBootloaderUpdateTransport::VekBootloaderUpdateTransport(
    vek::shared::data_link::internal::FileDescriptorInterface& fd_interface)
    : pool_({VekDataLink::kBootloader}, fd_interface) {}

bool VekBootloaderUpdateTransport::OpenConnection() {
  // Repeated calls keep the open connection. After a failed attempt the pointer is still null, so
  // a later call tries again.
  if (connection_ != nullptr) return true;
  connection_ =
      ScopedConnection::Create(pool_, "Bootloader", 10s, bootloader_rpc::kBootloaderChannel,
                               bootloader_rpc::kPacketBufferBytes);
  return connection_ != nullptr;
}

void VekBootloaderUpdateTransport::CloseConnection() { connection_.reset(); }

pw::Result<Bytes> VekBootloaderUpdateTransport::GetMemRegionSHA256(uint32_t address,
                                                                   uint32_t size) {
  if (connection_ == nullptr) return pw::Status::Unavailable();
  const bootloader_rpc::UnaryAnswer answer =
      CallUnary(*connection_, kUpdateService, "MemRegionSHA256",
                bootloader_rpc::EncodeMemRegionSha256Request(address, size), kCallTimeout);
  // Folds transport, server and decoding errors into one result. A Result can't be built from an
  // OK status, so an OK status without a response becomes UNKNOWN.
  pw::Result<bootloader_rpc::MemRegionSha256Response> response =
      answer.responded && answer.status.ok()
          ? bootloader_rpc::DecodeMemRegionSha256Response(answer.payload)
          : pw::Result<bootloader_rpc::MemRegionSha256Response>(
                answer.status.ok() ? pw::Status::Unknown() : answer.status);
  if (!response.ok()) {
    SUP_LOG(ERROR, "| | - GetMemRegionSHA256 request error: status %s", response.status().str());
    return pw::Status::Internal();
  }
  // The call itself worked, but the server reports in its payload that it could not hash the
  // region. There is no retry here, and callers see INTERNAL for both kinds of failure.
  if (response->status != 0) {
    SUP_LOG(ERROR, "| | - GetMemRegionSHA256 response error: status %u",
            static_cast<unsigned>(response->status));
    return pw::Status::Internal();
  }
  return std::move(response->sha256);
}

pw::Status VekBootloaderUpdateTransport::LoadChunk(uint32_t address,
                                                   pw::span<const std::byte> data) {
  if (connection_ == nullptr) return pw::Status::Unavailable();
  const Bytes request = bootloader_rpc::EncodeLoadChunkRequest(address, data);
  const unsigned size = static_cast<unsigned>(data.size());
  // Each try resends the same bytes to the same address, so repeating a write whose answer was
  // lost does no harm to the contents.
  for (int attempt = 1; attempt <= kChunkTries; ++attempt) {
    const char* again = attempt < kChunkTries ? ". Will try again" : "";
    const bootloader_rpc::UnaryAnswer answer =
        CallUnary(*connection_, kUpdateService, "LoadChunk", request, kCallTimeout);
    pw::Result<uint32_t> status =
        answer.responded && answer.status.ok()
            ? bootloader_rpc::DecodeLoadChunkResponse(answer.payload)
            : pw::Result<uint32_t>(answer.status.ok() ? pw::Status::Unknown() : answer.status);
    if (!status.ok()) {
      // UNAVAILABLE ends the tries at once; timeouts, other errors and nonzero response statuses
      // use up the remaining ones.
      if (status.status().IsUnavailable()) {
        SUP_LOG(ERROR, "| | - LoadChunk request error: start address 0x%x, size %u, status %s",
                static_cast<unsigned>(address), size, status.status().str());
        return pw::Status::Unavailable();
      }
      SUP_LOG(ERROR, "| | - LoadChunk request error: start address 0x%x, size %u, status %s%s",
              static_cast<unsigned>(address), size, status.status().str(), again);
      continue;
    }
    if (*status != 0) {
      SUP_LOG(ERROR, "| | - LoadChunk response error: start address 0x%x, size %u, status %u%s",
              static_cast<unsigned>(address), size, static_cast<unsigned>(*status), again);
      continue;
    }
    return pw::OkStatus();
  }
  return pw::Status::Internal();
}

pw::Status VekBootloaderUpdateTransport::BootImage() {
  if (connection_ == nullptr) return pw::Status::Unavailable();
  const bootloader_rpc::UnaryAnswer answer =
      CallUnary(*connection_, kUpdateService, "BootImage", {}, kCallTimeout);
  // Only a missing answer counts as a timeout. A server that answers with DEADLINE_EXCEEDED itself
  // falls through to INTERNAL below.
  if (!answer.responded && answer.status.IsDeadlineExceeded()) {
    SUP_LOG(ERROR, "| - Failed to boot the main image - timeout");
    return pw::Status::DeadlineExceeded();
  }
  if (!answer.responded || !answer.status.ok()) {
    SUP_LOG(ERROR, "| - Failed to boot the main image: status %s", answer.status.str());
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

pw::Status VekBootloaderUpdateProtocol::LoadSection(const std::string& name, uint32_t address,
                                                    const std::byte* data, uint32_t size) {
  SUP_LOG(DEBUG,
          "| +- Checking and loading section (name: %s, physical_address: 0x%x, size: %d)...",
          name.c_str(), static_cast<unsigned>(address), static_cast<int>(size));
  Bytes local(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(data), size,
         reinterpret_cast<unsigned char*>(local.data()));
  // Asking for the hash first lets an unchanged section cost one call and no writes.
  pw::Result<Bytes> remote = transport_.GetMemRegionSHA256(address, size);
  if (!remote.ok()) {
    SUP_LOG(ERROR, "| +- Section SHA256 checking failed");
    return pw::Status::Internal();
  }
  // Compares length as well as contents, so a digest that is not 32 bytes long counts as a
  // mismatch.
  if (*remote == local) {
    SUP_LOG(DEBUG, "| +- Section loading not needed: SHA256 match");
    return pw::OkStatus();
  }
  for (int attempt = 1; attempt <= kSectionAttempts; ++attempt) {
    for (uint32_t offset = 0; offset < size; offset += bootloader_rpc::kChunkBytes) {
      // The last chunk carries the remainder: a 2000-byte section goes out as 960, 960 and 80
      // bytes at offsets 0, 960 and 1920.
      const uint32_t n = std::min(bootloader_rpc::kChunkBytes, size - offset);
      // A chunk that fails here has already used its own tries, so the section is given up without
      // another pass. Chunks written before it stay in the MCU's memory.
      if (!transport_.LoadChunk(address + offset, pw::span<const std::byte>(data + offset, n))
               .ok()) {
        SUP_LOG(ERROR, "| +- Section loading failed");
        return pw::Status::Internal();
      }
    }
    // Accepted chunks are not proof enough; the section counts as loaded only when the MCU's hash
    // of the whole region matches. A mismatch rewrites every chunk, since the hash does not tell
    // which one is wrong.
    remote = transport_.GetMemRegionSHA256(address, size);
    if (!remote.ok()) {
      SUP_LOG(ERROR, "| +- Section SHA256 checking (after loading) failed");
      return pw::Status::Internal();
    }
    if (*remote == local) {
      SUP_LOG(DEBUG, "| +- Section successfully loaded");
      return pw::OkStatus();
    }
    SUP_LOG(ERROR, "| +- Section loading failed: wrong section SHA256 %s%s", Hex(*remote).c_str(),
            attempt < kSectionAttempts ? ". Will try again" : "");
  }
  return pw::Status::Internal();
}

pw::Status VekBootloaderUpdateProtocol::BootImage() {
  const pw::Status status = transport_.BootImage();
  // After a successful boot the transport refuses further calls until it is opened again; after a
  // failure the connection is kept.
  if (status.ok()) transport_.CloseConnection();
  return status;
}

}  // namespace vek_bootloader_update_protocol

namespace main_image_loader {

// Opens the file only to find out early whether it can be read, then keeps the path; LoadImage
// opens it anew. Any open error other than EINTR, which is retried, is reported as NOT_FOUND.
pw::Status MainImageLoader::ProcessImageFile(const std::string& firmware_path) {
  int fd;
  do {
    fd = vek::pathroot::Open(firmware_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open MCU main image file");
    return pw::Status::NotFound();
  }
  close(fd);
  image_path_ = firmware_path;
  return pw::OkStatus();
}

bool MainImageLoader::EstablishConnection() {
  SUP_LOG(INFO, "+- Establishing connection with VBL...");
  if (!protocol_.EstablishConnection()) {
    SUP_LOG(ERROR, "+- Failed to establish connection with VBL");
    return false;
  }
  SUP_LOG(INFO, "+- Connection successfully established with VBL");
  connected_ = true;
  return true;
}

void MainImageLoader::LogMainImageLoadingTriggered() {
  boot_telemetry::LogStageLoadingTriggered(stats_.get(), boot_telemetry::kMainImage,
                                           boot_telemetry::kUpdate);
}

void MainImageLoader::LogMainImageLoadingCompleted(pw::Status status) {
  boot_telemetry::LogStageLoadingCompleted(stats_.get(), boot_telemetry::kMainImage,
                                           boot_telemetry::kUpdate, status);
}

pw::Status MainImageLoader::LoadImage() {
  // Checked before the telemetry, so a call made too early reports no stage start that would lack
  // its end.
  if (!connected_ || !image_path_.has_value()) return pw::Status::FailedPrecondition();
  LogMainImageLoadingTriggered();
  SUP_LOG(INFO, "+- Loading MCU main image...");
  {
    elf_loader::ElfLoader elf(*image_path_);
    // An unreadable ELF file is carried as DATA_LOSS into the common failure path below, so it too
    // gets its completion event.
    pw::Status loaded = elf.ok() ? pw::OkStatus() : pw::Status::DataLoss();
    for (const auto& section : elf.loadable()) {
      // Stops at the first failure: later sections are not sent and the image is not booted.
      if (!loaded.ok()) break;
      loaded = protocol_.LoadSection(section.name, section.address, section.data, section.size);
    }
    if (!loaded.ok()) {
      SUP_LOG(ERROR, "+- Failed to load MCU main image");
      // Telemetry gets the detailed status, while the caller gets only INTERNAL.
      LogMainImageLoadingCompleted(loaded);
      return pw::Status::Internal();
    }
  }
  SUP_LOG(INFO, "+- MCU main image successfully loaded");
  SUP_LOG(INFO, "+- Booting MCU main image...");
  const pw::Status booted = protocol_.BootImage();
  // The stage covers loading and booting, so its end is reported once, here with the boot's status
  // or above when loading failed.
  LogMainImageLoadingCompleted(booted);
  if (!booted.ok()) {
    SUP_LOG(ERROR, "+- Failed to boot the MCU main image");
    return pw::Status::Internal();
  }
  SUP_LOG(INFO, "+- MCU main image successfully booted");
  return pw::OkStatus();
}

}  // namespace main_image_loader

}  // namespace mcu_supervisord
