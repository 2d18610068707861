/*
 * Checks that the haptic settings read correctly through tinyalsa's own struct, and that a stream
 * passed between controller and handles is closed once, by its last owner. Closings are compared
 * with the counter's value at the start of the test, so earlier ones do not matter.
 */
#include "sys_utils/tinyalsa.h"

#include <gtest/gtest.h>
#include <tinyalsa/tinyalsa_test.h>

#include <cstddef>

namespace sys_utils {
namespace {

TEST(AlsaControllerTest, HapticStreamConfigMatchesTheLibraryLayout) {
  const PcmConfig config = HapticPcmConfig();
  // Reads the same bytes as the library's struct, so field order and sizes must agree.
  const pcm_config* raw = reinterpret_cast<const pcm_config*>(&config);
  EXPECT_EQ(raw->channels, 1u);
  EXPECT_EQ(raw->rate, 48000u);
  EXPECT_EQ(raw->period_size, 80u);
  EXPECT_EQ(raw->period_count, 2u);
  EXPECT_EQ(raw->format, PCM_FORMAT_S16_LE);
  EXPECT_EQ(raw->start_threshold + raw->stop_threshold + raw->silence_threshold +
                raw->silence_size + raw->avail_min,
            0u);
  // Equal offsets here catch a field added or resized ahead of avail_min.
  EXPECT_EQ(offsetof(PcmConfig, avail_min), offsetof(pcm_config, avail_min));
}

TEST(AlsaControllerTest, AStreamIsClosedOnceWhenTakenOutAndReleased) {
  const int before = tinyalsa_test_closed_streams();
  {
    AlsaController empty = AlsaController::create(kHapticPcmDevice, HapticPcmConfig());
    EXPECT_FALSE(empty.has_stream());
    EXPECT_FALSE(empty.take().has_value());
  }
  EXPECT_EQ(tinyalsa_test_closed_streams(), before);

  AlsaController alsa = AlsaController::create(kHapticPcmDevice, HapticPcmConfig());
  alsa.hold(PcmHandle(tinyalsa_test_new_stream()));
  std::optional<PcmHandle> taken = alsa.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(alsa.has_stream());
  PcmHandle moved = std::move(*taken);
  // The optional still holds the moved-from handle; destroying it must leave the stream to its new
  // owner.
  taken.reset();
  EXPECT_EQ(tinyalsa_test_closed_streams(), before);
  { PcmHandle released = std::move(moved); }
  EXPECT_EQ(tinyalsa_test_closed_streams(), before + 1);

  // A controller released with a stream closes it.
  {
    AlsaController holding = AlsaController::create(kHapticPcmDevice, HapticPcmConfig());
    holding.hold(PcmHandle(tinyalsa_test_new_stream()));
  }
  // One closing came from released and one from holding; alsa is already empty.
  EXPECT_EQ(tinyalsa_test_closed_streams(), before + 2);
}

}  // namespace
}  // namespace sys_utils
