// The snoop ring keeps the latest packets, cut to their limit, as btsnoop.

#include "pw_bluetooth/snoop.h"

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace pw::bluetooth {
namespace {

std::vector<uint8_t> Dump(Snoop& snoop) {
  std::vector<uint8_t> out;
  EXPECT_EQ(snoop.Dump([&](ConstByteSpan bytes) {
    for (std::byte b : bytes) out.push_back(static_cast<uint8_t>(b));
    return OkStatus();
  }),
            OkStatus());
  return out;
}

TEST(SnoopBufferTest, KeepsTheLatestPacketsCutTo128Bytes) {
  SnoopBuffer<4096, 128> snoop;
  std::vector<std::byte> acl(300, std::byte{0x55});
  acl[0] = std::byte{0x02};
  snoop.AddRx(acl);
  EXPECT_EQ(snoop.size(), 0u);  // off until enabled
  snoop.Enable();
  for (int i = 0; i < 40; ++i) snoop.AddRx(acl);  // 152 bytes each with its header
  EXPECT_EQ(snoop.size(), 4096u / 152u);
  const std::byte command[] = {std::byte{0x01}, std::byte{0x03}, std::byte{0x0C}, std::byte{0}};
  snoop.AddTx(command);

  const std::vector<uint8_t> file = Dump(snoop);
  ASSERT_GE(file.size(), 16u + 152u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
            (std::vector<uint8_t>{'b', 't', 's', 'n', 'o', 'o', 'p', 0}));
  EXPECT_EQ(file[15], 0xEA);  // datalink 1002
  // First record: original 300, included 128, received.
  EXPECT_EQ(file[16 + 2], 0x01);
  EXPECT_EQ(file[16 + 3], 0x2C);
  EXPECT_EQ(file[16 + 7], 128);
  EXPECT_EQ(file[16 + 11], 1);
  // The last record is the command: sent, command flag.
  const size_t last = file.size() - 24 - 4;
  EXPECT_EQ(file[last + 11], 2);
  EXPECT_EQ(file[last + 24], 0x01);
}

}  // namespace
}  // namespace pw::bluetooth
