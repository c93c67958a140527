// Companion multimedia chips (video decoders and capture chips on TV boards): the scan
// of the PCI device table for them, one numbered key per chip with its identity, its
// partner function's identity and the tuner record of its EEPROM, and the describer of
// those values. The EEPROM record decode is pure (bytes with their length).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t EEPROM_IMAGE_SIZE = 256;
constexpr uint8_t TUNER_RECORD_OFFSET_BYTE = 0x0E;  // image byte that gives the record offset
constexpr uint8_t HIGHEST_TUNER_RECORD_OFFSET = 0xF3;  // the twelve record bytes end at 0xFE
constexpr uint8_t FALLBACK_TUNER_RECORD_OFFSET = 0x80;
constexpr uint8_t TUNER_RECORD_WORDS = 4;

constexpr uint8_t MULTIMEDIA_BASE_CLASS = 0x04;
constexpr uint8_t VIDEO_SUBCLASS = 0x00;
constexpr uint8_t OTHER_MULTIMEDIA_SUBCLASS = 0x80;

enum class CompanionScan { VIDEO, OTHER_MULTIMEDIA };

// What an EEPROM's tuner record gives (-1: no value).
struct TunerRecord {
  int32_t prefix = -1;  // the two bytes before the record; -1 when they lie before the image
  int32_t words[TUNER_RECORD_WORDS] = {-1, -1, -1, -1};  // 24-bit, low byte first
  int32_t tunerCode = -1;
  int32_t standards = -1;  // TV standard set; -1 for a code without one
};

// The record of an EEPROM image image[0, size). A byte the image does not hold reads as
// 0xFF, as an unread byte of the image does; nothing outside the image is read.
TunerRecord DecodeTunerRecord(const uint8_t* image, size_t size);
// The TV standard set of an EEPROM tuner code (0 to 31), -1 for none.
int32_t ChipStandardSet(int32_t tunerCode);
// Boards whose subsystem fixes the tuner whatever the EEPROM holds (video scan only):
// true, and the record's code and standards replaced, for one of them.
bool ApplySubsystemException(uint16_t vendorId, uint16_t deviceId, uint32_t subsystem, TunerRecord& record);
bool CompanionVendorAccepted(CompanionScan scan, uint16_t vendorId);
// Bus in bits 16-23, device number in bits 8-12, function number in bits 0-2.
uint32_t CompanionLocationCode(uint8_t bus, uint8_t devFn);

#ifndef GFXINV_PURE_ONLY
// Numbers the chip keys: the video scan starts it at 0, the other scan goes on from there.
extern uint16_t companionKeyCounter;

// Runs the video scan, then the other-multimedia scan, writing one key per accepted
// function below boardRootKeyPath. Ends at once when a key cannot be made.
void ScanCompanionChips();
int DescribeCompanionValue(const char* valuePath, int32_t number, char* text, unsigned size);
#endif
