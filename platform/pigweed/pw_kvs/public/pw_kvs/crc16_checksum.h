/*
 * Keeps a running CRC: every Update continues from the last result, so data may arrive in pieces
 * until Reset.
 */
#pragma once

// Entry checksum: CRC-16/CCITT from the initial value 0xFFFF.

#include <cstdint>

#include "pw_checksum/crc16_ccitt.h"
#include "pw_kvs/checksum.h"

namespace pw::kvs {

class ChecksumCrc16 final : public ChecksumAlgorithm {
 public:
  // The base class views crc_ in place, so Finish needs no copying step.
  ChecksumCrc16() : ChecksumAlgorithm(span(reinterpret_cast<const std::byte*>(&crc_), 2)) {}

  void Reset() override { crc_ = checksum::Crc16Ccitt::kInitialValue; }
  void Update(span<const std::byte> data) override {
    crc_ = checksum::Crc16Ccitt::Calculate(data, crc_);
  }

 private:
  uint16_t crc_ = checksum::Crc16Ccitt::kInitialValue;
};

}  // namespace pw::kvs
