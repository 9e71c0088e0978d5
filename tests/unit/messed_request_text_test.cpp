// The command text of the request window: tokens, their bytes, the payload limit, and the
// one-line text of the request and answer boxes in both notations.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/request/RequestText.h"
#include "terminal/RequestTokens.h"
#include "protocol/Frames.h"

namespace {

using request::Notation;
using request::ParsedRequest;
using Bytes = std::vector<uint8_t>;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QStringList TokensOf(const QString& command) {
  QStringList seen;
  const auto refused = request::WalkTokens(command, [&seen](const request::Token& t) {
    seen << request::TokenText(t);
    return true;
  });
  EXPECT_FALSE(refused.has_value());
  return seen;
}

// ---- Cutting the text into tokens -----------------------------------------------------------

TEST(MessEdTokens, CutAtSpacesAndAfterEverySecondCharacterOfARun) {
  const struct {
    const char* text;
    QStringList tokens;
  } cases[] = {
      {"C3 05", {"C3", "05"}},
      {"C305", {"C3", "05"}},
      {"C30", {"C3", "0 "}},
      {"c3", {"c3"}},
      {"5", {"5 "}},
      {"", {}},
      {"   ", {}},
      {"  C3    05  ", {"C3", "05"}},
      {"ABCDE F", {"AB", "CD", "E ", "F "}},
      {"A B", {"A ", "B "}},
      // Only the space separates: a tab is a character of a token.
      {"C3\t05", {"C3", "\t0", "5 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TokensOf(Q(c.text)), c.tokens);
  }
}

TEST(MessEdTokens, WalkStopsAtTheFirstRefusedToken) {
  QStringList seen;
  const auto refused = request::WalkTokens(QStringLiteral("01 02 03 04"), [&seen](const request::Token& t) {
    seen << request::TokenText(t);
    return seen.size() < 2;
  });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(request::TokenText(*refused), QStringLiteral("02"));
  EXPECT_EQ(seen, (QStringList{"01", "02"}));
}

TEST(MessEdTokens, TextLongerThan256CharactersIsWalkedToItsEnd) {
  const QString text = QString(QStringLiteral("0A")).repeated(200);  // 400 characters, no spaces
  EXPECT_EQ(TokensOf(text).size(), 200);
}

// ---- One token to one byte ------------------------------------------------------------------

TEST(MessEdTokens, TokenValueInBothNotations) {
  const struct {
    const char* token;  // always two characters
    Notation notation;
    int value;  // -1: does not convert
  } cases[] = {
      {"C3", Notation::Hex, 0xC3},
      {"c3", Notation::Hex, 0xC3},
      {"fF", Notation::Hex, 0xFF},
      {"0f", Notation::Hex, 0x0F},
      {"00", Notation::Hex, 0x00},
      {"99", Notation::Hex, 0x99},
      {"G1", Notation::Hex, -1},
      {"g1", Notation::Hex, -1},
      {"/0", Notation::Hex, -1},  // the character before 0
      {":0", Notation::Hex, -1},  // the character after 9
      {"@0", Notation::Hex, -1},  // the character before A
      {"`0", Notation::Hex, -1},  // the character before a
      {"0 ", Notation::Hex, -1},  // a one-character token
      {"-1", Notation::Hex, -1},
      {"\xD0\xA1" "3", Notation::Hex, -1},  // Cyrillic Es, which looks like C
      {"05", Notation::Dec, 5},
      {"16", Notation::Dec, 16},
      {"99", Notation::Dec, 99},
      {"00", Notation::Dec, 0},
      {"-5", Notation::Dec, 0xFB},
      {"+5", Notation::Dec, 5},
      {"-0", Notation::Dec, 0},
      {"5 ", Notation::Dec, -1},  // the one-character token 5 with its trailing space
      {"0A", Notation::Dec, -1},
      {"0a", Notation::Dec, -1},
      {"5-", Notation::Dec, -1},
      {"--", Notation::Dec, -1},
      {"+ ", Notation::Dec, -1},
      {"\xD9\xA3\xD9\xA3", Notation::Dec, -1},  // Arabic-Indic digits are no decimal digits here
  };
  for (const auto& c : cases) {
    const QString text = Q(c.token);
    SCOPED_TRACE(text.toStdString() + (c.notation == Notation::Hex ? " hex" : " dec"));
    ASSERT_EQ(text.size(), 2);
    const request::Token token = {text[0], text[1]};
    const auto v = request::TokenValue(token, c.notation);
    if (c.value < 0) {
      EXPECT_FALSE(v.has_value());
      Bytes payload = {0x01};
      EXPECT_FALSE(request::ParseToken(token, c.notation, payload));
      EXPECT_EQ(payload, Bytes{0x01});
    } else {
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(*v, c.value);
      Bytes payload = {0x01};
      EXPECT_TRUE(request::ParseToken(token, c.notation, payload));
      EXPECT_EQ(payload, (Bytes{0x01, static_cast<uint8_t>(c.value)}));
    }
  }
}

// ---- The whole request ----------------------------------------------------------------------

TEST(MessEdRequest, PayloadOrTheRefusedToken) {
  const struct {
    uint8_t net;
    const char* command;
    Notation notation;
    ParsedRequest::Status status;
    Bytes payload;
    const char* message;  // BadToken only
  } cases[] = {
      {1, "C3", Notation::Hex, ParsedRequest::Status::Ok, {0x01, 0xC3}, ""},
      {5, "c3", Notation::Hex, ParsedRequest::Status::Ok, {0x05, 0xC3}, ""},
      {1, "C3 05", Notation::Hex, ParsedRequest::Status::Ok, {0x01, 0xC3, 0x05}, ""},
      {1, "C305", Notation::Hex, ParsedRequest::Status::Ok, {0x01, 0xC3, 0x05}, ""},
      {255, "FF", Notation::Hex, ParsedRequest::Status::Ok, {0xFF, 0xFF}, ""},
      {1, "05 16", Notation::Dec, ParsedRequest::Status::Ok, {0x01, 0x05, 0x10}, ""},
      {1, "-5", Notation::Dec, ParsedRequest::Status::Ok, {0x01, 0xFB}, ""},
      {7, "", Notation::Hex, ParsedRequest::Status::Ok, {0x07}, ""},
      {1, "C30", Notation::Hex, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:0 "},
      {1, "5", Notation::Dec, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:5 "},
      {1, "G1", Notation::Hex, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:G1"},
      {1, "/0", Notation::Hex, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:/0"},
      {1, "g1", Notation::Hex, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:g1"},
      // The bytes before a bad token are dropped.
      {1, "C3 05 G1 10", Notation::Hex, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:G1"},
      // Hexadecimal text in decimal notation.
      {1, "C3", Notation::Dec, ParsedRequest::Status::BadToken, {0x01}, "Ошибка:C3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ParsedRequest r = request::ParseRequest(c.net, Q(c.command), c.notation);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.payload, c.payload);
    if (c.status == ParsedRequest::Status::BadToken) {
      EXPECT_EQ(request::BadTokenMessage(r.token), Q(c.message));
    }
  }
}

TEST(MessEdRequest, PayloadHoldsAtMost255BytesWithTheNetworkNumber) {
  auto tokens = [](int n, const QString& sep) {
    QStringList list;
    for (int i = 0; i < n; ++i) list << QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0'));
    return list.join(sep);
  };
  // 254 command bytes fit, with or without spaces: every byte is kept, in order.
  for (const QString& sep : {QStringLiteral(" "), QString()}) {
    SCOPED_TRACE(sep.isEmpty() ? "run" : "spaced");
    const ParsedRequest fits = request::ParseRequest(9, tokens(254, sep), Notation::Hex);
    ASSERT_EQ(fits.status, ParsedRequest::Status::Ok);
    ASSERT_EQ(fits.payload.size(), request::kMaxPayload);
    EXPECT_EQ(fits.payload[0], 9);
    for (size_t i = 1; i < fits.payload.size(); ++i) ASSERT_EQ(fits.payload[i], (i - 1) % 256) << i;

    const ParsedRequest over = request::ParseRequest(9, tokens(255, sep), Notation::Hex);
    EXPECT_EQ(over.status, ParsedRequest::Status::TooLong);
    EXPECT_EQ(over.payload, Bytes{9});
  }
  // A bad token far into a long text is found, not skipped.
  const ParsedRequest bad =
      request::ParseRequest(9, tokens(200, {}) + QStringLiteral("ZZ"), Notation::Hex);
  EXPECT_EQ(bad.status, ParsedRequest::Status::BadToken);
  EXPECT_EQ(bad.token, QStringLiteral("ZZ"));
  // The limit message names the limit.
  EXPECT_TRUE(request::TooLongMessage().contains(QStringLiteral("254")));
  EXPECT_TRUE(request::TooLongMessage().contains(QStringLiteral("255")));
}

// ---- Command text from UTF-8 bytes (quillet-cli's send) ---------------------------------------

// Only the well-formed sequences are characters: an overlong form, a surrogate or a value above
// U+10FFFF is one U+FFFD per byte, so that "\xC0\xA0" is not read as a space nor "\xC1\x83" as "C".
TEST(MessEdUtf8, OnlyWellFormedSequencesAreCharacters) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"C3 05", u"C3 05"},
      {"\xD0\xA1\xD0\x92", u"\u0421\u0412"},
      {"\xC2\xA0", u"\u00A0"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Overlong forms.
      {"\xC0\xA0", u"\uFFFD\uFFFD"},
      {"\xC1\x83", u"\uFFFD\uFFFD"},
      {"\xE0\x80\xA0", u"\uFFFD\uFFFD\uFFFD"},
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x80\x80\xA0", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // A surrogate, above U+10FFFF, cut short.
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"A\xE2\x82", u"A\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(request::core::FromUtf8(c.bytes), c.text);
  }
  // An overlong space inside a command does not cut it into the tokens C3 and 05.
  const auto parsed = request::core::ParseRequest(
      1, request::core::FromUtf8("C3\xC0\xA0" "05"), Notation::Hex);
  EXPECT_EQ(parsed.status, request::core::Parsed::Status::BadToken);
  EXPECT_EQ(parsed.payload, Bytes{0x01});
}

// ---- Lines of the request and answer boxes --------------------------------------------------

TEST(MessEdMemoLine, EveryByteAnItemAndASpace) {
  const struct {
    Bytes bytes;
    Notation notation;
    const char* line;
  } cases[] = {
      {{0xFF, 0x05, 0xC3, 0xEF, 0xFF, 0xFF}, Notation::Hex, "FF 05 C3 EF FF FF "},
      {{0x0F, 0xC4, 0x00, 0xab}, Notation::Hex, "0F C4 00 AB "},
      {{0, 1, 9, 10, 16, 99, 100, 255}, Notation::Dec, "00 01 09 10 16 99 100 255 "},
      {{}, Notation::Hex, ""},
      {{}, Notation::Dec, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(request::MemoLine(c.bytes, c.notation), Q(c.line));
  }
}

TEST(MessEdMemoLine, EveryByteValueAsItsItemAndACutAnswerWithItsRest) {
  Bytes all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  for (const Notation n : {Notation::Hex, Notation::Dec}) {
    QString items;
    for (const uint8_t b : all) items += request::ByteItem(b, n) + QLatin1Char(' ');
    EXPECT_EQ(request::MemoLine(all, n), items);
  }
  EXPECT_EQ(request::MemoLineWithRest(Bytes{0x01, 0xFF}, 0, Notation::Hex), Q("01 FF "));
  EXPECT_EQ(request::MemoLineWithRest(Bytes{0x01, 0xFF}, 70000, Notation::Hex),
            Q("01 FF … (+70000 байт)"));
  EXPECT_EQ(request::MemoLineWithRest(Bytes{}, 5, Notation::Dec), Q("… (+5 байт)"));
}

TEST(MessEdMemoLine, FrameOfATypedRequestAsTheRequestBoxShowsIt) {
  const struct {
    uint8_t net;
    const char* command;
    Notation notation;
    const char* line;
  } cases[] = {
      {1, "C3", Notation::Hex, "FF 01 C3 E3 FF FF "},
      {5, "c3", Notation::Hex, "FF 05 C3 EF FF FF "},
      {1, "05 16", Notation::Dec, "255 01 05 16 59 255 255 "},
      // A payload byte FF is written as FF FE: as network number and as a command byte.
      {255, "C3", Notation::Hex, "FF FF FE C3 88 FF FF "},
      {5, "FF 10", Notation::Hex, "FF 05 FF FE 10 62 FF FF "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const ParsedRequest r = request::ParseRequest(c.net, Q(c.command), c.notation);
    ASSERT_EQ(r.status, ParsedRequest::Status::Ok);
    EXPECT_EQ(request::MemoLine(kalmir::BuildStuffedFrame(r.payload), c.notation), Q(c.line));
  }
}

}  // namespace
