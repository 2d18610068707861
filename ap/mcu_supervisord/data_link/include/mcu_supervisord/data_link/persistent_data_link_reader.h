#pragma once

// Keeps a receive link open for good, reopening it whenever it drops, and
// hands every packet to a callback (on the link's thread).

#include <memory>
#include <mutex>
#include <string>

#include "pw_bytes/span.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_function/function.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::shared::data_link {

class PersistentDataLinkReader final : public DataLink::Client {
 public:
  using Callback = pw::Function<void(pw::ConstByteSpan), 8 * sizeof(void*)>;

  PersistentDataLinkReader(DataLink& link, std::string name, Callback callback);
  ~PersistentDataLinkReader() override;
  PersistentDataLinkReader(const PersistentDataLinkReader&) = delete;
  PersistentDataLinkReader& operator=(const PersistentDataLinkReader&) = delete;

  void Open();
  // Asks the link to close and returns at once.
  void Close();
  // Closes and waits up to 1 s for the link to report the close.
  void CloseBlocking();

  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

 private:
  void ArmRead();
  // Returns whether a close was started.
  bool StartClose();
  bool StartCloseLocked();  // mutex_ held

  DataLink& link_;
  const std::string name_;
  std::unique_ptr<std::byte[]> buffer_;
  const size_t buffer_size_;
  Callback callback_;
  std::mutex mutex_;
  // Told of the close under mutex_: a closer that sees the close may destroy
  // the reader, so the link's thread must be done with it by then.
  pw::chrono::stl::ConditionVariable closed_;
  bool open_ = false;
  bool closing_ = false;
};

}  // namespace vek::shared::data_link
