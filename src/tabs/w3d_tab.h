#pragma once
// A W3D model of the archive drawn in an OpenGL view, with a bar of camera, lighting
// and shading controls under it, the level of detail and the animation to play, and
// a note of what the archive lacks (skeleton, textures). Read-only: it never becomes
// unsaved.

#include "model/view/model_assets.h"
#include "tabs/generic_tab.h"

#include <memory>
#include <vector>

class GLWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QTimer;

class W3DTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    // Loads the model (a file the reader refuses throws its error) and builds
    // the view and its controls.
    void generate_layout() override;

    GLWidget *gl_widget = nullptr;
    QComboBox *light_combo = nullptr;
    QComboBox *shading_combo = nullptr;
    QComboBox *lod_combo = nullptr;        // shown for models with several levels
    QComboBox *animation_combo = nullptr;  // "No animation", then the model's own, then the archive's
    QPushButton *play_button = nullptr;
    QSlider *frame_slider = nullptr;
    QLabel *frame_label = nullptr;
    QLabel *notes_label = nullptr;  // what could not be found; hidden when nothing is missing
    QCheckBox *bones_check = nullptr;       // the skeleton over the meshes; for models with one
    QListWidget *parts_list = nullptr;      // the meshes of the shown level, each checkable
    QPushButton *house_colour_button = nullptr;  // for models with meshes the game tints
    QPushButton *export_button = nullptr;

    void _zoom_in();
    void _zoom_out();
    void _change_lighting(int index);
    void _reset_light();
    void _choose_animation(int index);
    void _toggle_play();
    // Asks for a glTF file, the level of detail and the animations (the shown ones
    // preselected), then writes it; what was not found is told in a warning.
    void _export();
    void _choose_house_colour();

private:
    void _fill_parts();
    void _advance();
    void _show_frame(int frame);
    QWidget *_animation_bar();

    std::vector<model::NamedClip> m_clips;
    std::shared_ptr<const model::AssetResolver> m_resolver;
    QTimer *m_timer = nullptr;
};
