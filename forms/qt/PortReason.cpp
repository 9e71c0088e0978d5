// The port layer's reasons in the interface's language (see PortReason.h).

#include "forms/qt/PortReason.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("PortReason", text);
}

// The names of the line settings in "<setting>: недопустимое значение N".
QString SettingName(const QString& name) {
  static const char* const kNames[] = {
      QT_TRANSLATE_NOOP("PortReason", "скорость"),
      QT_TRANSLATE_NOOP("PortReason", "биты данных"),
      QT_TRANSLATE_NOOP("PortReason", "чётность"),
      QT_TRANSLATE_NOOP("PortReason", "стоповые биты"),
  };
  for (const char* n : kNames) {
    if (name == QString::fromUtf8(n)) return Tr(n);
  }
  return name;
}

}  // namespace

QString PortReasonText(const std::string& reason) {
  const QString text = QString::fromStdString(reason);
  // "занят программой minicom (PID 1234)", "занят программами a (PID 1), b (PID 2) и ещё 3".
  static const QRegularExpression holders(
      QStringLiteral("^занят (программой|программами) (.*?)(?: и ещё (\\d+))?$"));
  if (const auto m = holders.match(text); m.hasMatch()) {
    const QString names = m.captured(2);
    if (m.captured(1) == QStringLiteral("программой")) {
      return QCoreApplication::translate("PortReason", "занят программой %1").arg(names);
    }
    if (m.captured(3).isEmpty()) {
      return QCoreApplication::translate("PortReason", "занят программами %1").arg(names);
    }
    return QCoreApplication::translate("PortReason", "занят программами %1 и ещё %2")
        .arg(names, m.captured(3));
  }
  static const QRegularExpression invalid(QStringLiteral("^(.*): недопустимое значение (\\d+)$"));
  if (const auto m = invalid.match(text); m.hasMatch()) {
    return QCoreApplication::translate("PortReason", "%1: недопустимое значение %2")
        .arg(SettingName(m.captured(1)), m.captured(2));
  }
  return text;
}
