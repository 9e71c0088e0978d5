// Why a port would not open, in the interface's language (see PortReason.h).

#include "forms/qt/PortReason.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Turns the port layer's reason code into one phrase for the user. PortReasonText picks the phrase
// and calls on two helpers: one names the setting that was refused, the other lists the programs
// holding the port. Texts are looked up at each call, so they follow the current interface
// language.
QString SettingName(TOpenReason::TSetting setting) {
  switch (setting) {
    case TOpenReason::TSetting::BaudRate:
      return QCoreApplication::translate("PortReason", "скорость");
    case TOpenReason::TSetting::ByteSize:
      return QCoreApplication::translate("PortReason", "биты данных");
    case TOpenReason::TSetting::Parity:
      return QCoreApplication::translate("PortReason", "чётность");
    case TOpenReason::TSetting::StopBits:
      return QCoreApplication::translate("PortReason", "стоповые биты");
  }
  return {};
}

// "minicom (PID 1234)", "a (PID 1), b (PID 2), c (PID 3)": the holders named.
QString Named(const std::vector<deviceholder::Holder>& holders) {
  QStringList named;
  // Stops after kNamedHolders entries to keep the message short; the caller says how many were
  // left out.
  for (size_t i = 0; i < holders.size() && i < kNamedHolders; ++i) {
    named << QStringLiteral("%1 (PID %2)")
                 .arg(QString::fromStdString(holders[i].name))
                 .arg(holders[i].pid);
  }
  return named.join(QStringLiteral(", "));
}

}  // namespace

QString PortReasonText(const TOpenReason& reason) {
  using TCode = TOpenReason::TCode;
  switch (reason.code) {
    case TCode::None:
      return {};
    case TCode::NoDevice:
      return QCoreApplication::translate("PortReason", "нет такого устройства");
    case TCode::InUse:
      return QCoreApplication::translate("PortReason", "занят другой программой");
    case TCode::HeldBy:
      // There are three wordings: one holder, several that can all be named, and more than that.
      // If kNamedHolders were 3, five holders would give three names and "ещё 2". The subtraction
      // cannot wrap below zero, because smaller counts have already returned.
      if (reason.holders.size() == 1) {
        return QCoreApplication::translate("PortReason", "занят программой %1")
            .arg(Named(reason.holders));
      }
      if (reason.holders.size() <= kNamedHolders) {
        return QCoreApplication::translate("PortReason", "занят программами %1")
            .arg(Named(reason.holders));
      }
      return QCoreApplication::translate("PortReason", "занят программами %1 и ещё %2")
          .arg(Named(reason.holders))
          .arg(reason.holders.size() - kNamedHolders);
    case TCode::Access:
      return QCoreApplication::translate("PortReason",
                                         "нет доступа: добавьте пользователя в группу dialout");
    case TCode::NotResponding:
      return QCoreApplication::translate("PortReason",
                                         "устройство не отвечает (ошибка ввода-вывода)");
    case TCode::NotSerial:
      return QCoreApplication::translate("PortReason", "не последовательный порт");
    case TCode::System:
      // The system's own error text is passed on as it is, without translation.
      return QString::fromStdString(reason.errorText);
    case TCode::InvalidSetting:
      // Gives the setting and the refused value, for example "скорость: недопустимое значение
      // 12345".
      return QCoreApplication::translate("PortReason", "%1: недопустимое значение %2")
          .arg(SettingName(reason.setting))
          .arg(reason.value);
  }
  // Reached only by a code outside the cases above. With no default in the switch, a compiler can
  // warn when a new code is left unhandled.
  return {};
}
