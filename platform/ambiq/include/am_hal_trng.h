#pragma once

// The true random number generator of the crypto block: register offsets
// from its base. Reached with am_hal_reg_read / am_hal_reg_write.

#ifdef __cplusplus
extern "C" {
#endif

#define AM_REG_TRNG_BASE 0x400C0100UL

#define AM_REG_TRNG_IMR_OFFSET 0x00        // interrupt mask
#define AM_REG_TRNG_ICR_OFFSET 0x08        // interrupt clear
#define AM_REG_TRNG_CONFIG_OFFSET 0x0C     // configuration
#define AM_REG_TRNG_VALID_OFFSET 0x10      // bit 0: the entropy words are ready
#define AM_REG_TRNG_EHR_DATA0_OFFSET 0x14  // entropy words 0-5 follow, 4 bytes apart
#define AM_REG_TRNG_EHR_DATA_COUNT 6
#define AM_REG_TRNG_SOURCE_ENABLE_OFFSET 0x2C  // bit 0: the noise source runs
#define AM_REG_TRNG_SAMPLE_CNT_OFFSET 0x30     // samples between two entropy bits
#define AM_REG_TRNG_SW_RESET_OFFSET 0x40       // write 1: reset the generator
#define AM_REG_TRNG_CLK_ENABLE_OFFSET 0xC4     // bit 0: the generator's clock

#ifdef __cplusplus
}
#endif
