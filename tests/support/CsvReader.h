#pragma once
// A reader of RFC 4180 CSV text for tests: fields separated by commas, records by CR LF (a bare
// LF is taken too), fields in double quotes may hold commas, quotes (doubled) and line breaks.
// Anything else in a quoted field's closing (a quote followed by a stray character) is an error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using CsvRecord = std::vector<std::string>;

inline std::optional<std::vector<CsvRecord>> ReadCsv(std::string_view text) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string field;
  size_t i = 0;
  bool fieldStarted = false;
  auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    fieldStarted = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (!fieldStarted && c == '"') {
      // A quoted field up to its closing quote.
      ++i;
      for (;;) {
        if (i >= text.size()) return std::nullopt;  // no closing quote
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      fieldStarted = true;
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        return std::nullopt;
      }
      continue;
    }
    if (c == '"') return std::nullopt;  // a quote inside an unquoted field
    if (c == ',') {
      endField();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      endField();
      records.push_back(std::move(record));
      record.clear();
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    field += c;
    fieldStarted = true;
    ++i;
  }
  if (fieldStarted || !record.empty()) {
    endField();
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace testsupport
