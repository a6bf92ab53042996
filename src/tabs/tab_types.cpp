#include "tab_types.h"

#include "generic_tab.h"

#include <Magick++.h>

const QStringList MULTIE_MEDIA_TYPES{
    ".mp3", ".wav", ".ogg", ".flac", ".aac", ".m4a", ".opus", ".wma", ".aiff", ".amr",
    ".mid", ".midi", ".au", ".ra", ".mp2",
    ".mp4", ".m4v", ".avi", ".mkv", ".mov", ".flv", ".webm", ".ts", ".m2ts", ".ogv",
    ".wmv", ".3gp", ".3g2", ".asf", ".mxf"};

namespace {

// The decoder also claims text-like formats (txt, html, xml, map, ...): only
// raster pictures go to the image tab.
const char *const RASTER_FORMATS[] = {
    "dds", "tga", "png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "webp", "ico", "cur",
    "psd", "pcx", "ppm", "pgm", "pbm", "pnm", "xpm", "xbm", "jp2", "j2k", "exr", "hdr",
    "sgi", "ras", "sun", "dib", "icb", "vda", "vst", "jfif", "jpe", "heic", "avif", "qoi"};

QStringList image_extensions()
{
    QStringList extensions;
    try {
        Magick::InitializeMagick(nullptr);
    } catch (const std::exception &) {
    }
    for (const char *format : RASTER_FORMATS) {
        const QString ext = QString::fromLatin1(format);
        try {
            const Magick::CoderInfo info(ext.toUpper().toStdString());
            if (info.isReadable())
                extensions << QLatin1Char('.') + ext;
        } catch (const std::exception &) {
            // not a format this decoder knows
        }
    }
    // The image tab handles these two itself, whatever the decoder says.
    for (const char *own : {".dds", ".tga"}) {
        if (!extensions.contains(QLatin1String(own)))
            extensions.prepend(QLatin1String(own));
    }
    return extensions;
}

} // namespace

const std::vector<TabType> &TAB_TYPES()
{
    static const std::vector<TabType> types{
        {{".bse", ".map"}, TabKind::Map},
        {MULTIE_MEDIA_TYPES, TabKind::Media},
        {{".cah"}, TabKind::CustomHero},
        {{".w3d"}, TabKind::W3D},
        {image_extensions(), TabKind::Image},
    };
    return types;
}

TabKind get_tab_from_file_type(const QString &name)
{
    const QString ext = file_extension(name);
    if (!ext.isEmpty()) {
        for (const TabType &type : TAB_TYPES()) {
            if (type.extensions.contains(ext))
                return type.kind;
        }
    }
    return TabKind::Text;
}

GenericTab *make_tab(TabKind kind, TabHost *main, kistlib::BaseArchive *archive,
                     const QString &name, bool preview)
{
    // Each kind's own tab takes its case here as it is built.
    switch (kind) {
    case TabKind::Map:
    case TabKind::Media:
    case TabKind::CustomHero:
    case TabKind::W3D:
    case TabKind::Image:
    case TabKind::Text:
        break;
    }
    return new GenericTab(main, archive, name, preview);
}
