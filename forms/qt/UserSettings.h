#pragma once
// The user's settings file, $XDG_CONFIG_HOME/quillet/quillet.conf (~/.config when unset): an INI
// file of a few keys ("ui/language", "report/customer"), read and written here rather than by
// QSettings, so that a name that is not a regular file is never opened (a FIFO would hang the
// program), a file that cannot be parsed is left byte for byte as it is, and a value that cannot
// be kept says why. Writing keeps every other key, line and comment of the file, and goes
// through the program's one file writer.

#include <QString>
#include <utility>
#include <vector>

namespace usersettings {

// The file's path.
QString Path();

// The value of a key ("group/name"); empty when the file or the key is not there, or the file
// cannot be read or parsed (which is said once on standard error; the file is left as it is).
QString Value(const QString& key);

// Keeps the values ("group/name", value): "" when kept, else why not, as "path: reason".
QString Keep(const std::vector<std::pair<QString, QString>>& values);

}  // namespace usersettings
