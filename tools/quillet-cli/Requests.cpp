// quillet-cli's single requests: weight, indicator, inputs, outputs (read, or written and read
// back) and send, each one exchange (two at most) and its answer told.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/DInOutBits.h"
#include "terminal/RequestTokens.h"
#include "terminal/WeightDecode.h"
#include "tools/quillet-cli/Commands.h"

namespace cli {

// Carries out the commands that make one request of one terminal, or a second that depends on the
// first. Each sends through r.link and does the rest in the reply callback: judge the answer, tell
// it, and call Finish, with Fail giving the status when the judgement is bad. Weight and the
// writing of outputs start their second exchange from inside the first one's callback.
// PrepareOutputs and PrepareSend must run before Outputs --set and Send, because they leave the
// checked request in r; they return -1 when it is ready and a usage status otherwise.
void Weight(Run& r) {
  r.link->Exchange({r.Net(), weight::kWeightCommand}, [&r](const Reply& w) {
    const Judgement v = cli::JudgeWeight(w, r.Net());
    if (!v.ok()) return r.Finish(r.Fail("weight", v, &w));
    const uint8_t status = w.value[5];
    const std::string text = weight::WeightText(weight::BCDToInt(w.value, 2), status);
    // Shared by both types of terminal. It owns copies of the text, status and answer because for
    // an RX-47 it runs in a later callback, when w is gone. A null lamps means they are unknown, a
    // null indicator that there is no text to tell; both pointers are used only during the call.
    auto report = [&r, text, status, answer = w.payload](const std::vector<std::string>* lamps,
                                                          const std::string* indicator) {
      if (r.opt.json) {
        JsonObject j;
        j.Str("command", "weight").Bool("ok", true).Int("net", r.Net()).Str("weight", text);
        j.Int("status", status);
        if (lamps) {
          j.Strs("lamps", *lamps);
        } else {
          // The lamps key is present even when they are unknown, whereas the indicator key is left
          // out when there is no text.
          j.Null("lamps");
        }
        if (indicator) j.Str("indicator", *indicator);
        // These are the bytes of the weight answer, also when an indicator answer followed it.
        j.Str("answer", Hex(answer));
        OutJson(j.Text());
      } else {
        Out("weight: " + text + (lamps ? "  " + LampsText(*lamps) : ""));
      }
      r.Finish(kExitAnswered);
    };
    if (r.opt.rx1219) {
      TLamp lamp;
      weight::StatusLamps(lamp, status);
      const auto lit = LitLamps(lamp);
      return report(&lit, nullptr);
    }
    // RX-47: the lamps are those of the indicator answer, as the window shows them.
    r.link->Exchange({r.Net(), weight::kIndicatorCommand}, [&r, report](const Reply& i) {
      const Judgement iv = cli::JudgeIndicator(i, r.Net());
      // The weight is already known by now, so a bad indicator answer costs only the lamps: it is
      // mentioned on standard error and the command still ends as answered.
      if (!iv.ok()) {
        Err("weight: the indicator request got " + iv.Text() + ": lamps unknown");
        return report(nullptr, nullptr);
      }
      TLamp lamp;
      weight::IndicatorLamps(lamp, weight::IndicatorLampByte(i.value, i.colByte));
      const auto lit = LitLamps(lamp);
      const std::string indicator = weight::Latin1ToUtf8(weight::IndicatorText(i.value, i.colByte));
      report(&lit, &indicator);
    });
  });
}

// Text and lamps both come from the one answer. The JSON also has the lamp byte itself, beside the
// names of the lit lamps derived from it.
void Indicator(Run& r) {
  r.link->Exchange({r.Net(), weight::kIndicatorCommand}, [&r](const Reply& i) {
    const Judgement v = cli::JudgeIndicator(i, r.Net());
    if (!v.ok()) return r.Finish(r.Fail("indicator", v, &i));
    TLamp lamp;
    const uint8_t lampByte = weight::IndicatorLampByte(i.value, i.colByte);
    weight::IndicatorLamps(lamp, lampByte);
    const auto lit = LitLamps(lamp);
    const std::string text = weight::Latin1ToUtf8(weight::IndicatorText(i.value, i.colByte));
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "indicator").Bool("ok", true).Int("net", r.Net()).Str("text", text);
      j.Strs("lamps", lit).Int("lamp_byte", lampByte).Str("answer", Hex(i.payload));
      OutJson(j.Text());
    } else {
      Out("indicator: " + text + "  " + LampsText(lit));
    }
    r.Finish(kExitAnswered);
  });
}

// The length of the result depends on the colByte of the answer, not on the type the user gave, so
// ReadOutputs can compare it with the number of bytes asked for. Modules are numbered from 1,
// while the result is indexed from 0.
std::vector<uint8_t> ModuleBytes(const Reply& a) {
  std::vector<uint8_t> bytes;
  const int n = dinout::ModulesToShow(a.colByte);
  for (int m = 1; m <= n; ++m) bytes.push_back(dinout::AnswerModuleByte(a.value, m));
  return bytes;
}

namespace {

// what is both the label printed and the switch between inputs and outputs, so it must be exactly
// "inputs" for the former. written is null unless the bytes were set by this command.
void PrintIo(Run& r, const char* what, const Reply& a, const std::vector<uint8_t>* written) {
  const std::vector<uint8_t> modules = ModuleBytes(a);
  const bool inputs = std::string(what) == "inputs";
  const auto set = inputs ? SetInputs(modules) : SetOutputs(modules);
  // A hint for a user who did not say the terminal is an RX-12/19. It leaves the judgement and the
  // exit status alone.
  const bool looks1219 = inputs && !r.opt.rx1219 && dinout::LooksLikeRx1219(a.colByte);
  if (r.opt.json) {
    JsonObject j;
    j.Str("command", what).Bool("ok", true).Int("net", r.Net()).Ints("modules", modules);
    j.Strs("set", set);
    if (written) j.Ints("written", *written);
    if (inputs) j.Bool("looks_like_rx1219", looks1219);
    j.Str("answer", Hex(a.payload));
    OutJson(j.Text());
  } else {
    Out(std::string(what) + ": " + Hex(modules) + "  set: " + Joined(set) +
        (looks1219 ? "  (answer of an RX-12/19)" : "") + (written ? "  (written)" : ""));
  }
}

}  // namespace

void Inputs(Run& r) {
  r.link->Exchange({r.Net(), dinout::kCmdInputs}, [&r](const Reply& a) {
    const Judgement v = cli::JudgeModules(a, r.Net(), dinout::kCmdInputs, r.opt.rx1219);
    if (!v.ok()) return r.Finish(r.Fail("inputs", v, &a));
    PrintIo(r, "inputs", a, nullptr);
    r.Finish(kExitAnswered);
  });
}

namespace {

// A null written means a plain read. Otherwise the callback holds the bytes until the reply comes
// and succeeds only if they were read back.
void ReadOutputs(Run& r, std::shared_ptr<std::vector<uint8_t>> written) {
  r.link->Exchange({r.Net(), dinout::kCmdOutputs}, [&r, written](const Reply& a) {
    const Judgement v = cli::JudgeModules(a, r.Net(), dinout::kCmdOutputs, r.opt.rx1219);
    if (!v.ok()) return r.Finish(r.Fail("outputs", v, &a));
    if (written) {
      // Every byte given must be read back; a module the terminal does not have was written
      // only as the 0 that fills the request.
      const std::vector<uint8_t> modules = ModuleBytes(a);
      // Say --set 81 02 on an RX-47: given is 2 and written is 81 02 00 00. Reading back 81 02
      // passes, since only the two modules present are compared. A lone 81 fails for having fewer
      // modules than given, and 81 02 01 fails because the third module should hold the filling 0.
      const size_t n = std::min(modules.size(), written->size());
      if (modules.size() < r.given ||
          !std::equal(modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(n),
                      written->begin())) {
        const Judgement differ{Failure::ReadBack,
                             "written " + Hex(*written) + ", read back " + Hex(modules)};
        return r.Finish(r.Fail("outputs", differ, &a));
      }
    }
    PrintIo(r, "outputs", a, written.get());
    r.Finish(kExitAnswered);
  });
}

}  // namespace

// The module bytes of outputs --set, checked before the port is opened.
int PrepareOutputs(Run& r) {
  // The arguments are joined with spaces into one text, so the parser sees the same thing whether
  // the bytes came separately or in one quoted argument.
  std::string text;
  for (const auto& b : r.opt.bytes) text += (text.empty() ? "" : " ") + b;
  // The 0 merely fills the place of the network number at the head of the parsed payload, which is
  // skipped when the bytes are copied below.
  const auto parsed = request::core::ParseRequest(0, request::core::FromUtf8(text),
                                                  request::Notation::Hex);
  if (parsed.status == request::core::Parsed::Status::BadToken) {
    Err("outputs --set: bad byte '" +
        request::core::ToUtf8(std::u16string_view(parsed.token.data(), 2)) + "' (hex, e.g. 81)");
    return kExitUsage;
  }
  // One less for the network number: "81 02" parses to three bytes and gives 2. The figure has
  // meaning only for a parse that succeeded, which is why the status is tested first below.
  const size_t count = parsed.payload.size() - 1;
  const size_t modules = r.opt.rx1219 ? 1 : dinout::kModules;
  if (parsed.status != request::core::Parsed::Status::Ok || count == 0 || count > modules) {
    Err("outputs --set: " + std::string(r.opt.rx1219 ? "an RX-12/19 takes one module byte"
                                                      : "an RX-47 takes one to four module bytes"));
    return kExitUsage;
  }
  // Starts as zeros, so modules the user did not name are written as 0: --set 81 on an RX-47 sets
  // the first module and clears the other three.
  std::array<uint8_t, dinout::kModules> bytes{};
  std::copy(parsed.payload.begin() + 1, parsed.payload.end(), bytes.begin());
  // given is how many bytes the user typed, written the full set with its filling; ReadOutputs
  // needs both to tell a missing module from one that differs.
  r.given = count;
  r.written.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(modules));
  std::array<uint8_t, 6> payload{};
  const int length = dinout::BuildOutputWrite(bytes, !r.opt.rx1219, payload);
  r.payload.assign(payload.begin(), payload.begin() + length);
  return -1;
}

// An accepted write is not yet success: the outputs are read again and PrintIo reports what that
// second answer holds.
void Outputs(Run& r) {
  if (!r.opt.setOutputs) return ReadOutputs(r, nullptr);
  auto written = std::make_shared<std::vector<uint8_t>>(r.written);
  r.link->Exchange(r.payload, [&r, written](const Reply& a) {
    const Judgement v = cli::JudgeWrite(a, r.Net());
    if (!v.ok()) return r.Finish(r.Fail("outputs --set", v, &a));
    ReadOutputs(r, written);
  });
}

// The request of send, checked before the port is opened.
int PrepareSend(Run& r) {
  // Joined as in PrepareOutputs, but parsed with the real network number and in the notation
  // chosen, because the parsed payload itself becomes the request.
  std::string text;
  for (const auto& b : r.opt.bytes) text += (text.empty() ? "" : " ") + b;
  const auto parsed = request::core::ParseRequest(r.Net(), request::core::FromUtf8(text),
                                                  r.opt.dec ? request::Notation::Dec
                                                            : request::Notation::Hex);
  switch (parsed.status) {
    case request::core::Parsed::Status::BadToken:
      Err("send: bad token '" + request::core::ToUtf8(std::u16string_view(parsed.token.data(), 2)) +
          "' (" + (r.opt.dec ? "decimal" : "hex") + " bytes, e.g. " + (r.opt.dec ? "05" : "C3") + ")");
      return kExitUsage;
    case request::core::Parsed::Status::TooLong:
      Err("send: too long: a request holds at most " + std::to_string(request::kMaxCommandBytes) +
          " bytes after the network number");
      return kExitUsage;
    case request::core::Parsed::Status::Ok:
      break;
  }
  r.payload = parsed.payload;
  return -1;
}

void Send(Run& r) {
  const auto notation = r.opt.dec ? request::Notation::Dec : request::Notation::Hex;
  r.link->Exchange(r.payload, [&r, notation](const Reply& a) {
    // The answer is judged from the bytes received, as the terminal framed them: the protocol
    // component takes FF FF at the head of a frame for one start marker, so it cannot read an
    // answer from network number 255, which begins FF FF FE. It must come from the network
    // number asked and carry the request's command code.
    bool badChecksum = false;
    const auto answer = cli::FindStuffedFrame(a.raw, &badChecksum);
    Judgement v;
    if (!answer) {
      // With no frame found, a wrong checksum is the most exact reason and comes first. If the
      // exchange counts as ok although its bytes hold no frame, that is told as no answer;
      // otherwise the exchange's own failure stands.
      v = badChecksum ? Judgement{Failure::Checksum, {}}
          : a.ok()    ? Judgement{Failure::NoAnswer, {}}
                      : cli::OfExchange(a);
    } else if (r.payload.size() >= 2) {
      // Index 1 is the command code, after the network number. A request of the network number
      // alone has none to compare, so the header is not judged and v stays as constructed.
      v = cli::JudgeHeader(*answer, r.Net(), r.payload[1]);
    }
    if (!v.ok()) {
      // In text mode the bytes sent and received are shown even for a failure, so the user can see
      // what came. With JSON the reply is passed to Fail instead of printing these lines.
      if (!r.opt.json) {
        Out("request: " + request::core::ByteLine(a.frame, notation));
        Out("answer: " + request::core::ByteLine(a.raw, notation));
      }
      return r.Finish(r.Fail("send", v, &a));
    }
    // A command the terminal acknowledges without data is answered by its own bytes; on a line
    // that echoes and is not yet known to, so is a request the terminal left unanswered.
    if (a.raw == a.frame && r.opt.echo == TEchoMode::Auto) {
      // A notice on standard error only: the answer is still printed and the command still ends as
      // answered. With the echo mode stated by the user it is not given.
      Err("send: the answer is the request's own bytes: on a line that echoes, that is the echo "
          "and the terminal was silent (--echo on takes the echo off)");
    }
    if (r.opt.json) {
      JsonObject j;
      j.Str("command", "send").Bool("ok", true).Int("net", r.Net());
      // request is the frame as sent, raw all the bytes received, and answer the frame found among
      // them.
      j.Str("request", Hex(a.frame)).Str("raw", Hex(a.raw)).Str("answer", Hex(*answer));
      OutJson(j.Text());
    } else {
      Out("request: " + request::core::ByteLine(a.frame, notation));
      Out("answer: " + request::core::ByteLine(a.raw, notation));
    }
    r.Finish(kExitAnswered);
  });
}

}  // namespace cli
