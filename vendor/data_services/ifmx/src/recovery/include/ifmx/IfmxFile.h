#pragma once

// A file of the data-services daemon opened for reading and writing whose
// first bytes are a metadata area of fixed-width text fields (each `width`
// characters, left-aligned, padded with spaces, then a newline), followed by
// a data area the owner addresses by position. No locking inside: the owner
// serialises every call. Failures are logged through Ifmx::LogMgr and
// returned as false, 0 or all ones.
//
// The path is a system path and opens under the path root.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Ifmx {

class IfmxFile {
 public:
  // One metadata field: its bytes exactly as they stand in the file.
  class Metadata {
   public:
    Metadata(std::string name, uint32_t width, int descriptor, long offset);
    // Stores and writes a value shorter than the text; false (field
    // unchanged) when it is `width + 1` characters or longer.
    bool putValue(const std::string& value);
    int getLength() const { return static_cast<int>(text_.size()); }
    int32_t getOffset() const { return offset_; }
    const std::string& text() const { return text_; }

   private:
    std::string name_;
    int32_t offset_;
    int descriptor_;
    std::string text_;
  };

  using ValueFunction = std::function<std::string(IfmxFile&)>;
  // (name, width, initial value function), in file order.
  using Field = std::tuple<std::string, uint32_t, ValueFunction>;

  explicit IfmxFile(std::string path);
  ~IfmxFile();
  IfmxFile(const IfmxFile&) = delete;
  IfmxFile& operator=(const IfmxFile&) = delete;

  // Opens or creates the file (mode 0600, never truncated), pre-allocates
  // `size` bytes, optionally fills them with random bytes, and writes the
  // metadata area with the fields' initial values.
  bool open(uint32_t size, const std::vector<Field>& fields, bool randomize);
  bool initMetadata(const std::vector<Field>& fields);
  void randomize();
  uint32_t write(const void* data, uint32_t length);
  uint32_t read(void* buffer, uint32_t length);
  bool seekStart();
  bool seekToPosition(int position);
  uint32_t getOffset() const { return offset_; }
  int getMetadataSize() const { return metadata_size_; }
  bool updateMetadata(const std::string& name, const std::string& value);
  bool updateMetadata(const std::string& name, std::string&& value);
  int close();

 private:
  bool seekTo(off_t position);

  std::unordered_map<std::string, Metadata> fields_;
  int metadata_size_ = 0;
  int descriptor_ = -1;
  uint32_t offset_ = 0;
  std::string path_;
  uint32_t file_size_ = 0;
};

}  // namespace Ifmx
