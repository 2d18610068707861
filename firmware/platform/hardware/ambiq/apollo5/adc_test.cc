// The ADC on the simulated converter: enabling, slots, sampling and the die
// temperature.

#include "hardware/ambiq/apollo5/adc.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "am_sim/adc.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// GoogleTest builds a new fixture for each test, so adc_ starts out not enabled, and the power-on
// reset clears what an earlier test left in the simulated converter.
class AdcTest : public ::testing::Test {
 protected:
  void SetUp() override { am_sim::PowerOnReset(); }

  // Copies sample i out with memcpy because a byte buffer promises no alignment for
  // am_hal_adc_sample_t. The index is not checked, so the caller must stay within the samples that
  // were read.
  static am_hal_adc_sample_t SampleAt(const std::vector<std::byte>& buffer, size_t i) {
    am_hal_adc_sample_t sample;
    std::memcpy(&sample, buffer.data() + i * Adc::kSampleSize, Adc::kSampleSize);
    return sample;
  }

  Adc adc_;
};

TEST_F(AdcTest, EnableLeavesTheConverterConfiguredInRetainedDeepSleep) {
  ASSERT_EQ(adc_.Enable(), pw::OkStatus());
  EXPECT_TRUE(adc_.IsEnabled());
  const am_sim::AdcState state = am_sim::GetAdcState();
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.power, AM_HAL_SYSCTRL_DEEPSLEEP);
  EXPECT_TRUE(state.retained);
  ASSERT_TRUE(state.config.has_value());
  EXPECT_EQ(state.config->eClock, 2);
  EXPECT_EQ(state.config->eRepeatTrigger, 7);

  // The log is emptied after the first Enable, so an entry found below could come only from the
  // second one, which must succeed without touching the converter.
  am_sim::ClearCallLog();
  EXPECT_EQ(adc_.Enable(), pw::OkStatus());
  EXPECT_TRUE(am_sim::CallLog().empty());
}

TEST_F(AdcTest, EveryOperationBeforeEnableIsUnavailable) {
  // Eight bytes hold a whole sample, so the refusals below come from the missing Enable and not
  // from the buffer size.
  std::array<std::byte, 8> buffer{};
  EXPECT_EQ(adc_.EnableChannel(0), pw::Status::Unavailable());
  EXPECT_EQ(adc_.ReadSamples(buffer), pw::Status::Unavailable());
  // The temperature is returned as a plain number with no status, so NaN is how a failure shows.
  EXPECT_TRUE(std::isnan(adc_.AverageSamplesToCelsius(buffer)));
}

TEST_F(AdcTest, EightSlotsAtMostAndChannelsAboveTwelveTakeTwelve) {
  ASSERT_EQ(adc_.Enable(), pw::OkStatus());
  // Eight entries fill all eight slots in order. The last one, 15, is expected as min(15, 12) =
  // 12, so the last two slots both convert channel 12.
  const std::array<uint8_t, 8> channels = {0, 1, 2, 3, 4, 5, 12, 15};
  for (uint8_t channel : channels) EXPECT_EQ(adc_.EnableChannel(channel), pw::OkStatus());
  // Channel 6 is a valid channel not used so far; it is refused only because no slot is left.
  EXPECT_EQ(adc_.EnableChannel(6), pw::Status::ResourceExhausted());

  const am_sim::AdcState state = am_sim::GetAdcState();
  for (size_t slot = 0; slot < channels.size(); ++slot) {
    ASSERT_TRUE(state.slots[slot].has_value()) << slot;
    EXPECT_EQ(state.slots[slot]->eChannel, std::min<uint8_t>(channels[slot], 12)) << slot;
    EXPECT_TRUE(state.slots[slot]->bEnabled);
    EXPECT_EQ(state.slots[slot]->ui32TrkCyc, 32u);
    EXPECT_EQ(state.slots[slot]->eMeasToAvg, 0);
  }
  EXPECT_EQ(state.power, AM_HAL_SYSCTRL_DEEPSLEEP);
}

TEST_F(AdcTest, ABufferTakesOneConversionPerWholeSample) {
  ASSERT_EQ(adc_.Enable(), pw::OkStatus());
  ASSERT_EQ(adc_.EnableChannel(3), pw::OkStatus());
  am_sim::AdcSetInput(3, 0x1234);

  std::vector<std::byte> buffer(40 + 7);  // the 7 bytes past the fifth sample stay unused
  ASSERT_EQ(adc_.ReadSamples(buffer), pw::OkStatus());
  const am_sim::AdcState state = am_sim::GetAdcState();
  // 47 bytes hold five whole 8-byte samples, and each sample takes a trigger of its own, hence
  // five of both.
  EXPECT_EQ(state.samples_read, 5u);
  EXPECT_EQ(state.triggers, 5u);
  EXPECT_EQ(state.power, AM_HAL_SYSCTRL_DEEPSLEEP);
  for (size_t i = 0; i < 5; ++i) {
    // The sample field carries the result shifted left by six bits: 0x1234 reads back as 0x48D00.
    EXPECT_EQ(SampleAt(buffer, i).ui32Sample, 0x1234u << 6) << i;
    EXPECT_EQ(SampleAt(buffer, i).ui32Slot, 0u) << i;
  }
}

TEST_F(AdcTest, BuffersWithoutAWholeSampleTouchNothing) {
  ASSERT_EQ(adc_.Enable(), pw::OkStatus());
  ASSERT_EQ(adc_.EnableChannel(3), pw::OkStatus());
  am_sim::ClearCallLog();
  // Four bytes are less than one sample and give DataLoss, while an empty buffer gives
  // InvalidArgument. Both are turned down before the converter is woken or triggered.
  std::array<std::byte, 4> short_buffer{};
  EXPECT_EQ(adc_.ReadSamples(short_buffer), pw::Status::DataLoss());
  EXPECT_EQ(adc_.ReadSamples({}), pw::Status::InvalidArgument());
  EXPECT_TRUE(am_sim::CallLog().empty());
  EXPECT_EQ(am_sim::GetAdcState().triggers, 0u);
}

TEST_F(AdcTest, AFailingReadEndsTheCallAwakeAndTheNextCallWorks) {
  ASSERT_EQ(adc_.Enable(), pw::OkStatus());
  ASSERT_EQ(adc_.EnableChannel(0), pw::OkStatus());
  std::vector<std::byte> buffer(16);
  // The injected error hits one read only. The failed call returns without going back to deep
  // sleep, so the second call also shows that reading works from the awake state and restores deep
  // sleep.
  am_sim::AdcFailNextRead(AM_HAL_STATUS_HW_ERR);
  EXPECT_EQ(adc_.ReadSamples(buffer), pw::Status::Internal());
  EXPECT_EQ(am_sim::GetAdcState().power, AM_HAL_SYSCTRL_WAKE);

  EXPECT_EQ(adc_.ReadSamples(buffer), pw::OkStatus());
  EXPECT_EQ(am_sim::GetAdcState().power, AM_HAL_SYSCTRL_DEEPSLEEP);
}

TEST_F(AdcTest, DieTemperatureIsTheMeanVoltageConverted) {
  ASSERT_EQ(adc_.Enable(), pw::OkStatus());
  ASSERT_EQ(adc_.EnableChannel(AM_HAL_ADC_SLOT_CHSEL_TEMP), pw::OkStatus());
  std::vector<std::byte> samples(3 * Adc::kSampleSize);
  // The input is built backwards, from temperature to volts to converter result, so the conversion
  // under test should lead back to 37.
  am_sim::AdcSetInput(12, am_sim::AdcResultForVolts(am_sim::AdcVoltsOfTemperature(37.0)));
  ASSERT_EQ(adc_.ReadSamples(samples), pw::OkStatus());
  // One result step is 0.29 mV, a tenth of a degree.
  EXPECT_NEAR(adc_.AverageSamplesToCelsius(samples), 37.0, 0.1);

  // Two readings average before the conversion.
  std::vector<std::byte> two(2 * Adc::kSampleSize);
  am_sim::AdcSetInput(12, am_sim::AdcResultForVolts(am_sim::AdcVoltsOfTemperature(30.0)));
  // Each half of the buffer is filled by a separate read, so the two samples hold 30 and 40
  // degrees and the mean is 35.
  ASSERT_EQ(adc_.ReadSamples(pw::span(two).first(Adc::kSampleSize)), pw::OkStatus());
  am_sim::AdcSetInput(12, am_sim::AdcResultForVolts(am_sim::AdcVoltsOfTemperature(40.0)));
  ASSERT_EQ(adc_.ReadSamples(pw::span(two).last(Adc::kSampleSize)), pw::OkStatus());
  EXPECT_NEAR(adc_.AverageSamplesToCelsius(two), 35.0, 0.1);

  // With no samples there is no mean, so the result is NaN even though the converter is enabled.
  EXPECT_TRUE(std::isnan(adc_.AverageSamplesToCelsius({})));
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
