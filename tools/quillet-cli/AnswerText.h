#pragma once
// The parts of an answer as quillet-cli writes them: bytes in hex, the lamps lit, the inputs and
// outputs set.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "terminal/WeightDecode.h"

namespace cli {

std::string Hex(std::span<const uint8_t> bytes);

// The lamps lit, in the order of the weight window: «Б», «Н», «С», «>0<».
std::vector<std::string> LitLamps(const TLamp& lamp);
// "[Б С]": the lamps lit, in brackets.
std::string LampsText(const std::vector<std::string>& lit);

// Inputs set, as "module.input" (both from 1): input k of a module byte is bit k - 1.
std::vector<std::string> SetInputs(std::span<const uint8_t> modules);
// Outputs set, as "module.output": output k of a module byte is bit 8 - k.
std::vector<std::string> SetOutputs(std::span<const uint8_t> modules);

// The items with spaces between them, or "none".
std::string Joined(const std::vector<std::string>& items);

}  // namespace cli
