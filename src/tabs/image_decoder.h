#pragma once
// Decodes pictures from bytes in memory (DDS and TGA textures among many
// formats) and tells what the file's DDS header says.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// A decoded picture: its pixels as RGBA and what the file held.
class DecodedImage {
public:
    // Decodes `data`. The file's own signature decides the format, so a DDS
    // stored as ".tga" still decodes; only data without a known signature
    // (TGA above all) goes by `extension` ("tga", ".dds", ...). Undecodable
    // data raises ValueError saying what is wrong with the picture ("This TGA
    // image is cut short: ...").
    static DecodedImage decode(const QByteArray &data, const QString &extension = QString());

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    // Colour or grey, and whether an alpha channel came with it.
    bool is_color() const { return m_color; }
    bool has_alpha() const { return m_alpha; }
    // The alpha channel as a grey picture (opaque white where there is none).
    DecodedImage alpha_channel() const;
    QImage to_qimage() const { return m_image; }
    // The format the picture was decoded as, upper case ("DDS", "TGA", "PNG").
    QString format() const { return m_format; }

private:
    QImage m_image;
    QString m_format;
    bool m_color = true;
    bool m_alpha = false;
};

// The lower-case extensions the decoder reads that name raster pictures. The
// decoder also claims text-like formats (txt, html, map, ...), which never
// belong here.
const QStringList &image_extensions();

// The format that `data`'s first bytes announce, upper case ("DDS", "PNG",
// ...); empty for data without a known signature, such as TGA.
QString signature_format(const QByteArray &data);

// DDS header facts, from the bytes alone.
qint64 dds_mipmap_count(const QByteArray &data);
QString dds_format(const QByteArray &data);
