@ The simulated watch's boot stages, packed for the simulation: the tiny
@ bootloader, the VBL and the SBL's recovery image as the MCU image carries
@ them (unloaded sections, each with its load-address note). The simulated
@ boot chain runs its own stages; these bodies only mark which stage a
@ region of its memory holds.
  .syntax unified
  .thumb

  .macro load_address section, address
  .section .note.load_address\section, ""
  .word 4, 4, 0x00ac00ac
  .ascii "VEK\0"
  .word \address
  .endm

  .macro stage section, address, words, mark
  .section \section, ""
  .ascii "\mark"
  .rept \words
  .word 0
  .endr
  load_address \section, \address
  .endm

  stage .tbl_bin, 0x20000000, 62, "VEK sim TBL\0"
  stage .vbl_bin, 0x20008000, 1021, "VEK sim VBL\0"
  stage .sbl_recovery_bin, 0x00410000, 509, "VEK sim SBL\0"
