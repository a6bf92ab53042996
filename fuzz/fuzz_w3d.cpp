// libFuzzer target: the W3D loader over arbitrary bytes. Read failures are the
// expected outcome for most inputs; anything else (a crash, a leak, a hang, an
// exception outside the program's error kinds) is a finding.

#include "model/w3d/import_w3d.h"
#include "utils/errors.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("quenbar.w3d=false"));
        return true;
    }();
    (void)quiet;
    model::DataContext ctx;
    try {
        model::load_file(ctx, QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const QuenbarError &) {
    }
    return 0;
}
