/*
 * Turns line changes into bus protocol. Drive applies the clock before the data, and SetSdaMaster
 * reads a data change while the clock is high as a start or a stop. Each clock rise shifts in one
 * bit, and each fall sets what the device drives next. The fall after the eighth bit asks the
 * addressed EEPROM to acknowledge, and the fall after the ninth decides whether the device sends
 * the next byte. EEPROM writes wait in a pending list and reach contents only at a stop.
 */
#include "sim_i2c.h"

#include <cstdio>

// Bytes past the given image read as 0xFF, and only the low three bits of the chip select count.
SimEeprom::SimEeprom(uint8_t chipSelect, const std::vector<uint8_t>& bytes) : chipSelect_(chipSelect & 7) {
  for (size_t i = 0; i < sizeof contents; ++i) contents[i] = i < bytes.size() ? bytes[i] : 0xFF;
}

bool SimEeprom::Acknowledge() {
  // Zero means silent for good, and a negative count never runs down.
  if (acknowledgesLeft == 0) return false;
  if (acknowledgesLeft > 0) --acknowledgesLeft;
  return true;
}

bool SimEeprom::AcknowledgeAddress(uint8_t addressByte) {
  // Counted before the busy check, so polls during a write cycle are counted too.
  ++addressBytesSeen;
  if (busyPolls > 0) {
    --busyPolls;
    return false;
  }
  if (!Acknowledge()) return false;
  // An even address byte (a write) makes the first data byte set the word address, while a read
  // goes on from the counter.
  expectWordAddress_ = (addressByte & 1) == 0;
  return true;
}

bool SimEeprom::AcknowledgeData(uint8_t byte) {
  if (!Acknowledge()) return false;
  if (expectWordAddress_) {
    counter_ = byte;
    expectWordAddress_ = false;
  } else {
    // A page write: the low three address bits wrap within the 8-byte page.
    pending_.emplace_back(counter_, byte);
    // For example, counter 0x0F becomes 0x08, not 0x10.
    counter_ = static_cast<uint8_t>((counter_ & 0xF8) | ((counter_ + 1) & 7));
  }
  return true;
}

// The counter is eight bits, so a sequential read wraps from 0xFF to 0x00.
uint8_t SimEeprom::NextReadByte() { return contents[counter_++]; }

void SimEeprom::Start() {
  expectWordAddress_ = false;
  pending_.clear();  // a repeated start abandons a page write
}

void SimEeprom::Stop() {
  if (pending_.empty()) return;
  for (const auto& [address, value] : pending_) contents[address] = value;
  pending_.clear();
  ++writesCommitted;
  // Only a stop after at least one data byte starts a write cycle.
  busyPolls = writeCyclePolls;
}

SimEeprom& SimI2cBus::AddEeprom(uint8_t chipSelect, const std::vector<uint8_t>& contents) {
  eeproms_.push_back(std::make_unique<SimEeprom>(chipSelect, contents));
  return *eeproms_.back();
}

void SimI2cBus::Drive(bool sda, bool scl) {
  if (sda != sdaMaster_ && scl != scl_) ++simultaneousChanges;
  // Of two lines changed at once, the clock is taken as the first: the reading that
  // makes no start or stop condition out of the race.
  if (scl != scl_) SetScl(scl);
  if (sda != sdaMaster_) SetSdaMaster(sda);
}

void SimI2cBus::SetSdaMaster(bool level) {
  bool before = SdaLine();
  sdaMaster_ = level;
  bool after = SdaLine();
  // The compare uses the combined line, so a device holding SDA low hides the master's change.
  if (!scl_ || before == after) return;
  if (!after) {
    events.push_back({SimI2cEvent::START});
    BeginTransfer();
  } else {
    events.push_back({SimI2cEvent::STOP});
    for (auto& eeprom : eeproms_) eeprom->Stop();
    inTransfer_ = false;
    target_ = nullptr;
    deviceSends_ = false;
    sdaDevice_ = true;
  }
}

void SimI2cBus::BeginTransfer() {
  for (auto& eeprom : eeproms_) eeprom->Start();
  inTransfer_ = true;
  clocks_ = 0;
  shift_ = 0;
  addressPhase_ = true;
  deviceSends_ = false;
  target_ = nullptr;
  sdaDevice_ = true;
}

void SimI2cBus::SetScl(bool level) {
  scl_ = level;
  if (!inTransfer_) return;
  if (level) ClockRise();
  else ClockFall();
}

void SimI2cBus::ClockRise() {
  ++clocks_;
  if (clocks_ <= 8) {
    shift_ = static_cast<uint8_t>(shift_ << 1 | (SdaLine() ? 1 : 0));
  } else if (clocks_ == 9) {
    // A low line on the ninth clock is an acknowledge, whoever pulls it.
    lastAcknowledged_ = !SdaLine();
    SimI2cEvent event{SimI2cEvent::BYTE, shift_, lastAcknowledged_, deviceSends_};
    events.push_back(event);
  }
  // Clocks past the ninth without a start are noise; nothing listens to them.
}

void SimI2cBus::ClockFall() {
  if (clocks_ >= 1 && clocks_ <= 7 && deviceSends_) {
    // Bit 7 went out when the byte began, so falls 1 to 7 put out bits 6 down to 0.
    sdaDevice_ = ((sendByte_ >> (7 - clocks_)) & 1) != 0;
  } else if (clocks_ == 8) {
    if (deviceSends_) {
      sdaDevice_ = true;  // the master acknowledges
    } else {
      bool acknowledged = false;
      if (addressPhase_) {
        target_ = nullptr;
        for (auto& eeprom : eeproms_) {
          if (eeprom->Matches(shift_)) {
            // Only the first EEPROM that matches is asked, and a busy one leaves no target, so the
            // byte goes unacknowledged.
            if (eeprom->AcknowledgeAddress(shift_)) target_ = eeprom.get();
            break;
          }
        }
        acknowledged = target_ != nullptr;
      } else if (target_) {
        acknowledged = target_->AcknowledgeData(shift_);
        if (!acknowledged) target_ = nullptr;
      }
      sdaDevice_ = !acknowledged;
    }
  } else if (clocks_ == 9) {
    sdaDevice_ = true;
    // The low bit of the address byte marks a read.
    bool readAddress = addressPhase_ && (shift_ & 1) != 0;
    clocks_ = 0;
    shift_ = 0;
    addressPhase_ = false;
    if (deviceSends_ && !lastAcknowledged_) target_ = nullptr;  // the master ends the read
    // The device keeps sending only while the master acknowledges each byte.
    deviceSends_ = target_ && (deviceSends_ || readAddress);
    if (deviceSends_) {
      sendByte_ = target_->NextReadByte();
      sdaDevice_ = (sendByte_ & 0x80) != 0;
    }
  }
}

std::string SimI2cBus::Trace() const {
  std::string text;
  char item[8];
  for (const SimI2cEvent& e : events) {
    if (!text.empty()) text += ' ';
    if (e.kind == SimI2cEvent::START) {
      text += 'S';
    } else if (e.kind == SimI2cEvent::STOP) {
      text += 'P';
    } else {
      std::snprintf(item, sizeof item, "%s%02X%c", e.fromDevice ? "r" : "", e.value, e.acknowledged ? '+' : '-');
      text += item;
    }
  }
  return text;
}
