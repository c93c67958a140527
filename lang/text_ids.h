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
/* Multimedia: TV standards (bits), tuner types, inputs and option, the tuner codes of
   companion-chip EEPROM records, audio types, configurations and extras. */
#define TEXT_STANDARD_NTSC_M 0x500
#define TEXT_STANDARD_SECAM_BG 0x501
#define TEXT_STANDARD_PAL_M 0x502
#define TEXT_STANDARD_PAL_N 0x503
#define TEXT_STANDARD_NTSC_JAPAN 0x504
#define TEXT_STANDARD_SECAM_DK 0x505
#define TEXT_STANDARD_PAL_BG 0x506
#define TEXT_STANDARD_PAL_I 0x507
#define TEXT_STANDARD_PAL_DK 0x508
#define TEXT_STANDARD_SECAM_L 0x509
#define TEXT_TUNER_TYPE_1000 0x510
#define TEXT_TUNER_TYPE_1001 0x511
#define TEXT_TUNER_TYPE_1002 0x512
#define TEXT_TUNER_TYPE_1003 0x513
#define TEXT_TUNER_TYPE_1004 0x514
#define TEXT_TUNER_TYPE_1005 0x515
#define TEXT_TUNER_TYPE_1006 0x516
#define TEXT_TUNER_TYPE_1007 0x517
#define TEXT_TUNER_TYPE_1008 0x518
#define TEXT_TUNER_TYPE_1009 0x519
#define TEXT_TUNER_TYPE_100A 0x51A
#define TEXT_TUNER_TYPE_100B 0x51B
#define TEXT_TUNER_TYPE_100C 0x51C
#define TEXT_TUNER_TYPE_100D 0x51D
#define TEXT_TUNER_TYPE_100E 0x51E
#define TEXT_TUNER_TYPE_100F 0x51F
#define TEXT_TUNER_TYPE_1010 0x520
#define TEXT_TUNER_TYPE_1011 0x521
#define TEXT_TUNER_TYPE_1012 0x522
#define TEXT_TUNER_TYPE_1013 0x523
#define TEXT_TUNER_TYPE_1014 0x524
#define TEXT_TUNER_TYPE_1015 0x525
#define TEXT_TUNER_TYPE_1016 0x526
#define TEXT_TUNER_TYPE_101D 0x527
#define TEXT_TUNER_TYPE_101E 0x528
#define TEXT_TUNER_TYPE_1020 0x529
#define TEXT_TUNER_TYPE_1021 0x52A
#define TEXT_TUNER_TYPE_1022 0x52B
#define TEXT_TUNER_TYPE_1023 0x52C
#define TEXT_TUNER_TYPE_1024 0x52D
#define TEXT_TUNER_TYPE_1025 0x52E
#define TEXT_TUNER_TYPE_1026 0x52F
#define TEXT_TUNER_INPUT_0 0x530
#define TEXT_TUNER_INPUT_1 0x531
#define TEXT_TUNER_INPUT_2 0x532
#define TEXT_TUNER_INPUT_3 0x533
#define TEXT_TUNER_INPUT_4 0x534
#define TEXT_TUNER_OPTION_ABSENT 0x535
#define TEXT_TUNER_OPTION_PRESENT 0x536
#define TEXT_CHIP_TUNER_1 0x540
#define TEXT_CHIP_TUNER_2 0x541
#define TEXT_CHIP_TUNER_3 0x542
#define TEXT_CHIP_TUNER_4 0x543
#define TEXT_CHIP_TUNER_5 0x544
#define TEXT_CHIP_TUNER_6 0x545
#define TEXT_CHIP_TUNER_7 0x546
#define TEXT_CHIP_TUNER_8 0x547
#define TEXT_CHIP_TUNER_9 0x548
#define TEXT_CHIP_TUNER_10 0x549
#define TEXT_CHIP_TUNER_11 0x54A
#define TEXT_CHIP_TUNER_12 0x54B
#define TEXT_CHIP_TUNER_13 0x54C
#define TEXT_CHIP_TUNER_14 0x54D
#define TEXT_CHIP_TUNER_15 0x54E
#define TEXT_CHIP_TUNER_16 0x54F
#define TEXT_CHIP_TUNER_17 0x550
#define TEXT_CHIP_TUNER_18 0x551
#define TEXT_CHIP_TUNER_19 0x552
#define TEXT_CHIP_TUNER_27 0x553
#define TEXT_CHIP_TUNER_28 0x554
#define TEXT_CHIP_TUNER_29 0x555
#define TEXT_CHIP_TUNER_30 0x556
#define TEXT_CHIP_TUNER_40 0x557
#define TEXT_AUDIO_TYPE_10 0x560
#define TEXT_AUDIO_TYPE_11 0x561
#define TEXT_AUDIO_TYPE_12 0x562
#define TEXT_AUDIO_TYPE_13 0x563
#define TEXT_AUDIO_TYPE_14 0x564
#define TEXT_AUDIO_TYPE_15 0x565
#define TEXT_AUDIO_TYPE_16 0x566
#define TEXT_AUDIO_TYPE_17 0x567
#define TEXT_AUDIO_TYPE_18 0x568
#define TEXT_AUDIO_TYPE_19 0x569
#define TEXT_AUDIO_TYPE_1A 0x56A
#define TEXT_AUDIO_TYPE_1B 0x56B
#define TEXT_AUDIO_TYPE_1C 0x56C
#define TEXT_AUDIO_TYPE_1D 0x56D
#define TEXT_AUDIO_TYPE_1E 0x56E
#define TEXT_AUDIO_CONFIG_1 0x570
#define TEXT_AUDIO_CONFIG_2 0x571
#define TEXT_AUDIO_CONFIG_3 0x572
#define TEXT_AUDIO_CONFIG_4 0x573
#define TEXT_AUDIO_EXTRA_DIGITAL_OUT 0x574
/* Hardware acceleration levels of a board's video device (driver inventory). */
#define TEXT_ACCELERATION_FULL 0x700
#define TEXT_ACCELERATION_NO_CURSOR 0x701
#define TEXT_ACCELERATION_NO_3D 0x702
#define TEXT_ACCELERATION_BASIC 0x703
#define TEXT_ACCELERATION_MINIMAL 0x704
#define TEXT_ACCELERATION_NONE 0x705

#endif
