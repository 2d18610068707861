@ A firmware image for the boot tests: two loadable sections of the main
@ image (2000 and 1000 bytes), the tiny bootloader, the VBL and the SBL
@ recovery image as unloaded stage sections, each with its load-address
@ note.
  .syntax unified
  .thumb

  .macro load_address section, address
  .section .note.load_address\section, ""
  .word 4, 4, 0x00ac00ac
  .ascii "VEK\0"
  .word \address
  .endm

  .section .text, "ax"
  .global _start
_start:
  .rept 500
  .word 0xe7fe0000 + .
  .endr

  .section .data, "aw"
  .rept 250
  .word 0x5a5a0000 + .
  .endr

  .section .tbl_bin, ""
  .rept 64
  .word 0x7b100000 + .
  .endr
  load_address .tbl_bin, 0x20000000

  .section .vbl_bin, ""
  .rept 1200
  .word 0x7b200000 + .
  .endr
  load_address .vbl_bin, 0x20008000

  .section .sbl_recovery_bin, ""
  .rept 600
  .word 0x5b100000 + .
  .endr
  load_address .sbl_recovery_bin, 0x00410000
