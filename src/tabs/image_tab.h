#pragma once
// An image of the archive in a zoomable view (fit, 100%, in and out), with
// its alpha channel on a button, its dimensions and file size and, for
// textures, the format and mipmap count. Read-only.

#include "tabs/generic_tab.h"
#include "tabs/image_decoder.h"

#include <QImage>

#include <optional>

class ImageView;
class QLabel;
class QPushButton;
class QTextEdit;

class ImageTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    void generate_layout() override;
    void toggle_alpha_view();
    void update_display();

    std::optional<DecodedImage> image;
    std::optional<QImage> qimage;
    ImageView *image_view = nullptr;
    QPushButton *alpha_button = nullptr;
    QPushButton *fit_button = nullptr;
    QPushButton *actual_size_button = nullptr;
    QPushButton *zoom_out_button = nullptr;
    QPushButton *zoom_in_button = nullptr;
    QLabel *zoom_label = nullptr;
    // The decoder's error, in place of the view.
    QTextEdit *error_box = nullptr;
    bool showing_alpha = false;

private:
    void show_zoom(double zoom);
};
