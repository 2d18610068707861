// Writes the seed corpus of vud_bus_req_fuzz: I2C and SPI transfer requests
// made by the framework's own builders. To regenerate the checked-in corpus,
// from the source tree:
//   build/host/firmware/vud/firmware/bus/vud_bus_req_fuzz_seeds
//   firmware/vud/firmware/bus/fuzz_corpus
#include <cstdint>
#include <cstring>
#include <vector>

#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_fuzz_seeds.h"
#include "vud_bus_req_fuzz_env.h"

namespace {

using vud::testing::SeedBytes;
using vud::testing::SeedSeq;

// The type table passed here is the one the fuzz target hands to ForEachFuzzRequest, so both sides
// read a record's selector against the same list. Reordering that list changes what the already
// written seeds send.
SeedBytes Record(int32_t type, const SeedBytes& payload) {
  return vud::testing::FuzzReqRecord(vud::testing::kBusFuzzReqTypes, type, payload);
}

std::vector<uint8_t> Name(const char* name) {
  // The + 1 copies the terminating NUL too, which the servers demand as the last byte:
  // "vek_i2c_12" becomes 11 bytes.
  std::vector<uint8_t> out(name, name + std::strlen(name) + 1);
  return out;
}

SeedBytes I2c(const char* bus, uint32_t addr, const std::vector<uint8_t>& tx, uint32_t rx_size,
              bool ccc = false, uint32_t ccc_code = 0) {
  flatbuffers::FlatBufferBuilder fbb(128);
  // The nested CreateVector calls run before the table is started, as FlatBuffers requires of a
  // table's children.
  fbb.Finish(vud::CreateVudMsgI2cTransferReq(fbb, fbb.CreateVector(Name(bus)), 400000, addr,
                                             fbb.CreateVector(tx), rx_size, ccc, ccc_code));
  return Record(vud::kVudReqI2cTransfer, vud::testing::SeedOf(fbb));
}

SeedBytes Spi(const char* bus, const std::vector<uint8_t>& tx, uint32_t mode, uint32_t word) {
  flatbuffers::FlatBufferBuilder fbb(128);
  fbb.Finish(vud::CreateVudMsgSpiTransferReq(fbb, fbb.CreateVector(Name(bus)), fbb.CreateVector(tx),
                                             mode, 8000000, word));
  return Record(vud::kVudReqSpiTransfer, vud::testing::SeedOf(fbb));
}

}  // namespace

int main(int argc, char** argv) {
  vud::testing::SeedWriter seeds(argc, argv);
  if (!seeds.ok()) return seeds.Finish();
  seeds.Write("i2c_read_id", I2c("vek_i2c_12", vud::testing::kFuzzI2cDevice, {0x90}, 1));
  // The first record stores 0x03 in register 0x80; the second selects 0x80 again and reads four
  // bytes from there.
  seeds.Write("i2c_write_read",
              SeedSeq({I2c("vek_i2c_12", vud::testing::kFuzzI2cDevice, {0x80, 0x03}, 0),
                       I2c("vek_i2c_12", vud::testing::kFuzzI2cDevice, {0x80}, 4)}));
  // An "i3c" name takes the server's I3C configuration branch, and the empty tx makes the CCC a
  // read of two bytes.
  seeds.Write("i2c_ccc", I2c("vek_i3c_12", 0x30, {}, 2, true, 0x90));
  seeds.Write("i2c_nak", I2c("vek_i2c_2", 0x55, {0x00}, 1));
  seeds.Write("spi_read", Spi("vek_spi_4", {0x8F, 0x00}, 1, 8));
  // Two refusals in one seed: mode 5 is above the highest mode, 4, and the second record has a
  // valid mode but word size 12.
  seeds.Write("spi_bad_mode",
              SeedSeq({Spi("vek_spi_4", {0x0F, 0x01}, 5, 8), Spi("vek_spi_4", {0x0F}, 4, 12)}));
  return seeds.Finish();
}
