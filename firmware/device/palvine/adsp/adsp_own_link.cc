// The DSP link of a program without the board (the link services' tests):
// the same handshake pins and IOS device, with a link of its own.

#include "am_bsp_pads.h"
#include "am_bsp_pins.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/hardware/adsp/adsp_device_ios_spi.h"

namespace vek::hardware::adsp {

Adsp& GetAdsp() {
  static ambiq::apollo5::DigitalOut mcu_ready(AM_BSP_GPIO_MCU_ADSP_READY,
                                              g_AM_BSP_GPIO_MCU_ADSP_READY);
  static ambiq::apollo5::DigitalInInterrupt adsp_ready(AM_BSP_GPIO_ADSP_MCU_READY,
                                                       g_AM_BSP_GPIO_ADSP_MCU_READY);
  static AdspDeviceIosSpi device(mcu_ready, adsp_ready,
                                 device::palvine::bsp::IosPads(AdspDeviceIosSpi::kIosModule),
                                 AM_BSP_GPIO_ADSP_SPI_MISO);
  static Adsp adsp(&device, device::palvine::system::AdspServiceThreadOptions());
  return adsp;
}

}  // namespace vek::hardware::adsp
