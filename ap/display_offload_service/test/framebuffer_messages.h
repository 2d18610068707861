#pragma once

// Framebuffer read-back messages as the MCU sends them, for the tests and
// the seed generator.

#include <cstdint>

#include "halv3_mcu_message.pb.h"

namespace display_offload::halv3_mcu_message::testing {

inline Halv3McuMessage FramebufferHeaderMessage(int32_t width, int32_t height, int32_t stride,
                                                int format, bool rle) {
  Halv3McuMessage message;
  message.set_message_type(FRAMEBUFFER_HEADER);
  FramebufferHeader* header = message.mutable_framebuffer_header();
  header->set_width(width);
  header->set_height(height);
  header->set_stride_pixels(stride);
  header->set_format(static_cast<FramebufferFormat>(format));
  header->set_is_rle(rle);
  return message;
}

}  // namespace display_offload::halv3_mcu_message::testing
