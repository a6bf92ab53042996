#pragma once
// A game texture (DDS or TGA, or any picture the decoder reads) as PNG bytes, the
// picture format every glTF reader takes.

#include <QByteArray>
#include <QString>

namespace model {

// `name` gives the format when the bytes carry no signature (TGA has none).
// Undecodable data raises ValueError saying what is wrong with it ("the TGA
// file is cut short (3000 bytes)").
QByteArray texture_to_png(const QByteArray &bytes, const QString &name);

}  // namespace model
