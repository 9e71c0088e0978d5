// The interface language: the translator installed at start and the choice kept in the settings.

#include "forms/shell/Language.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace lang {

namespace {

const QString kKey = QStringLiteral("ui/language");

TLanguage g_current = TLanguage::Russian;

QTranslator& Translator() {
  static QTranslator translator;
  return translator;
}

// $XDG_CONFIG_HOME/quillet/quillet.conf (~/.config/quillet/quillet.conf), beside the COM numbers.
QSettings Settings() {
  return QSettings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QStringLiteral("/quillet/quillet.conf"),
                   QSettings::IniFormat);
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
  if (translator.isEmpty() && !translator.load(QStringLiteral(":/i18n/quillet_en.qm"))) {
    return false;
  }
  QCoreApplication::installTranslator(&translator);
  g_current = language;
  return true;
}

TLanguage Stored() {
  return FromCode(Settings().value(kKey).toString()).value_or(TLanguage::Russian);
}

void Store(TLanguage language) {
  QSettings settings = Settings();
  settings.setValue(kKey, Code(language));
  settings.sync();
}

TLanguage AtStart(const QStringList& arguments, QString* error) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QString value;
    if (arguments[i] == QLatin1String("--lang") && i + 1 < arguments.size()) {
      value = arguments[i + 1];
    } else if (arguments[i].startsWith(QLatin1String("--lang="))) {
      value = arguments[i].mid(7);
    } else {
      continue;
    }
    if (const auto language = FromCode(value)) return *language;
    if (error != nullptr) {
      *error =
          QStringLiteral("quillet: unknown language \"%1\" (--lang en or --lang ru)").arg(value);
    }
    break;
  }
  return Stored();
}

}  // namespace lang
