#pragma once
// An image of the archive at its natural size, with its alpha channel on a
// button and, for textures, the format and mipmap count. Read-only.

#include "tabs/generic_tab.h"
#include "tabs/image_decoder.h"

#include <QImage>
#include <QPixmap>

#include <optional>

class QLabel;
class QPushButton;

class ImageTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    void generate_layout() override;
    void toggle_alpha_view();
    void update_display();

    std::optional<DecodedImage> image;
    std::optional<QImage> qimage;
    std::optional<QPixmap> pixmap;
    QLabel *image_label = nullptr;
    QPushButton *alpha_button = nullptr;
    bool showing_alpha = false;
};
