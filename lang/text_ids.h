/* String resource ids of the language modules, shared by the code and every .rc file.
   Only plain #define lines: the resource compiler reads this file too. Every id here
   has a text in every language's .rc file (a test compares the sets). */
#ifndef GFXINV_TEXT_IDS_H
#define GFXINV_TEXT_IDS_H

/* The language's own name, as its speakers write it. */
#define TEXT_LANGUAGE_NAME 1
/* The text for a value that was not found (number -1). */
#define TEXT_NOT_AVAILABLE 2
/* The two rows of the shared two-valued table. */
#define TEXT_NO 3
#define TEXT_YES 4

/* Board capability record: bus types. */
#define TEXT_BUS_ISA 0x360
#define TEXT_BUS_EISA 0x361
#define TEXT_BUS_VESA_LOCAL 0x362
#define TEXT_BUS_MICRO_CHANNEL 0x363
#define TEXT_BUS_PCI 0x364
#define TEXT_BUS_AGP 0x365
#define TEXT_BUS_PCI_EXPRESS 0x366
/* Where the I/O base comes from. */
#define TEXT_IO_BASE_FIXED 0x367
#define TEXT_IO_BASE_FROM_BAR 0x368
/* The option flag. */
#define TEXT_OPTION_STANDARD 0x369
#define TEXT_OPTION_SPECIAL 0x36A
/* Display roles. */
#define TEXT_ROLE_BOOT_DISPLAY 0x36B
#define TEXT_ROLE_PRIMARY 0x36C
#define TEXT_ROLE_SECONDARY 0x36D
#define TEXT_ROLE_CLONE 0x36E
#define TEXT_ROLE_EXTENDED 0x36F
#define TEXT_ROLE_ADDITIONAL 0x379
/* Fixed ids: 880 is the unit of the memory entries' first value, 881 the unit of sizes
   (the aperture and memory sizes; at most 9 characters). */
#define TEXT_UNIT_MEGAHERTZ 0x370
#define TEXT_UNIT_MEGABYTES 0x371
/* Subsystem kinds of family-6 boards. */
#define TEXT_SUBSYSTEM_KIND_OTHER 0x372
#define TEXT_SUBSYSTEM_KIND_REFERENCE 0x373
#define TEXT_SUBSYSTEM_KIND_REFERENCE_DUAL 0x374
/* AGP transfer rates. */
#define TEXT_AGP_1X 0x375
#define TEXT_AGP_2X 0x376
#define TEXT_AGP_4X 0x377
#define TEXT_AGP_8X 0x378
/* Memory types (the rows of the memory type tables share these texts). */
#define TEXT_MEMORY_FPM_DRAM 0x380
#define TEXT_MEMORY_EDO_DRAM 0x381
#define TEXT_MEMORY_SDRAM 0x382
#define TEXT_MEMORY_SGRAM 0x383
#define TEXT_MEMORY_DDR_SDRAM 0x384
#define TEXT_MEMORY_DDR_SGRAM 0x385
#define TEXT_MEMORY_DDR2 0x386
#define TEXT_MEMORY_GDDR2 0x387
#define TEXT_MEMORY_GDDR3 0x388
#define TEXT_MEMORY_GDDR4 0x389
#define TEXT_MEMORY_SDRAM_64 0x38A
#define TEXT_MEMORY_DDR_64 0x38B
/* Board makers by subsystem vendor id. */
#define TEXT_SUBSYSTEM_VENDOR_OTHER 0x4C2
#define TEXT_SUBSYSTEM_VENDOR_HOST 0x4C3
#define TEXT_SUBSYSTEM_VENDOR_A 0x4C4
#define TEXT_SUBSYSTEM_VENDOR_B 0x4C5
#define TEXT_SUBSYSTEM_VENDOR_C 0x4C6
#define TEXT_SUBSYSTEM_VENDOR_D 0x4C7
#define TEXT_SUBSYSTEM_VENDOR_E 0x4C8
#define TEXT_SUBSYSTEM_VENDOR_F 0x4C9
#define TEXT_SUBSYSTEM_VENDOR_G 0x4CA
#define TEXT_SUBSYSTEM_VENDOR_H 0x4CB
#define TEXT_SUBSYSTEM_VENDOR_I 0x4CC
/* Hardware acceleration levels of a board's video device (driver inventory). */
#define TEXT_ACCELERATION_FULL 0x700
#define TEXT_ACCELERATION_NO_CURSOR 0x701
#define TEXT_ACCELERATION_NO_3D 0x702
#define TEXT_ACCELERATION_BASIC 0x703
#define TEXT_ACCELERATION_MINIMAL 0x704
#define TEXT_ACCELERATION_NONE 0x705

#endif
