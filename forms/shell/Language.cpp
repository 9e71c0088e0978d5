// The interface language: the translator installed at start and the choice kept in the settings.

#include "forms/shell/Language.h"

#include <QCoreApplication>
#include <QTranslator>

#include "forms/qt/UserSettings.h"

namespace lang {

namespace {

const QString kKey = QStringLiteral("ui/language");

// Changed only by Apply(), and only once the switch has succeeded, so after a failed load it still
// names the language in force.
TLanguage g_current = TLanguage::Russian;

// One translator serves the whole run: removeTranslator() must get the same object that
// installTranslator() got. It is built at the first call, not during static initialisation.
QTranslator& Translator() {
  static QTranslator translator;
  return translator;
}

}  // namespace

QString Code(TLanguage language) {
  return language == TLanguage::English ? QStringLiteral("en") : QStringLiteral("ru");
}

std::optional<TLanguage> FromCode(const QString& code) {
  const QString c = code.trimmed().toLower();
  if (c == QLatin1String("en")) return TLanguage::English;
  if (c == QLatin1String("ru")) return TLanguage::Russian;
  return std::nullopt;
}

TLanguage Current() {
  return g_current;
}

bool Apply(TLanguage language) {
  QTranslator& translator = Translator();
  if (language == TLanguage::Russian) {
    QCoreApplication::removeTranslator(&translator);
    g_current = TLanguage::Russian;
    return true;
  }
  // The translation is loaded once; switching back to English later finds it in memory and only
  // installs it again.
  if (translator.isEmpty() && !translator.load(QStringLiteral(":/i18n/quillet_en.qm"))) {
    return false;
  }
  QCoreApplication::installTranslator(&translator);
  g_current = language;
  return true;
}

TLanguage Stored() {
  return FromCode(usersettings::Value(kKey)).value_or(TLanguage::Russian);
}

QString Store(TLanguage language) {
  return usersettings::Keep({{kKey, Code(language)}});
}

// Only the last value is judged: "--lang xx --lang en" gives English with no error.
TLanguage AtStart(const QStringList& arguments, QString* error) {
  // The last --lang wins; one without a value is an unknown value.
  std::optional<QString> value;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == QLatin1String("--lang")) {
      // Stepping over the value keeps it from being read as an option: in "--lang --lang=en" the
      // value is "--lang=en", which is unknown. A null string marks a missing value, while an
      // empty optional means no --lang was given.
      value = i + 1 < arguments.size() ? arguments[++i] : QString();
    } else if (arguments[i].startsWith(QLatin1String("--lang="))) {
      // 7 is the length of "--lang=".
      value = arguments[i].mid(7);
    }
  }
  if (value) {
    if (const auto language = FromCode(*value)) return *language;
    if (error != nullptr) {
      *error =
          QStringLiteral("quillet: unknown language \"%1\" (--lang en or --lang ru)").arg(*value);
    }
  }
  return Stored();
}

}  // namespace lang
