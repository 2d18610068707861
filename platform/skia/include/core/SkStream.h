/*
 * Byte sinks behind one write() call: the fixed-size helpers of the base class go through it, and
 * the subclasses collect the bytes in a vector or use a FILE.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "include/core/SkData.h"

class SkWStream {
 public:
  virtual ~SkWStream();
  virtual bool write(const void* buffer, size_t size) = 0;
  virtual void flush() {}
  virtual size_t bytesWritten() const = 0;

  bool write8(uint8_t value) { return write(&value, 1); }
  /* Sends the bytes as they lie in memory, so their order is the machine's: 0x0102 goes out as 02
     01 on a little-endian CPU. */
  bool write16(uint16_t value) { return write(&value, 2); }
  bool write32(uint32_t value) { return write(&value, 4); }
  bool writeText(const char text[]);
};

class SkDynamicMemoryWStream : public SkWStream {
 public:
  bool write(const void* buffer, size_t size) override;
  /* Counts the bytes held now, so it falls back to 0 after reset(). */
  size_t bytesWritten() const override { return fBytes.size(); }
  void copyTo(void* dst) const;
  sk_sp<SkData> detachAsData();
  void reset() { fBytes.clear(); }

 private:
  std::vector<uint8_t> fBytes;
};

class SkFILEWStream : public SkWStream {
 public:
  explicit SkFILEWStream(const char path[]);
  ~SkFILEWStream() override;
  bool isValid() const { return fFile != nullptr; }
  bool write(const void* buffer, size_t size) override;
  void flush() override;
  size_t bytesWritten() const override { return fWritten; }

 private:
  FILE* fFile;
  size_t fWritten = 0;
};
