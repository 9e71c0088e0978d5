// The text side of the free-form request window (see RequestText.h).

#include "forms/request/RequestText.h"

#include <QCoreApplication>

namespace request {
namespace {

std::u16string_view View(const QString& s) {
  // Borrows the UTF-16 buffer of s without copying it, so the view holds only while that string is
  // alive and unchanged. The callers here use it within a single call.
  return {reinterpret_cast<const char16_t*>(s.constData()), static_cast<size_t>(s.size())};
}

core::Token ToCore(const Token& t) { return {t[0].unicode(), t[1].unicode()}; }
Token FromCore(const core::Token& t) { return {QChar(t[0]), QChar(t[1])}; }

constexpr QChar kSpace = u' ';

}  // namespace

QString TokenText(const Token& token) {
  QString s;
  s.append(token[0]);
  s.append(token[1]);
  return s;
}

std::optional<Token> WalkTokens(const QString& command,
                                const std::function<bool(const Token&)>& take) {
  // take is captured by reference and sees Qt tokens, while the core walks its own char16_t ones;
  // each token is converted on the way out.
  const auto refused =
      core::WalkTokens(View(command), [&take](const core::Token& t) { return take(FromCore(t)); });
  if (!refused) return std::nullopt;
  return FromCore(*refused);
}

std::optional<uint8_t> TokenValue(const Token& token, Notation notation) {
  return core::TokenValue(ToCore(token), notation);
}

bool ParseToken(const Token& token, Notation notation, std::vector<uint8_t>& payload) {
  const auto v = TokenValue(token, notation);
  // On failure the payload keeps its length, so bytes from earlier tokens stay in it.
  if (!v) return false;
  payload.push_back(*v);
  return true;
}

ParsedRequest ParseRequest(uint8_t net, const QString& command, Notation notation) {
  core::Parsed parsed = core::ParseRequest(net, View(command), notation);
  ParsedRequest r;
  // Moved whatever the status is, so a caller must check for Ok before using the payload.
  r.payload = std::move(parsed.payload);
  switch (parsed.status) {
    case core::Parsed::Status::Ok: r.status = ParsedRequest::Status::Ok; break;
    case core::Parsed::Status::BadToken:
      r.status = ParsedRequest::Status::BadToken;
      r.token = TokenText(FromCore(parsed.token));
      break;
    case core::Parsed::Status::TooLong: r.status = ParsedRequest::Status::TooLong; break;
  }
  return r;
}

QString BadTokenMessage(const QString& token) {
  return QCoreApplication::translate("TMessEd", "Ошибка:") + token;
}

QString TooLongMessage() {
  // arg fills the lowest-numbered marker first: %1 takes the command limit, %2 the whole payload.
  // A translation may reorder the markers but needs both.
  return QCoreApplication::translate(
             "TMessEd",
             "Слишком длинная команда: в запросе помещается не более %1 байт команды "
             "(%2 байт вместе с номером терминала). Запрос не передан.")
      .arg(kMaxCommandBytes)
      .arg(kMaxPayload);
}

QString ByteItem(uint8_t value, Notation notation) {
  if (notation == Notation::Hex) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
  }
  // The width 2 is a minimum: 5 gives "05", 255 keeps its three digits.
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString MemoLine(std::span<const uint8_t> bytes, Notation notation) {
  // Written character by character into one buffer sized in advance: a long answer costs one
  // allocation, not one per byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Four characters per byte is the widest case, three decimal digits and the space; hex needs
  // three.
  QString line(static_cast<qsizetype>(bytes.size()) * 4, Qt::Uninitialized);
  QChar* out = line.data();
  for (const uint8_t b : bytes) {
    if (notation == Notation::Hex) {
      *out++ = QLatin1Char(kHex[b >> 4]);
      *out++ = QLatin1Char(kHex[b & 0x0F]);
    } else {
      // The hundreds digit is written only when there is one: 205 gives 2, 0, 5, while 7 gives
      // "07", matching ByteItem.
      if (b >= 100) *out++ = QLatin1Char(static_cast<char>('0' + b / 100));
      *out++ = QLatin1Char(static_cast<char>('0' + b / 10 % 10));
      *out++ = QLatin1Char(static_cast<char>('0' + b % 10));
    }
    *out++ = kSpace;
  }
  // Cuts off the unwritten, uninitialized tail: decimal 5 and 255 reserve 8 characters but fill 7.
  line.truncate(out - line.constData());
  return line;
}

QString MemoLineWithRest(std::span<const uint8_t> bytes, uint64_t rest, Notation notation) {
  QString line = MemoLine(bytes, notation);
  // The line already ends in a space, which separates the note from the last item.
  if (rest > 0) line += QCoreApplication::translate("TMessEd", "… (+%1 байт)").arg(rest);
  return line;
}

}  // namespace request
