/* Gathers the token database of a host program into one section that is
   not loaded, as the MCU image's linker script does. Added to the default
   script of every host program that links pw_tokenizer. */
SECTIONS
{
  .pw_tokenizer.entries 0 (INFO) :
  {
    KEEP(*(.pw_tokenizer.entries.header))
    KEEP(*(.pw_tokenizer.entries*))
    /* GCC 12 drops the section of a static in a function template
       instantiation (a class template's member too) and emits it in
       ".rodata.<mangled name>", ending in "_pw_tokenizer_entry_<n>": a log
       call in a template would reach readers as raw token bytes. Those of
       external linkage always get such a section of their own; those of
       internal linkage only with -fdata-sections, which every object that
       uses pw_tokenizer's headers is compiled with. */
    KEEP(*(.rodata.*_pw_tokenizer_entry_*))
  }
}
INSERT AFTER .comment;
