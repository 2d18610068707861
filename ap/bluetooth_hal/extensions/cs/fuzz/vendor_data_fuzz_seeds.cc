// Seeds of cs_vendor_data_fuzz: the road byte, then a parcel of session
// parameters (an offer, a 4- and a 7-byte ranging-setting reply) or an HCI
// event (the capability answer, a CS subevent result, a procedure enable
// complete).
#include <android/binder_parcel.h>

#include <cstdint>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/BluetoothChannelSoundingParameters.h"
#include "bluetooth_hal/extensions/cs/cs_formats.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using namespace bluetooth_hal::extensions::cs;

// The road byte 0 is even, so the fuzzer unmarshals the rest as a parcel and opens a session with
// it. Handle 0x0041 differs from the fixture's 0x0040, so the seed does not reuse the connection
// that is already open.
vek::fuzz::Seed Parameters(uint8_t kind, uint8_t capability, std::vector<uint8_t> command) {
  BluetoothChannelSoundingParameters parameters;
  parameters.aclHandle = 0x0041;
  parameters.realTimeProcedureDataAttHandle = 0x0012;
  const uint8_t bytes[4] = {capability, 0, 0, 0};
  parameters.vendorSpecificData = std::vector<std::optional<VendorSpecificData>>{
      MakeCapabilityData(kind, bytes), MakeCommandData(std::move(command))};
  ndk::ScopedAParcel parcel(AParcel_create());
  parameters.writeToParcel(parcel.get());
  const size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
  // One byte more than the parcel, which is marshalled from offset 1 so that the road byte stays
  // in front.
  vek::fuzz::Seed seed(1 + size);
  seed[0] = 0;
  AParcel_marshal(parcel.get(), seed.data() + 1, 0, size);
  return seed;
}

// The odd road byte 1 sends the bytes to the command and monitor callbacks.
vek::fuzz::Seed Event(std::vector<uint8_t> bytes) {
  vek::fuzz::Seed seed{1};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("offer", Parameters(kCapabilityOffer, 0x03, {0}));
  writer.Add("reply_4", Parameters(kCapabilityReply, 0x03, {1, 1, 1, 1}));
  writer.Add("reply_7", Parameters(kCapabilityReply, 0x03, {1, 1, 0, 0, 0, 7, 1}));
  // Length 0x09 covers the credit 1, opcode 0xFF0B low byte first, status 0, sub-opcode 0x01 and
  // four capability bytes.
  writer.Add("capability", Event({0x04, 0x0E, 0x09, 0x01, 0x0B, 0xFF, 0x00, 0x01, 0x03, 0, 0, 0}));
  // Bytes 4 and 5 give handle 0x0040, the connection of the fixture's session. Length 0x10 counts
  // the 16 bytes after it.
  writer.Add("subevent", Event({0x04, 0x3E, 0x10, 0x31, 0x40, 0x00, 0x00, 0x53, 0x00, 0x05, 0x00, 0,
                                0, 0, 0, 0, 0, 0, 0}));
  writer.Add("procedure_done", Event({0x04, 0x3E, 0x05, 0x30, 0x00, 0x40, 0x00, 0x01}));
  return writer.Finish();
}
