#pragma once
// Maps are not shown here: a preview says so, and an edit tab hands the map
// with its companion files to the default application (the game's map
// editor), taking the map back whenever that application saves it.

#include "tabs/generic_tab.h"

class MapTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    // The map, its three pictures and its folder's map.ini and map.str.
    QStringList gather_files() const override;
    // Always edits externally.
    void generate_layout() override;
    // The explanation with the size and type bar.
    void generate_preview() override;
    // Takes the map's copy back; a tab without a copy stores nothing.
    void save() override;
};

// The text of a map preview for a file of `file_type`.
QString map_preview_text(const QString &file_type);
