// The parts of an answer as quillet-cli writes them: bytes in hex, the lamps lit, the inputs and
// outputs set.

#include "tools/quillet-cli/AnswerText.h"

#include "terminal/DInOutBits.h"
#include "terminal/RequestTokens.h"

namespace cli {


std::string Hex(std::span<const uint8_t> bytes) { return request::core::ByteLine(bytes); }

// The lamps lit, in the order of the weight window: «Б», «Н», «С», «>0<».
std::vector<std::string> LitLamps(const TLamp& lamp) {
  std::vector<std::string> lit;
  if (lamp.L3) lit.emplace_back("Б");
  if (lamp.L2) lit.emplace_back("Н");
  if (lamp.L4) lit.emplace_back("С");
  if (lamp.L1) lit.emplace_back(">0<");
  return lit;
}

std::string LampsText(const std::vector<std::string>& lit) {
  std::string s = "[";
  for (size_t i = 0; i < lit.size(); ++i) s += (i ? " " : "") + lit[i];
  return s + "]";
}

// Inputs set, as "module.input" (both from 1): input k of a module byte is bit k - 1.
std::vector<std::string> SetInputs(std::span<const uint8_t> modules) {
  std::vector<std::string> set;
  for (size_t m = 0; m < modules.size(); ++m) {
    for (int k = 1; k <= dinout::kRows; ++k) {
      if (dinout::InputBit(modules[m], k)) set.push_back(std::to_string(m + 1) + "." + std::to_string(k));
    }
  }
  return set;
}

// Outputs set, as "module.output": output k of a module byte is bit 8 - k.
std::vector<std::string> SetOutputs(std::span<const uint8_t> modules) {
  std::vector<std::string> set;
  for (size_t m = 0; m < modules.size(); ++m) {
    for (int k = 1; k <= dinout::kRows; ++k) {
      if (dinout::OutputBit(modules[m], k)) set.push_back(std::to_string(m + 1) + "." + std::to_string(k));
    }
  }
  return set;
}

std::string Joined(const std::vector<std::string>& items) {
  if (items.empty()) return "none";
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) s += (i ? " " : "") + items[i];
  return s;
}

}  // namespace cli
