/* Gathers the token database of a host program into one section that is
   not loaded, as the MCU image's linker script does. Added to the default
   script of every host program that links pw_tokenizer. */
SECTIONS
{
  .pw_tokenizer.entries 0 (INFO) :
  {
    KEEP(*(.pw_tokenizer.entries.header))
    KEEP(*(.pw_tokenizer.entries*))
  }
}
INSERT AFTER .comment;
