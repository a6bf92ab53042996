#pragma once
// Which kind of tab shows a file, chosen by the name's extension.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kistlib {
class BaseArchive;
}
class ArchiveSession;
class GenericTab;
class TabHost;

enum class TabKind { Map, Media, CustomHero, W3D, Image, Text, StringTable };

struct TabType {
    QStringList extensions; // lower case, with the dot
    TabKind kind;
};

// The audio extensions, then the video ones.
extern const QStringList MULTIE_MEDIA_TYPES;

// In lookup order; the first list that holds an extension wins. Built on first
// use, asking the image decoder which formats it reads.
const std::vector<TabType> &TAB_TYPES();

// The kind for `name`; Text when no list holds its extension.
TabKind get_tab_from_file_type(const QString &name);

// A new tab of `kind`, with no content yet. Kinds without a tab of their own
// yet are shown by the generic tab.
GenericTab *make_tab(TabKind kind, TabHost *main, ArchiveSession *session,
                     const QString &name, bool preview);
// The same over an archive no session holds: the tab reads and stores nothing.
GenericTab *make_tab(TabKind kind, TabHost *main, std::shared_ptr<const kistlib::BaseArchive> archive,
                     const QString &name, bool preview);
