// The user's settings file read and written by hand (see UserSettings.h).

#include "forms/qt/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "base/SmallFile.h"

namespace usersettings {

namespace {

// Reads and writes a small INI file as a list of text lines, so that Keep can carry over the lines
// it does not set. Value and Keep both begin with Load, which reads the file afresh and refuses
// the whole of it when one line does not parse. Value scans for the first matching key and undoes
// its quoting; Keep changes the lines in memory and then replaces the file once. The only state
// held between calls is the set of messages already printed.
constexpr size_t kMaxBytes = 1 << 20;  // far more than a few keys take

// The file as lines, or why it cannot be used.
struct TFile {
  bool missing = false;
  QString trouble;  // why it is not used, "" when read (or missing)
  QStringList lines;
};

// Serves both a failed read in Load and a failed replacement in Keep; codes other than these two
// get the general text for the error.
QString Reason(int err) {
  if (err == EINVAL) return QStringLiteral("not a regular file");
  if (err == EFBIG) return QStringLiteral("larger than a settings file can be");
  return QString::fromLocal8Bit(files::ErrorText(err));
}

// A line an INI file may hold: blank, a comment, [group] or key=value.
bool Parsable(const QString& line) {
  const QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) return true;
  if (t.startsWith(QLatin1Char('['))) return t.endsWith(QLatin1Char(']'));
  // A line without "=" gives -1 and one with an empty name, such as "=ru", gives 0; both make the
  // file unusable.
  const qsizetype eq = t.indexOf(QLatin1Char('='));
  return eq > 0;
}

void SayOnce(const QString& what) {
  // The set lasts as long as the program. The text includes the reason, so a file that later fails
  // in another way is reported again.
  static std::set<QString> said;
  if (said.insert(what).second) std::fprintf(stderr, "quillet: %s\n", qPrintable(what));
}

TFile Load() {
  TFile f;
  std::string text;
  int err = 0;
  switch (files::ReadSmallFile(QFile::encodeName(Path()).toStdString(), kMaxBytes, &text, &err)) {
    case files::ReadStatus::Missing:
      f.missing = true;
      return f;
    case files::ReadStatus::Failed:
      f.trouble = Reason(err);
      return f;
    case files::ReadStatus::Read:
      break;
  }
  const QString decoded = QString::fromUtf8(text);
  // Invalid UTF-8 decodes to replacement characters and does not encode back to the same bytes.
  // Refusing it here keeps Keep from writing altered text over the user's file.
  if (text.find('\0') != std::string::npos || decoded.toUtf8() != QByteArray::fromStdString(text)) {
    f.trouble = QStringLiteral("not a settings file (left as it is)");
    return f;
  }
  f.lines = decoded.split(QLatin1Char('\n'));
  // A final line feed leaves an empty last piece after the split. It is dropped because Keep adds
  // that line feed again.
  if (!f.lines.isEmpty() && f.lines.last().isEmpty()) f.lines.removeLast();
  for (QString& line : f.lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!Parsable(line)) {
      f.trouble = QStringLiteral("not a settings file (left as it is)");
      // Drops the lines already accepted, so that no caller can work on part of a refused file.
      f.lines.clear();
      return f;
    }
  }
  return f;
}

// The group of a key ("ui" of "ui/language"; "General" for a key without one) and its name.
std::pair<QString, QString> Split(const QString& key) {
  const qsizetype slash = key.indexOf(QLatin1Char('/'));
  // Only the first slash separates: "a/b/c" is the key "b/c" in the group "a".
  if (slash < 0) return {QStringLiteral("General"), key};
  return {key.left(slash), key.mid(slash + 1)};
}

// Leaves name untouched when the line is no group header. Value and Keep rely on this: they pass
// the same variable for each line, and it holds the group in force until the next header.
bool IsGroup(const QString& line, QString* name) {
  const QString t = line.trimmed();
  if (!t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']'))) return false;
  *name = t.mid(1, t.size() - 2).trimmed();
  return true;
}

bool IsKey(const QString& line, const QString& name, QString* raw) {
  const QString t = line.trimmed();
  if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) return false;
  const qsizetype eq = t.indexOf(QLatin1Char('='));
  if (eq <= 0 || t.left(eq).trimmed() != name) return false;
  *raw = t.mid(eq + 1);
  return true;
}

// The value a line holds ("\"a, b\"" is "a, b"), as QSettings writes it.
QString Unescaped(const QString& raw) {
  const QString t = raw.trimmed();
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (c == QLatin1Char('\\') && i + 1 < t.size()) {
      const QChar e = t[++i];
      switch (e.unicode()) {
        case 'n':
          out += QLatin1Char('\n');
          break;
        case 'r':
          out += QLatin1Char('\r');
          break;
        case 't':
          out += QLatin1Char('\t');
          break;
        case 'x': {
          // Takes at most four hex digits after the x, so "\x41" gives "A". The index then stops
          // on the last digit, because the loop's own step moves past it.
          qsizetype end = i + 1;
          while (end < t.size() && end < i + 5 &&
                 QStringLiteral("0123456789abcdefABCDEF").contains(t[end]))
            ++end;
          out += QChar(static_cast<char16_t>(t.mid(i + 1, end - i - 1).toUInt(nullptr, 16)));
          i = end - 1;
          break;
        }
        default:
          out += e;
          break;
      }
    } else if (!quoted && c == QLatin1Char('@') && i == 0 && t.startsWith(QLatin1String("@@"))) {
      // A doubled @ at the very start stands for one: "@@home" reads as "@home".
      out += c;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// A value as a line holds it: quoted unless it is a plain word.
QString Escaped(const QString& value) {
  // An empty value is not plain and is written as "", and letters outside ASCII are quoted too,
  // though not escaped.
  bool plain = !value.isEmpty();
  for (const QChar c : value) {
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') &&
        c != QLatin1Char('-') && c != QLatin1Char('.')) {
      plain = false;
    }
  }
  if (plain) return value;
  QString out = QStringLiteral("\"");
  for (const QChar c : value) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (c == QLatin1Char('\n')) {
      out += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\r')) {
      out += QStringLiteral("\\r");
    } else if (c == QLatin1Char('\t')) {
      out += QStringLiteral("\\t");
    } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      // Other control characters become spaces, so such a value does not read back exactly as it
      // was given.
      out += QLatin1Char(' ');
    } else {
      out += c;
    }
  }
  return out + QLatin1Char('"');
}

}  // namespace

QString Path() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/quillet/quillet.conf");
}

QString Value(const QString& key) {
  const TFile f = Load();
  if (!f.trouble.isEmpty()) {
    SayOnce(Path() + QStringLiteral(": ") + f.trouble +
            QStringLiteral("; its settings are not used"));
    return {};
  }
  const auto [group, name] = Split(key);
  // Keys above the first header belong to General, the group Split gives to a key without a slash.
  QString current = QStringLiteral("General");
  for (const QString& line : f.lines) {
    QString raw;
    if (IsGroup(line, &current)) continue;
    if (current == group && IsKey(line, name, &raw)) return Unescaped(raw);
  }
  return {};
}

QString Keep(const std::vector<std::pair<QString, QString>>& values) {
  const QString path = Path();
  TFile f = Load();
  // Stops before anything is written, so an unusable file is not replaced. A missing file is no
  // trouble: it starts as an empty list of lines.
  if (!f.trouble.isEmpty()) return path + QStringLiteral(": ") + f.trouble;
  // Each pair works on the lines left by the one before. With no file yet, "report/customer"
  // appends "[report]" and its own line, and "report/engineer" then finds that group and goes in
  // at index 2.
  for (const auto& [key, value] : values) {
    const auto [group, name] = Split(key);
    const QString line = name + QLatin1Char('=') + Escaped(value);
    QString current = QStringLiteral("General");
    qsizetype groupEnd = -1;  // after the last line of the group
    bool set = false;
    for (qsizetype i = 0; i < f.lines.size() && !set; ++i) {
      QString raw;
      if (IsGroup(f.lines[i], &current)) {
        if (current == group) groupEnd = i + 1;
        continue;
      }
      if (current != group) continue;
      if (IsKey(f.lines[i], name, &raw)) {
        // The first match is replaced and the search ends; Value also takes the first, so a
        // duplicate further down does not hide the new value.
        f.lines[i] = line;
        set = true;
      } else if (!f.lines[i].trimmed().isEmpty()) {
        // Blank lines do not move the mark, so a new key joins its group's text above the gap that
        // separates it from the next group.
        groupEnd = i + 1;
      }
    }
    if (set) continue;
    if (groupEnd >= 0) {
      f.lines.insert(groupEnd, line);
    } else {
      if (!f.lines.isEmpty() && !f.lines.last().trimmed().isEmpty()) f.lines.append(QString());
      f.lines.append(QLatin1Char('[') + group + QLatin1Char(']'));
      f.lines.append(line);
    }
  }
  // The directory may not exist yet when the first setting is kept.
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray bytes = (f.lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
  const int err = files::ReplaceFile(QFile::encodeName(path).toStdString(),
                                     std::string_view(bytes.constData(), bytes.size()));
  if (err != 0) return path + QStringLiteral(": ") + Reason(err);
  return {};
}

}  // namespace usersettings
