#include "tab_types.h"

#include "generic_tab.h"

#include "custom_hero_tab.h"
#include "image_decoder.h"
#include "image_tab.h"
#include "map_tab.h"
#include "media_tab.h"
#include "string_table_tab.h"
#include "text_tab.h"
#include "w3d_tab.h"

// MULTIE_MEDIA_TYPES is defined with the two lists it joins, in media_tab.cpp.

namespace {

// The image tab takes the decoder's raster formats, and DDS and TGA whatever
// the decoder says.
QStringList image_tab_extensions()
{
    QStringList extensions;
    for (const QString &format : image_extensions())
        extensions << QLatin1Char('.') + format;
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
        {{".csf", ".str"}, TabKind::StringTable},
        {image_tab_extensions(), TabKind::Image},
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

namespace {

// Each kind's tab over `source`: a session, or an archive of the tab's own.
template <class Source>
GenericTab *make_tab_over(TabKind kind, TabHost *main, Source source, const QString &name, bool preview)
{
    switch (kind) {
    case TabKind::W3D:
        return new W3DTab(main, std::move(source), name, preview);
    case TabKind::Image:
        return new ImageTab(main, std::move(source), name, preview);
    case TabKind::CustomHero:
        return new CustomHeroTab(main, std::move(source), name, preview);
    case TabKind::Map:
        return new MapTab(main, std::move(source), name, preview);
    case TabKind::Media:
        return new MediaTab(main, std::move(source), name, preview);
    case TabKind::StringTable:
        return new StringTableTab(main, std::move(source), name, preview);
    case TabKind::Text:
        return new TextTab(main, std::move(source), name, preview);
    }
    // Every kind has its tab; an out-of-range value gets the plain one.
    return new GenericTab(main, std::move(source), name, preview);
}

} // namespace

GenericTab *make_tab(TabKind kind, TabHost *main, ArchiveSession *session,
                     const QString &name, bool preview)
{
    return make_tab_over(kind, main, session, name, preview);
}

GenericTab *make_tab(TabKind kind, TabHost *main, std::shared_ptr<const kistlib::BaseArchive> archive,
                     const QString &name, bool preview)
{
    return make_tab_over(kind, main, std::move(archive), name, preview);
}
