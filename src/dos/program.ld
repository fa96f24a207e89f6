/* A DOS .EXE (MZ) written directly by the link: the header, then the code segment, then the data
   segment. Code runs with CS at the first paragraph after the header; data, bss, heap and stack
   share one segment (DS = ES = SS) that starts on the paragraph after the code. Both segments start
   at offset 0, so every address the compiler forms is an offset in its own segment and the image
   needs no relocations. The data segment is always a whole 64 KB: what bss and the stack leave over
   is the heap. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_BYTES = DEFINED(STACK_BYTES) ? STACK_BYTES : 8192;
HEADER_BYTES = 32;
SEGMENT_BYTES = 0x10000;
/* The least heap a program may be left with; the link fails below it. */
MIN_HEAP_BYTES = DEFINED(MIN_HEAP_BYTES) ? MIN_HEAP_BYTES : 1024;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_bytes % 512)                       /* bytes in the last 512-byte page */
    SHORT((__file_bytes + 511) / 512)               /* pages in the file */
    SHORT(0)                                        /* relocations */
    SHORT(HEADER_BYTES / 16)                        /* header paragraphs */
    SHORT(__extra_paragraphs)                       /* least memory beyond the image */
    SHORT(__extra_paragraphs)                       /* most: the program never grows */
    SHORT(__data_paragraph)                         /* SS, from the start of the image */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum (unused by DOS) */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, from the start of the image */
    SHORT(0x1C)                                     /* relocation table offset (empty) */
    SHORT(0)                                        /* overlay number */
    . = HEADER_BYTES;
  }

  .text 0 : AT(HEADER_BYTES)
  {
    KEEP(*(.startup))
    *(.text .text.*)
    *(.iplt)
  }
  __code_bytes = SIZEOF(.text);
  __data_paragraph = (__code_bytes + 15) / 16;

  .data 0 : AT(HEADER_BYTES + __data_paragraph * 16)
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    *(.got .got.plt .igot.plt)
    . = ALIGN(16);
  }
  __data_file_bytes = SIZEOF(.data);
  __file_bytes = HEADER_BYTES + __data_paragraph * 16 + __data_file_bytes;

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __stack_top = SEGMENT_BYTES - 4;
  __heap_end = SEGMENT_BYTES - STACK_BYTES;
  __extra_paragraphs = (SEGMENT_BYTES - __data_file_bytes) / 16;

  ASSERT(__code_bytes <= SEGMENT_BYTES, "DOS link: the code passes its 64 KB segment")
  ASSERT(__bss_end + MIN_HEAP_BYTES + STACK_BYTES <= SEGMENT_BYTES,
         "DOS link: data, bss, stack and the least heap pass their 64 KB segment")

  /DISCARD/ :
  {
    *(.rel.*) *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.*)
    *(.ctors .dtors) *(.debug*) *(.gnu.lto_*)
  }
}
