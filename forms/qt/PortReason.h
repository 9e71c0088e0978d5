#pragma once
// The port layer's reasons (why a port did not open) in the interface's language: the port layer
// is Qt-free and words some reasons in Russian, some in English; in Russian they are shown as
// they come, in English each Russian one is translated here.

#include <QString>
#include <string>

QString PortReasonText(const std::string& reason);
