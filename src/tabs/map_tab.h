#pragma once
// A map of the archive: its terrain drawn from the height map (north up,
// brighter where higher, hill shading on request), the playable area and the
// players' start positions, the map's own preview picture, its facts and its
// chunks. Below that the hand-off to the game's map editor: a preview says
// how, and an edit tab gives the map with its companion files to the default
// application, taking the map back whenever that application saves it.

#include "tabs/generic_tab.h"
#include "maps/map_file.h"

#include <QImage>

#include <optional>

class ImageView;
class QCheckBox;
class QLabel;
class QTreeWidget;

class MapTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    // The map, its three pictures and its folder's map.ini and map.str.
    QStringList gather_files() const override;
    // Always edits externally, with the map shown above.
    void generate_layout() override;
    // The map, then the explanation with the size and type bar.
    void generate_preview() override;
    // Takes the map's copy back; a tab without a copy stores nothing.
    void save() override;

    // Draws the terrain again, with or without hill shading.
    void set_shading(bool shade);

    std::optional<maps::MapFile> map;
    // Why the map could not be read; empty when it was.
    QString map_error;
    QImage picture;
    ImageView *map_view = nullptr;
    QCheckBox *shade_box = nullptr;
    QLabel *facts = nullptr;
    QLabel *preview_picture = nullptr;
    QTreeWidget *chunk_list = nullptr;

private:
    // The picture with its zoom buttons, the facts and the chunks; or the
    // reason the map cannot be shown.
    QWidget *build_map_panel();
};

// The text of a map preview for a file of `file_type`.
QString map_preview_text(const QString &file_type);

// The terrain, enlarged to about a thousand pixels, with the playable area
// outlined and each start position marked with its player's number.
QImage draw_map(const maps::MapFile &map, bool shade);
