/*
 * Reads four bytes in r, g, b, a order as unsigned values.
 */
#include "model/common/structs/rgba.h"

namespace model {

RGBA RGBA::read(Stream &s)
{
    const char *p = s.take(4);
    return {quint8(p[0]), quint8(p[1]), quint8(p[2]), quint8(p[3])};
}

}  // namespace model
