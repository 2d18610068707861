@ A small MCU image for the ELF reader's tests: a loadable code section, a
@ stage section with a load address different from its place in memory and
@ its load-address note, a section only a note segment covers, a no-bits
@ section and an unloaded token database. The manifest section is added
@ with objcopy.
  .syntax unified
  .thumb

  .section .text, "ax"
  .global _start
_start:
  nop
  bx lr

  .section .tbl_bin, "a"
  .word 0x11111111, 0x22222222

  .section .note.load_address.tbl_bin, ""
  .word 4                @ name size
  .word 4                @ descriptor size
  .word 0x00ac00ac       @ type
  .ascii "VEK\0"
  .word 0x08040000       @ load address

  .section .note.only_note, "a"
  .word 0xdeadbeef

  .section .bss, "aw", %nobits
  .space 16

  .section .pw_tokenizer.entries, ""
  .word 0xBAA98DEE       @ entry magic
  .word 0x12345678       @ token
  .word 1                @ domain size, with its terminator
  .word 6                @ string size, with its terminator
  .byte 0
  .asciz "hello"
