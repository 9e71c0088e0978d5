// libFuzzer target for the answer decoders: the weight window's (weight, indicator text and
// lamps, status lamps), the I/O window's (module bytes), and the exchange log's meaning of an
// answer, which reuses both.
//
// Input: the first byte chooses the window of the log (weight, I/O, request), the second is the
// ColByte a window is handed and the third an indicator lamp byte; the rest is the answer: as a
// window gets it, in the receive buffer of 255 bytes, and as the log keeps it, a payload of exactly
// its own length (so a read past it is a sanitizer report), which the windows' decoders are also
// handed with the ColByte.
//
// Checked: six packed-BCD digits give their value, the weight's text is that value with the
// status's decimals and sign; the indicator's text is its bytes and its lamps follow its lamp
// byte; the status lamps follow the status byte; the module bytes are the answer's; the log's
// weight is the window's, its meaning valid UTF-8 naming the same weight, text and modules;
// handed fewer bytes than ColByte says, each decoder reads only those there.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/Exchange.h"
#include "terminal/DInOutBits.h"
#include "terminal/WeightDecode.h"
#include "tests/fuzz/FuzzSupport.h"

using fuzzsupport::Require;

namespace {

int32_t Digits(uint8_t b0, uint8_t b1, uint8_t b2) {
  const uint8_t bytes[] = {b2, b1, b0};  // most significant first
  int32_t v = 0;
  for (const uint8_t b : bytes) v = v * 100 + (b >> 4) * 10 + (b & 0x0F);
  return v;
}

// The weight text read back: its digits as an integer, and how many came after the point.
void CheckWeightText(int32_t r, uint8_t status) {
  const std::string text = weight::WeightText(r, status);
  const unsigned decimals = status & 7u;
  const bool minus = !text.empty() && text[0] == '-';
  Require(minus == ((status & 0x80) != 0 && r != 0),
          "a minus sign exactly for a negative non-zero");
  std::string digits;
  size_t point = std::string::npos;
  for (size_t i = minus ? 1 : 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      Require(point == std::string::npos, "one point at most");
      point = digits.size();
    } else {
      Require(text[i] >= '0' && text[i] <= '9', "only digits, a point and a sign");
      digits += text[i];
    }
  }
  Require(decimals == 0 ? point == std::string::npos : digits.size() - point == decimals,
          "exactly the status's decimals");
  Require(point == std::string::npos || point >= 1, "a digit before the point");
  Require(digits.size() == decimals + 1 || digits[0] != '0', "no leading zeros");
  int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  Require(value == r, "the text's digits are the value");
}

void CheckLamps(const std::vector<uint8_t>& statusBytes, uint8_t lampByte) {
  // RX-12/19: the status byte drives "С", "Н" and "Б"; every load is a change.
  TLamp lamp;
  for (const uint8_t status : statusBytes) {
    const TLamp before = lamp;
    TLamp replayed = before;
    for (const weight::LampLoad& l : weight::StatusLamps(lamp, status)) {
      Require(l.image >= 2 && l.image <= 4, "the status does not touch >0<");
      bool* fields[] = {&replayed.L1, &replayed.L2, &replayed.L3, &replayed.L4};
      *fields[l.image - 1] = l.on;
    }
    Require(replayed == lamp, "the loads are the lamps' changes");
    Require(lamp.L4 == ((status & 0x10) == 0), "С is lit while bit 4 is clear");
    Require(lamp.L2 == ((status & 0x20) != 0) && lamp.L3 == !lamp.L2, "Н with bit 5, Б without");
    Require(lamp.L1 == before.L1, ">0< stays");
  }
  // RX-47: the indicator's lamp byte, one bit each.
  TLamp lit;
  for (const uint8_t b : {lampByte, static_cast<uint8_t>(~lampByte), lampByte}) {
    const TLamp before = lit;
    size_t changes = 0;
    for (const weight::LampLoad& l : weight::IndicatorLamps(lit, b)) {
      Require(l.image >= 1 && l.image <= 4 && l.on == ((b >> (l.image - 1) & 1) != 0),
              "a load shows its bit");
      ++changes;
    }
    const TLamp want{(b & 1) != 0, (b & 2) != 0, (b & 4) != 0, (b & 8) != 0};
    Require(lit == want, "the lamps are the lamp byte's low bits");
    const size_t differ = (before.L1 != want.L1) + (before.L2 != want.L2) + (before.L3 != want.L3) +
                          (before.L4 != want.L4);
    Require(changes == differ, "one load per lamp that changed");
  }
}

// The window's view: the receive buffer, ColByte bytes of answer with the checksum last.
void CheckWindows(const std::vector<uint8_t>& buffer, uint8_t colByte) {
  const std::span<const uint8_t> value(buffer);
  const uint8_t code = weight::DecodableCommand(value, colByte);
  Require(colByte >= 3 || code == 0, "no code without one");
  if (colByte >= 3) {
    const bool shortWeight = value[1] == weight::kWeightCommand && colByte < 7;
    const bool shortIndicator = value[1] == weight::kIndicatorCommand && colByte < 4;
    Require(code == (shortWeight || shortIndicator ? 0 : value[1]), "the code of a whole answer");
  }
  const int32_t r = weight::BCDToInt(value, 2);
  Require(r == Digits(value[2], value[3], value[4]), "six packed digits");
  Require(r >= 0 && r <= 1666665, "their value's range");
  CheckWeightText(r, value[5]);

  const std::string text = weight::IndicatorText(value, colByte);
  const size_t chars = colByte < 5 ? 0 : colByte - 4u;
  Require(text.size() == chars, "the indicator shows ColByte - 4 characters");
  for (size_t i = 0; i < chars; ++i) {
    Require(static_cast<uint8_t>(text[i]) == value[2 + i], "the indicator's bytes");
  }
  Require(weight::IndicatorLampByte(value, colByte) == (colByte < 2 ? 0 : value[colByte - 2u]),
          "the lamp byte precedes the checksum");

  const int modules = dinout::ModulesToShow(colByte);
  Require(modules == std::clamp(colByte - 3, 0, dinout::kModules), "modules shown");
  Require(dinout::CommandCode(value, colByte) == (colByte >= 3 ? value[1] : 0), "the I/O code");
  for (int m = 1; m <= modules; ++m) {
    Require(dinout::AnswerModuleByte(value, m) == value[static_cast<size_t>(m) + 1],
            "module m is byte m + 1");
  }
}

// The decoders on an answer of exactly its own length, whatever ColByte says: each reads only
// what is there, as it promises.
void CheckShort(const std::vector<uint8_t>& bytes, uint8_t colByte) {
  const std::span<const uint8_t> value(bytes);
  const size_t size = bytes.size();
  Require(weight::BCDToInt(value, 2) == (size >= 5 ? Digits(bytes[2], bytes[3], bytes[4]) : 0),
          "digits only when all three bytes are there");
  std::string want;
  for (size_t i = 2; colByte >= 5 && i + 3 <= colByte && i < size; ++i) {
    want += static_cast<char>(bytes[i]);
  }
  Require(weight::IndicatorText(value, colByte) == want, "the indicator's bytes that are there");
  Require(weight::IndicatorLampByte(value, colByte) ==
              (colByte >= 2 && colByte - 2u < size ? bytes[colByte - 2u] : 0),
          "the lamp byte when it is there");
  if (size < 2)
    Require(weight::DecodableCommand(value, colByte) == 0, "no code when none is there");
  Require(dinout::CommandCode(value, colByte) == (colByte >= 3 && size >= 2 ? bytes[1] : 0),
          "the I/O code when it is there");
  for (int m = 1; m <= dinout::ModulesToShow(colByte); ++m) {
    const size_t i = static_cast<size_t>(m) + 1;
    Require(dinout::AnswerModuleByte(value, m) == (i < size ? bytes[i] : 0),
            "a module byte when it is there");
  }
}

// The log's view: the payload alone (network number, code, data; no checksum).
void CheckLog(diag::TWindow window, const std::vector<uint8_t>& bytes) {
  const std::span<const uint8_t> payload(bytes);
  const diag::TMeaning m = diag::DecodeMeaning(window, payload);
  const double w = diag::DecodeWeight(window, payload);
  Require(std::isnan(w) == std::isnan(m.weight) && (std::isnan(w) || w == m.weight),
          "the weight alone is the meaning's weight");
  Require(fuzzsupport::IsUtf8(m.text), "the meaning is valid UTF-8");

  const bool decodable = window != diag::TWindow::Request && bytes.size() <= 254;
  const uint8_t colByte = static_cast<uint8_t>(bytes.size() + 1);
  uint8_t code = decodable ? weight::DecodableCommand(payload, colByte) : 0;
  // Each window decodes only the answers it reads: the weight window weight and indicator, the
  // I/O window module bytes (when there is a module to show) and the write's acknowledgement; a
  // monitored line all of them.
  const bool weightCode = code == weight::kWeightCommand || code == weight::kIndicatorCommand;
  const bool moduleCode = code == dinout::kCmdInputs || code == dinout::kCmdOutputs;
  const bool monitor = window == diag::TWindow::Monitor;
  if (weightCode && window != diag::TWindow::Weight && !monitor) code = 0;
  if ((moduleCode || code == dinout::kCmdWrite) && window != diag::TWindow::DInOut && !monitor) {
    code = 0;
  }
  if (moduleCode && dinout::ModulesToShow(colByte) == 0) code = 0;
  if (code == weight::kWeightCommand) {
    const int32_t r = Digits(bytes[2], bytes[3], bytes[4]);
    const uint8_t status = bytes[5];
    Require(std::isfinite(w) && std::fabs(w) <= 1666665, "a weight in range");
    Require(m.text.find(weight::WeightText(r, status)) != std::string::npos,
            "the meaning shows the window's weight text");
    const std::string shownText = weight::WeightText(r, status);
    double shown = 0;
    std::from_chars(shownText.data(), shownText.data() + shownText.size(), shown);
    Require(std::fabs(w - shown) <= 1e-9 * std::fmax(1, std::fabs(shown)), "the weight's value");
  } else {
    Require(std::isnan(w), "a weight only for a weight answer");
  }
  if (code == weight::kIndicatorCommand) {
    Require(m.text.find("индикатор") != std::string::npos, "the meaning names the indicator");
  }
  if (code == dinout::kCmdInputs || code == dinout::kCmdOutputs) {
    const int modules = dinout::ModulesToShow(colByte);
    size_t named = 0;
    for (size_t at = m.text.find("модуль"); at != std::string::npos;
         at = m.text.find("модуль", at + 1))
      ++named;
    Require(named == static_cast<size_t>(modules), "one entry per module shown");
  }
  const bool known = code == weight::kWeightCommand || code == weight::kIndicatorCommand ||
                     code == dinout::kCmdInputs || code == dinout::kCmdOutputs ||
                     code == dinout::kCmdWrite;
  if (known) Require(!m.text.empty(), "a meaning for every answer the windows decode");
  if (!known) {
    for (const char* decoded : {"вес ", "индикатор", "модуль", "подтверждена"}) {
      Require(m.text.find(decoded) == std::string::npos, "nothing decoded that the windows do not");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const auto window = static_cast<diag::TWindow>(in.Byte() % diag::kWindowCount);
  const uint8_t colByte = in.Byte();
  const uint8_t lampByte = in.Byte();
  const std::string rest = in.Rest();

  std::vector<uint8_t> buffer(255, 0);
  std::copy_n(rest.begin(), std::min<size_t>(rest.size(), buffer.size()), buffer.begin());
  CheckWindows(buffer, colByte);

  std::vector<uint8_t> payload(rest.begin(), rest.end());  // exactly its length
  CheckShort(payload, colByte);
  CheckLog(window, payload);

  std::vector<uint8_t> statuses(rest.begin(),
                                rest.begin() + static_cast<long>(std::min<size_t>(rest.size(), 8)));
  CheckLamps(statuses, lampByte);
  return 0;
}
