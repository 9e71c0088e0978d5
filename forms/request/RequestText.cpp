// The text side of the free-form request window (see RequestText.h).

#include "forms/request/RequestText.h"

namespace request {
namespace {

constexpr QChar kSpace = u' ';
constexpr Token kBlankToken = {kSpace, kSpace};

QChar FoldLatin(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') ? QChar(static_cast<char16_t>(u - u'a' + u'A')) : c;
}

std::optional<int> HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return std::nullopt;
}

bool IsDecimalDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// The two characters as a decimal integer with an optional sign, nothing else around them.
std::optional<int> DecimalValue(const Token& t) {
  if (IsDecimalDigit(t[0]) && IsDecimalDigit(t[1])) {
    return (t[0].unicode() - u'0') * 10 + (t[1].unicode() - u'0');
  }
  if ((t[0] == u'-' || t[0] == u'+') && IsDecimalDigit(t[1])) {
    const int v = t[1].unicode() - u'0';
    return t[0] == u'-' ? -v : v;
  }
  return std::nullopt;
}

}  // namespace

QString TokenText(const Token& token) {
  QString s;
  s.append(token[0]);
  s.append(token[1]);
  return s;
}

std::optional<Token> WalkTokens(const QString& command,
                                const std::function<bool(const Token&)>& take) {
  const QString s = command + kSpace;
  Token token = kBlankToken;
  int k = 0;  // characters in the token so far
  for (const QChar c : s) {
    if (c == kSpace) {
      if (k > 0) {
        k = 0;
        if (!take(token)) return token;
        token = kBlankToken;
      }
    } else if (k < 2) {
      token[static_cast<size_t>(k)] = c;
      ++k;
    } else {
      // A third character in a row: the two before it make a token.
      k = 0;
      if (!take(token)) return token;
      token = {c, kSpace};
      k = 1;
    }
  }
  return std::nullopt;
}

std::optional<uint8_t> TokenValue(const Token& token, Notation notation) {
  const Token t = {FoldLatin(token[0]), FoldLatin(token[1])};
  if (notation == Notation::Hex) {
    const auto hi = HexDigit(t[0]);
    const auto lo = HexDigit(t[1]);
    if (!hi || !lo) return std::nullopt;
    return static_cast<uint8_t>(*hi * 16 + *lo);
  }
  const auto v = DecimalValue(t);
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(static_cast<unsigned>(*v) & 0xFFu);
}

bool ParseToken(const Token& token, Notation notation, std::vector<uint8_t>& payload) {
  const auto v = TokenValue(token, notation);
  if (!v) return false;
  payload.push_back(*v);
  return true;
}

ParsedRequest ParseRequest(uint8_t net, const QString& command, Notation notation) {
  ParsedRequest r;
  r.payload.reserve(kMaxPayload);
  r.payload.push_back(net);
  const auto refused = WalkTokens(command, [&r, notation](const Token& token) {
    if (!ParseToken(token, notation, r.payload)) {
      r.status = ParsedRequest::Status::BadToken;
      return false;
    }
    if (r.payload.size() > kMaxPayload) {
      r.status = ParsedRequest::Status::TooLong;
      return false;
    }
    return true;
  });
  if (refused) {
    if (r.status == ParsedRequest::Status::BadToken) r.token = TokenText(*refused);
    r.payload.resize(1);
  }
  return r;
}

QString BadTokenMessage(const QString& token) { return QStringLiteral("Ошибка:") + token; }

QString TooLongMessage() {
  return QStringLiteral(
             "Слишком длинная команда: в запросе помещается не более %1 байт команды "
             "(%2 байт вместе с номером терминала). Запрос не передан.")
      .arg(kMaxCommandBytes)
      .arg(kMaxPayload);
}

QString ByteItem(uint8_t value, Notation notation) {
  if (notation == Notation::Hex) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
  }
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString MemoLine(std::span<const uint8_t> bytes, Notation notation) {
  // Written character by character into one buffer sized in advance: a long answer costs one
  // allocation, not one per byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  QString line(static_cast<qsizetype>(bytes.size()) * 4, Qt::Uninitialized);
  QChar* out = line.data();
  for (const uint8_t b : bytes) {
    if (notation == Notation::Hex) {
      *out++ = QLatin1Char(kHex[b >> 4]);
      *out++ = QLatin1Char(kHex[b & 0x0F]);
    } else {
      if (b >= 100) *out++ = QLatin1Char(static_cast<char>('0' + b / 100));
      *out++ = QLatin1Char(static_cast<char>('0' + b / 10 % 10));
      *out++ = QLatin1Char(static_cast<char>('0' + b % 10));
    }
    *out++ = kSpace;
  }
  line.truncate(out - line.constData());
  return line;
}

QString MemoLineWithRest(std::span<const uint8_t> bytes, uint64_t rest, Notation notation) {
  QString line = MemoLine(bytes, notation);
  if (rest > 0) line += QStringLiteral("… (+%1 байт)").arg(rest);
  return line;
}

}  // namespace request
