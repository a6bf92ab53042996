#pragma once
// A W3D model of the archive drawn in an OpenGL view, with a bar of camera and
// lighting controls under it. Read-only: it never becomes unsaved.

#include "tabs/generic_tab.h"

class GLWidget;
class QComboBox;

class W3DTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    // Loads the model (a file the reader refuses throws its error) and builds
    // the view and its controls.
    void generate_layout() override;

    GLWidget *gl_widget = nullptr;
    QComboBox *light_combo = nullptr;

    void _zoom_in();
    void _zoom_out();
    void _change_lighting(int index);
    void _reset_light();
};
