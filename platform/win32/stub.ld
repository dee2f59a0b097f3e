/* Layout of a stub program, smaller than the toolchain's default: code and read-only data share
   one section; the resources follow; the last section holds the import tables, the writable data
   and behind them the uninitialised storage, whose zero bytes the post-link step drops from the
   file (the loader supplies them). Three sections keep the headers within 512 bytes. There is no
   C runtime, so its constructor lists, pseudo-relocations and TLS are left out, and nothing
   unwinds (no exceptions; the abort escape restores its own frame), so unwind tables are
   dropped. The messages' texts, the largest read-only data and never hot, sit in the last
   section: each section's file size is rounded up to 512 bytes, and this split left the least
   unused (lhasfx.exe .text 0x45e0 -> 0x430c of raw 0x4400, the last section 0x904 of 0xa00;
   rarsfx.exe one 512-byte step smaller); the LHA member's tables (method names, a jump table)
   followed for the stub's folded CRC (lhasfx.exe .text 0x43fc -> 0x437c, the last section
   0x984). Move other objects' tables when a stub's code grows. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    EXCLUDE_FILE(*messages.cpp.obj *lha_member.cpp.obj) *(.rdata)
    EXCLUDE_FILE(*messages.cpp.obj *lha_member.cpp.obj) *(SORT(.rdata$*))
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.rsrc)
    *(SORT(.rsrc$*))
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    *messages.cpp.obj(.rdata)
    *messages.cpp.obj(SORT(.rdata$*))
    *lha_member.cpp.obj(.rdata)
    *lha_member.cpp.obj(SORT(.rdata$*))
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.pdata*)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
  }
}
