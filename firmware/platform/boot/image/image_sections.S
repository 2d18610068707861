/* Sections of the firmware image that the MCU does not use: the manifests and
   the MCU bootloader stage images with their load-address notes, read by the
   application processor's supervisor from the ELF file. */

  .section .vek.manifest.diagnostic, "", %progbits
  .incbin VEK_MANIFEST_DIAGNOSTIC

  .section .vek.manifest.bootloader, "", %progbits

/* One bootloader stage: its bytes (when the build has them) and a note
   {name "load_address", type 0x00AC00AC, 4-byte load address}. */
.macro stage name, load_address, file
  .section .\name, "", %progbits
  .ifnb \file
  .incbin "\file"
  .balign 4, 0
  .endif
  .section .note.load_address.\name, "", %note
  .balign 4
  .4byte 13             /* name size, with the NUL */
  .4byte 4              /* descriptor size */
  .4byte 0x00AC00AC     /* type */
  .asciz "load_address"
  .balign 4, 0
  .4byte \load_address
.endm

  stage vbl_bin, 0x00418800, VEK_VBL_IMAGE
  stage tbl_bin, 0x00410000, VEK_TBL_IMAGE
  stage sbl_recovery_bin, 0x00400000, VEK_SBL_RECOVERY_IMAGE
