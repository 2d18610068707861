#pragma once

// Stand-in of the display-controller kit (NemaDC) with its DSI block: the
// calls the MCU's DSI host makes. On the host the controller drives a
// simulated AMOLED panel (nemadc_sim/panel.h); nothing exists on the MCU
// build beyond these declarations.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Layer colour formats.
#define NEMADC_RGBA8888 6  // 4 bytes per picture element: R, G, B, A
#define NEMADC_RGB24 11    // 3 bytes per picture element: R, G, B

typedef struct {
  void* baseaddr_virt;
  uintptr_t baseaddr_phys;
  int32_t resx;
  int32_t resy;
  int32_t stride;  // bytes per row
  int32_t startx;
  int32_t starty;
  uint8_t alpha;
  uint8_t format;
} nemadc_layer_t;

// Status codes of the DSI calls.
#define NEMADC_DSI_OK 0
#define NEMADC_DSI_ERR_TIMEOUT 1
#define NEMADC_DSI_ERR_NAK 2

// Switches the panel interface's external 1.8 V supply.
typedef void (*nemadc_dsi_vdd18_switch_t)(bool on);

// The DSI block: lanes, the external supply switch. 0 on success.
uint32_t nemadc_dsi_init(uint32_t lanes, nemadc_dsi_vdd18_switch_t vdd18_switch);
// The DSI link parameters: lane clock in MHz and the pixel format of the
// video stream (the layer format). 0 on success.
uint32_t nemadc_dsi_para_config(uint32_t clock_mhz, uint32_t format);

// The display controller itself; 0 on success.
int32_t nemadc_init(void);
// Panel timing: visible size with front porch, sync and back porch.
void nemadc_timing(int32_t resx, int32_t fpx, int32_t slx, int32_t blx, int32_t resy, int32_t fpy,
                   int32_t sly, int32_t bly);
void nemadc_set_layer(int32_t layer_no, const nemadc_layer_t* layer);
// Arms a frame: the next nemadc_transfer_frame_launch sends layer 0.
void nemadc_transfer_frame_prepare(bool on_tearing_effect);
void nemadc_transfer_frame_launch(void);
// The frame-end interrupt: `handler` runs in interrupt context after every
// finished frame while enabled.
void nemadc_set_frame_end_handler(void (*handler)(void* context), void* context);
void nemadc_frame_end_interrupt_enable(bool enable);

// MIPI DSI command mode. A write of `len` bytes (data type as on the wire:
// 0x03, 0x05, 0x13, 0x15, 0x23, 0x29, 0x39); 0 on success.
int32_t nemadc_mipi_cmd_write(uint8_t data_type, const uint8_t* data, size_t len);
// Waits until the link is back in its stop state; 0 on success.
int32_t nemadc_dsi_wait_stop_state(void);
// A DCS read of `n` (1-4) bytes of `command` into one word: the first byte
// received in the most significant used byte; 0 on success.
int32_t nemadc_mipi_cmd_read(uint8_t command, uint8_t n, uint32_t* word);

#ifdef __cplusplus
}
#endif
