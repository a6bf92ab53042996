/*
 * Builds the picture tab's widgets once, in generate_layout: an ImageView above a row of buttons
 * and fact labels. data is decoded with file_type as the extension hint; on success the facts are
 * added and the picture shown, on failure the view is hidden, the buttons disabled and the error
 * text takes the view's place. update_display redraws from the stored decoded image, so switching
 * between colour and alpha needs no new decode. The view reports zoom through zoom_changed into
 * show_zoom.
 */
#include "image_tab.h"

#include "image_view.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel *info_label(const QString &html, QWidget *parent)
{
    auto *label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    // The facts give way when the tab is narrow, rather than push the file
    // list aside.
    label->setMinimumWidth(1);
    return label;
}

QPushButton *tool_button(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setToolTip(tip);
    // Sized to the text, so a row without labels does not stretch it.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

void ImageTab::generate_layout()
{
    auto *layout = new QVBoxLayout(this);
    image_view = new ImageView(this);
    // Stretch 1 gives the view all spare height.
    layout->addWidget(image_view, 1);

    auto *controls = new QHBoxLayout();
    alpha_button = tool_button(QStringLiteral("Show Alpha"),
                               QStringLiteral("Switch between the colours and the alpha channel"),
                               this);
    connect(alpha_button, &QPushButton::clicked, this, &ImageTab::toggle_alpha_view);
    controls->addWidget(alpha_button);

    fit_button = tool_button(QStringLiteral("Fit"), QStringLiteral("Fit the picture to the tab"), this);
    actual_size_button = tool_button(QStringLiteral("100%"), QStringLiteral("Actual size (0)"), this);
    zoom_out_button = tool_button(QStringLiteral("-"), QStringLiteral("Zoom out (- or Ctrl+wheel)"), this);
    zoom_in_button = tool_button(QStringLiteral("+"), QStringLiteral("Zoom in (+ or Ctrl+wheel)"), this);
    // Read out by screen readers, which would otherwise say "minus" and "plus".
    actual_size_button->setAccessibleName(QStringLiteral("Actual size"));
    zoom_out_button->setAccessibleName(QStringLiteral("Zoom out"));
    zoom_in_button->setAccessibleName(QStringLiteral("Zoom in"));
    connect(fit_button, &QPushButton::clicked, image_view, &ImageView::fit_to_view);
    connect(actual_size_button, &QPushButton::clicked, image_view, &ImageView::actual_size);
    connect(zoom_out_button, &QPushButton::clicked, image_view, &ImageView::zoom_out);
    connect(zoom_in_button, &QPushButton::clicked, image_view, &ImageView::zoom_in);
    zoom_label = new QLabel(this);
    zoom_label->setObjectName(QStringLiteral("zoom"));
    // Wide enough for "3200%", so the row keeps its width as the zoom text changes.
    zoom_label->setMinimumWidth(zoom_label->fontMetrics().horizontalAdvance(QStringLiteral("3200%")));
    connect(image_view, &ImageView::zoom_changed, this, &ImageTab::show_zoom);
    for (QWidget *widget : {static_cast<QWidget *>(fit_button), static_cast<QWidget *>(actual_size_button),
                            static_cast<QWidget *>(zoom_out_button),
                            static_cast<QWidget *>(zoom_in_button), static_cast<QWidget *>(zoom_label)})
        controls->addWidget(widget);
    controls->addSpacing(12);
    layout->addLayout(controls);

    try {
        // image is set only on success, so update_display does nothing after a failure.
        image = DecodedImage::decode(data, file_type);
        // Without an alpha channel there is nothing to switch to.
        if (!image->has_alpha())
            alpha_button->setEnabled(false);
        controls->addWidget(info_label(QStringLiteral("<b>Dimensions:</b> %1x%2")
                                           .arg(image->width())
                                           .arg(image->height()),
                                       this));
        controls->addWidget(
            info_label(QStringLiteral("<b>File size:</b> ") + human_readable_size(data.size()), this));
        // The decoded format decides, not the name: a DDS stored as .tga
        // shows its DDS header.
        const QString format = image->format();
        // Expects file_type to begin with a dot: ".tga" becomes "TGA".
        const QString named = file_type.mid(1).toUpper();
        if (format == QLatin1String("TGA")) {
            // The depth comes from the colour and alpha flags, not from the file: grey gives N/A,
            // colour with alpha 32-bit, colour without 24-bit.
            QString depth = QStringLiteral("N/A");
            if (image->is_color())
                depth = image->has_alpha() ? QStringLiteral("32-bit") : QStringLiteral("24-bit");
            controls->addWidget(info_label(QStringLiteral("<b>Format:</b> ") + depth, this));
        } else if (format == QLatin1String("DDS")) {
            controls->addWidget(info_label(QStringLiteral("<b>Format:</b> ") + dds_format(data), this));
            controls->addWidget(
                info_label(QStringLiteral("<b>Mipmaps:</b> %1").arg(dds_mipmap_count(data)), this));
        }
        // Notes a name that disagrees with the decoded format, except JPEG data under a name
        // beginning with JP, so ".jpg" and ".jpeg" pass silently.
        if (!named.isEmpty() && format != named
            && !(format == QLatin1String("JPEG") && named.startsWith(QLatin1String("JP")))) {
            auto *note = info_label(QStringLiteral("<b>Stored as:</b> %1 data under a %2 name")
                                        .arg(format, file_type),
                                    this);
            note->setToolTip(QStringLiteral("The file's first bytes say %1, so it was read as %1.")
                                 .arg(format));
            controls->addWidget(note);
        }
        controls->addStretch(1);
        update_display();
        // Shows the zoom the view starts with, before any zoom_changed arrives.
        show_zoom(image_view->zoom());
    } catch (const std::exception &error) {
        controls->addStretch(1);
        const auto *own = dynamic_cast<const QuenbarError *>(&error);
        // Own errors carry a message meant for the user; any other exception shows its what()
        // text.
        const QString text = own ? own->message() : QString::fromLocal8Bit(error.what());
        // Nothing to show or zoom: the error takes the view's place.
        image_view->hide();
        for (QPushButton *button : {alpha_button, fit_button, actual_size_button, zoom_out_button,
                                    zoom_in_button})
            button->setEnabled(false);
        error_box = new QTextEdit(this);
        error_box->setReadOnly(true);
        error_box->setPlainText(QStringLiteral("Couldn't display image:\n") + text);
        layout->addWidget(error_box, 1);
    }
}

void ImageTab::update_display()
{
    if (!image)
        return;
    // A copy of the stored image or of its alpha channel; image itself never changes, so toggling
    // back shows the colours again.
    const DecodedImage shown = showing_alpha ? image->alpha_channel() : *image;
    alpha_button->setText(showing_alpha ? QStringLiteral("Show Color") : QStringLiteral("Show Alpha"));
    // The shown QImage is kept in qimage as well as handed to the view.
    qimage = shown.to_qimage();
    image_view->set_image(*qimage);
}

void ImageTab::toggle_alpha_view()
{
    showing_alpha = !showing_alpha;
    update_display();
}

void ImageTab::show_zoom(double zoom)
{
    // zoom is a factor: 1.25 shows as "125%".
    zoom_label->setText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
}
