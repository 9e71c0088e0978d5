#pragma once
// The interface language: Russian (the source texts, no translator) or English (the embedded
// translation :/i18n/quillet_en.qm). Russian is the default whatever the system's locale; the
// user's choice is kept in $XDG_CONFIG_HOME/quillet/quillet.conf under "ui/language", and
// `quillet --lang en|ru` overrides it for one run.

#include <QString>
#include <QStringList>
#include <optional>

namespace lang {

enum class TLanguage { Russian, English };

// "ru", "en".
QString Code(TLanguage language);
// The language of a code ("ru", "en", any case); nothing for any other text.
std::optional<TLanguage> FromCode(const QString& code);

// The language the running program shows (Russian until Apply says otherwise).
TLanguage Current();
// Installs the English translator or removes it, so that windows made from now on, and every
// text they build from now on, are in `language`. False when the translation cannot be loaded
// (the program stays in Russian then).
bool Apply(TLanguage language);

// The choice kept in the settings file; Russian when none is kept or it is not understood.
TLanguage Stored();
// Keeps the choice for the next start: "" when kept, else why not ("path: reason").
QString Store(TLanguage language);

// The language the program starts in: the last `--lang en|ru` (or `--lang=en`) among the
// arguments, else the stored choice. A value it does not know, or none, is said in *error and
// the stored choice used.
TLanguage AtStart(const QStringList& arguments, QString* error);

}  // namespace lang
