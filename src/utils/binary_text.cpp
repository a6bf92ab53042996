/*
 * Both overloads share one template that reads each unit once.
 */
#include "utils/binary_text.h"

namespace {

// A NUL decides at once; other controls count against the size.
template <typename Unit>
bool binary(const Unit *units, qsizetype size)
{
    qsizetype controls = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned code = units[i];
        if (code == 0)
            return true;
        if ((code < 0x20 && (code < '\t' || code > '\r')) || code == 0x7F)
            ++controls;
    }
    // The test is strictly more than a tenth: 10 controls in 100 units is text, 11 is binary, and
    // empty input is text.
    return controls * 10 > size;
}

} // namespace

bool looks_binary(QStringView text)
{
    return binary(text.utf16(), text.size());
}

bool looks_binary(QByteArrayView bytes)
{
    return binary(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}
