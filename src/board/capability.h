// The board capability record: how the current board sits in the machine (bus, speeds,
// resources, boot display, product facts), and the describers of its values.
#pragma once
#include <cstdint>

constexpr int32_t BUS_TYPE_PCI = 7;
constexpr int32_t BUS_TYPE_AGP = 8;
constexpr int32_t BUS_TYPE_PCI_EXPRESS = 16;

// Writes the 22 capability values of the current board into its key.
void WriteBoardCapabilities();
// Capability-list probes of the current board.
bool IsPciExpressBoard();
int32_t ReadAgpRates();  // rate mask, or -1 without an AGP capability

int DescribeCapabilityValue(const char* valuePath, int32_t number, char* text, unsigned size);
int DescribeCapabilityFlag(const char* valuePath, int32_t number, char* text, unsigned size);
