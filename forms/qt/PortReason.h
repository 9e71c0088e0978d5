#pragma once
// Why a port would not open (the port layer's reason, as data) in the interface's language.

#include <QString>

#include "comport/OpenReason.h"

QString PortReasonText(const TOpenReason& reason);
