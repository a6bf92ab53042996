#include "image_tab.h"

#include "utils/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

void ImageTab::generate_layout()
{
    auto *layout = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    image_label = new QLabel(scroll);
    scroll->setWidget(image_label);
    scroll->setWidgetResizable(true);
    image_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(scroll, 1);

    auto *controls = new QHBoxLayout();
    alpha_button = new QPushButton(QStringLiteral("Show Alpha"), this);
    connect(alpha_button, &QPushButton::clicked, this, &ImageTab::toggle_alpha_view);
    controls->addWidget(alpha_button);
    layout->addLayout(controls);

    try {
        image = DecodedImage::decode(data, file_type);
        if (!image->has_alpha())
            alpha_button->setEnabled(false);
        controls->addWidget(new QLabel(QStringLiteral("<b>Dimensions:</b> %1x%2")
                                           .arg(image->width())
                                           .arg(image->height()),
                                       this));
        if (file_type == QLatin1String(".tga")) {
            QString format = QStringLiteral("N/A");
            if (image->is_color())
                format = image->has_alpha() ? QStringLiteral("32-bit") : QStringLiteral("24-bit");
            controls->addWidget(new QLabel(QStringLiteral("<b>Format:</b> ") + format, this));
        } else if (file_type == QLatin1String(".dds")) {
            controls->addWidget(new QLabel(QStringLiteral("<b>Format:</b> ") + dds_format(data), this));
            controls->addWidget(
                new QLabel(QStringLiteral("<b>Mipmaps:</b> %1").arg(dds_mipmap_count(data)), this));
        }
        controls->addStretch(1);
        update_display();
    } catch (const std::exception &error) {
        const auto *own = dynamic_cast<const QuenbarError *>(&error);
        const QString text = own ? own->message() : QString::fromLocal8Bit(error.what());
        const QString details = own ? QStringLiteral("%1 while decoding %2 bytes as %3")
                                          .arg(QLatin1String(own->type_name()))
                                          .arg(data.size())
                                          .arg(file_type.isEmpty() ? QStringLiteral("an image") : file_type)
                                    : QStringLiteral("decoding %1 bytes").arg(data.size());
        auto *box = new QTextEdit(this);
        box->setReadOnly(true);
        box->setPlainText(QStringLiteral("Couldn't display image:\n") + text + QStringLiteral("\n\n") + details);
        layout->addWidget(box);
    }
}

void ImageTab::update_display()
{
    if (!image)
        return;
    const DecodedImage shown = showing_alpha ? image->alpha_channel() : *image;
    alpha_button->setText(showing_alpha ? QStringLiteral("Show Color") : QStringLiteral("Show Alpha"));
    qimage = shown.to_qimage();
    pixmap = QPixmap::fromImage(*qimage);
    image_label->setPixmap(*pixmap);
    image_label->adjustSize();
}

void ImageTab::toggle_alpha_view()
{
    showing_alpha = !showing_alpha;
    update_display();
}
