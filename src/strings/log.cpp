/*
 * Defines the logging category for the string-table library's diagnostics.
 */
#include "strings/log.h"

namespace strings {
Q_LOGGING_CATEGORY(lcStrings, "quenbar.strings")
}
