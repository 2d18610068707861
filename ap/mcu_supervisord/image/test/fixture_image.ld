/* Places the fixture's sections: code and the stage in the load segment
   (the stage runs at 0x20000000 but is loaded at 0x08020000), one section
   in a note segment only. */
ENTRY(_start)
PHDRS {
  code PT_LOAD;
  stage PT_LOAD;
  notes PT_NOTE;
}
SECTIONS {
  .text 0x08000000 : { *(.text*) } :code
  .tbl_bin 0x20000000 : AT(0x08020000) { KEEP(*(.tbl_bin)) } :stage
  .bss (NOLOAD) : { *(.bss*) } :stage
  .note.only_note 0x30000000 : { KEEP(*(.note.only_note)) } :notes
  .note.load_address.tbl_bin 0 : { KEEP(*(.note.load_address.tbl_bin)) } :NONE
  .pw_tokenizer.entries 0 : { KEEP(*(.pw_tokenizer.entries)) } :NONE
  /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
