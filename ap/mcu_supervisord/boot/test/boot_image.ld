/* The boot tests' image: the main image's code and data in load segments,
   everything else outside them. */
ENTRY(_start)
PHDRS {
  code PT_LOAD;
  data PT_LOAD;
}
SECTIONS {
  .text 0x08000000 : { *(.text*) } :code
  .data 0x20040000 : AT(0x08010000) { *(.data*) } :data
  .tbl_bin 0 : { KEEP(*(.tbl_bin)) } :NONE
  .vbl_bin 0 : { KEEP(*(.vbl_bin)) } :NONE
  .sbl_recovery_bin 0 : { KEEP(*(.sbl_recovery_bin)) } :NONE
  .note.load_address.tbl_bin 0 : { KEEP(*(.note.load_address.tbl_bin)) } :NONE
  .note.load_address.vbl_bin 0 : { KEEP(*(.note.load_address.vbl_bin)) } :NONE
  .note.load_address.sbl_recovery_bin 0 : { KEEP(*(.note.load_address.sbl_recovery_bin)) } :NONE
  /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
