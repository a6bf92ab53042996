// String-table readers on arbitrary bytes, both formats. Reading may only fail
// with the library's own errors; whatever reads writes back the same bytes,
// and an edit of one text leaves a table that reads again.

#include "strings/string_table.h"
#include "utils/errors.h"

#include <QLoggingCategory>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("quenbar.strings=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const strings::TableFormat format : {strings::TableFormat::Csf, strings::TableFormat::Str}) {
        try {
            strings::StringTable table = strings::StringTable::read(bytes, format);
            if (table.to_bytes() != bytes)
                __builtin_trap();
            if (table.size() > 0) {
                table.set_text(0, QStringLiteral("edited\n\"text\""));
                const strings::StringTable again = strings::StringTable::read(table.to_bytes(), format);
                if (again.size() != table.size() || again.text(0) != table.text(0))
                    __builtin_trap();
            }
        } catch (const QuenbarError &) {
        }
    }
    return 0;
}
