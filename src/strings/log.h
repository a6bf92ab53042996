#pragma once
// The string-table library's diagnostics.

#include <QLoggingCategory>

namespace strings {
Q_DECLARE_LOGGING_CATEGORY(lcStrings)
}
