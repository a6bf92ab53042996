/*
 * Splits one 32-bit word, so 0x00050001 gives 5.1.
 */
#include "model/w3d/structs/version.h"

namespace model {

Version Version::read(Stream &s)
{
    const quint32 word = read_ulong(s);
    return {quint16(word >> 16), quint16(word & 0xFFFF)};
}

}  // namespace model
