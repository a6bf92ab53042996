/*
 * Shows a map from the archive: it parses the tab's data into `map`, draws the terrain with the
 * playable areas and start positions, and places the map's own picture, its facts and its chunk
 * list beside it. build_map_panel is shared by the edit layout and the preview. It keeps a parse
 * failure in map_error, and it wires the hill-shading box to set_shading, which redraws `picture`
 * into map_view. generate_layout first hands the map to the external editor through
 * open_externally, then puts the panel above that hand-off's message. save takes the external copy
 * back through store, and gather_files lists the map with the companion files that go with it.
 */
#include "map_tab.h"

#include "image_decoder.h"
#include "image_view.h"
#include "kistlib/base_archive.h"
#include "maps/map_picture.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace maps;

namespace {

// Pictures of small maps are enlarged to about this many pixels, so that the
// marks and numbers drawn on them stay sharp.
constexpr int DRAWN_SIZE = 1024;

// The fixed size policy keeps each button at its text's width instead of letting the row stretch
// it.
QPushButton *zoom_button(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setToolTip(tip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Builds the facts as rich-text lines joined by <br>. The name and the warnings are HTML-escaped
// because the label renders rich text.
QString facts_html(const MapFile &map)
{
    QStringList lines;
    const QString name = map.map_name();
    if (!name.isEmpty())
        lines << QStringLiteral("<b>Name:</b> ") + name.toHtmlEscaped();
    // Size, playable areas and elevation all come from the height map. Without one, only "no
    // height map" is said; the start count and compression are still listed.
    if (const auto &h = map.height_map) {
        lines << QStringLiteral("<b>Size:</b> %1 × %2 cells, border %3").arg(h->width).arg(h->height).arg(h->border);
        // Areas with a zero or negative width or height are left out, and "none" is shown when no
        // area remains.
        QStringList areas;
        for (const Playable &area : h->playable)
            if (area.width() > 0 && area.height() > 0)
                areas << QStringLiteral("%1 × %2").arg(area.width()).arg(area.height());
        lines << QStringLiteral("<b>Playable area:</b> ") + (areas.isEmpty() ? QStringLiteral("none") : areas.join(QStringLiteral(", ")));
        lines << QStringLiteral("<b>Elevation:</b> %1 to %2").arg(h->elevation_min).arg(h->elevation_max);
    } else {
        lines << QStringLiteral("<b>Size:</b> no height map");
    }
    lines << QStringLiteral("<b>Start positions:</b> %1").arg(map.starts.size());
    lines << QStringLiteral("<b>Compression:</b> ") + compression_name(map.compression);
    for (const QString &warning : map.warnings)
        lines << QStringLiteral("<i>%1; what follows it was skipped</i>").arg(warning.toHtmlEscaped());
    return lines.join(QStringLiteral("<br>"));
}

} // namespace

QString map_preview_text(const QString &file_type)
{
    return QStringLiteral("Preview mode for ") + file_type
           + QStringLiteral(" not supported, double click to edit.\n\n"
                            " This will use the worldbuilder from your current game installation.");
}

// Dereferences height_map unchecked, so callers must have a map with a height map. The scale is
// the ceiling of DRAWN_SIZE over the longest side, at least 1. A 200 × 150 map gives (1024 + 199)
// / 200 = 6, while any side of 1024 cells or more gives 1.
QImage draw_map(const MapFile &map, bool shade)
{
    const HeightMap &h = *map.height_map;
    const int longest = std::max(h.width, h.height);
    const int scale = std::max((DRAWN_SIZE + longest - 1) / longest, 1);
    const Picture terrain = terrain_picture(h, shade, scale);
    QImage image(terrain.width, terrain.height, QImage::Format_RGB32);
    // Each row copies `width` pixels of four bytes each from the terrain into the RGB32 image, one
    // scanline at a time.
    for (int y = 0; y < terrain.height; ++y)
        std::memcpy(image.scanLine(y), terrain.pixels.data() + size_t(y) * terrain.width, size_t(terrain.width) * 4);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double size = std::max(terrain.width, terrain.height);
    // The outline is at least 2 px wide and grows with the picture: a 1200 px picture gives 3 px.
    QPen outline(QColor(0xffd54f), std::max(2.0, size / 400));
    outline.setJoinStyle(Qt::MiterJoin);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    // The x offset adds the border. The y flip turns the area's top edge y1 into a picture row:
    // with height 200, border 20 and y1 150, the rectangle starts at cell row 30, times the scale.
    for (const Playable &area : h.playable) {
        if (area.width() <= 0 || area.height() <= 0)
            continue;
        // Cells count from the south-west; the picture's rows from the north.
        painter.drawRect(QRectF((h.border + area.x0) * scale, (h.height - h.border - area.y1) * scale,
                                area.width() * scale, area.height() * scale));
    }

    // Discs have a radius of at least 8 px, otherwise a 45th of the picture; 1200 px gives about
    // 26.7. The number's font is 1.2 times that radius so it fills the disc.
    const double radius = std::max(8.0, size / 45);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(int(radius * 1.2));
    painter.setFont(font);
    for (const StartPosition &start : map.starts) {
        const QPointF centre = picture_point(h, start.x, start.y, scale);
        const QRectF disc(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        // Each disc gets a black edge about a sixth of the radius (at least 1.5 px), its player's
        // colour as fill, and the player number in white.
        painter.setPen(QPen(Qt::black, std::max(1.5, radius / 6)));
        painter.setBrush(QColor(QRgb(player_color(start.player))));
        painter.drawEllipse(disc);
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter, QString::number(start.player));
    }
    return image;
}

// The stem is the name with the file type cut off, and the folder is everything before the last
// backslash. "maps\a\a.map" with ".map" gives "maps\a\a" and "maps\a". A name without a backslash
// gives an empty folder, hence "\map.ini". build_map_panel reads entry 1 as the map's own picture,
// so the order matters.
QStringList MapTab::gather_files() const
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
    const QString folder = slash < 0 ? QString() : name.left(slash);
    const QString stem = name.left(name.size() - file_type.size());
    return {name,
            stem + QStringLiteral(".tga"),
            stem + QStringLiteral("_art.tga"),
            stem + QStringLiteral("_pic.tga"),
            folder + QStringLiteral("\\map.ini"),
            folder + QStringLiteral("\\map.str")};
}

QWidget *MapTab::build_map_panel()
{
    // A parse failure leaves `map` as it was and keeps only the error's message.
    try {
        map = MapFile::read(data);
    } catch (const QuenbarError &error) {
        map_error = error.message();
    }
    QTextEdit *box = nullptr;
    // An unreadable map returns just the error box. A map without a height map shows the box on
    // the left and still goes on to list its facts and chunks.
    if (!map || !map->height_map) {
        box = new QTextEdit(this);
        box->setObjectName(QStringLiteral("map_error"));
        box->setReadOnly(true);
        if (map_error.isEmpty())
            map_error = QStringLiteral("The map has no height map to draw.");
        box->setPlainText(QStringLiteral("Couldn't read the map:\n") + map_error);
        if (!map)
            return box;
    }

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("map_panel"));
    if (map->height_map) {
        auto *left = new QWidget(splitter);
        auto *column = new QVBoxLayout(left);
        column->setContentsMargins(0, 0, 0, 0);
        map_view = new ImageView(left);
        column->addWidget(map_view, 1);
        auto *controls = new QHBoxLayout();
        auto *fit = zoom_button(QStringLiteral("Fit"), QStringLiteral("Fit the map to the tab"), left);
        auto *actual = zoom_button(QStringLiteral("100%"), QStringLiteral("Actual size (0)"), left);
        auto *out = zoom_button(QStringLiteral("-"), QStringLiteral("Zoom out (- or Ctrl+wheel)"), left);
        auto *in = zoom_button(QStringLiteral("+"), QStringLiteral("Zoom in (+ or Ctrl+wheel)"), left);
        connect(fit, &QPushButton::clicked, map_view, &ImageView::fit_to_view);
        connect(actual, &QPushButton::clicked, map_view, &ImageView::actual_size);
        connect(out, &QPushButton::clicked, map_view, &ImageView::zoom_out);
        connect(in, &QPushButton::clicked, map_view, &ImageView::zoom_in);
        auto *zoom = new QLabel(left);
        zoom->setObjectName(QStringLiteral("zoom"));
        // The label is as wide as "3200%", so it does not jump as the zoom text changes.
        zoom->setMinimumWidth(zoom->fontMetrics().horizontalAdvance(QStringLiteral("3200%")));
        // Rounds the view's factor to a percentage: 1.5 shows "150%".
        connect(map_view, &ImageView::zoom_changed, zoom,
                [zoom](double z) { zoom->setText(QStringLiteral("%1%").arg(std::lround(z * 100))); });
        shade_box = new QCheckBox(QStringLiteral("Hill Shading"), left);
        shade_box->setToolTip(QStringLiteral("Light the slopes from the north-west"));
        connect(shade_box, &QCheckBox::toggled, this, &MapTab::set_shading);
        for (QWidget *widget : {static_cast<QWidget *>(fit), static_cast<QWidget *>(actual), static_cast<QWidget *>(out),
                                static_cast<QWidget *>(in), static_cast<QWidget *>(zoom), static_cast<QWidget *>(shade_box)})
            controls->addWidget(widget);
        controls->addStretch(1);
        column->addLayout(controls);
        // Draws the first, unshaded picture to match the unchecked box. The zoom label is then
        // filled once from the view, since it otherwise changes only on zoom_changed.
        set_shading(false);
        zoom->setText(QStringLiteral("%1%").arg(std::lround(map_view->zoom() * 100)));
    } else {
        splitter->addWidget(box);
    }

    auto *side = new QWidget(splitter);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    // The map's own picture, as the game's map list shows it.
    const QString own_picture = gather_files().at(1);
    // Only a picture that exists in the archive is decoded. It is scaled down to fit 256 × 256,
    // keeping its aspect ratio.
    if (archive().file_exists(own_picture)) {
        try {
            const QImage image = DecodedImage::decode(archive().read_file(own_picture), QStringLiteral("tga")).to_qimage();
            preview_picture = new QLabel(side);
            preview_picture->setPixmap(QPixmap::fromImage(image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            preview_picture->setToolTip(own_picture);
            column->addWidget(preview_picture, 0, Qt::AlignHCenter);
        } catch (const QuenbarError &) {
            // A broken picture leaves only the terrain; the image tab says why.
        }
    }
    facts = new QLabel(facts_html(*map), side);
    facts->setObjectName(QStringLiteral("facts"));
    facts->setTextFormat(Qt::RichText);
    facts->setWordWrap(true);
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(facts);
    chunk_list = new QTreeWidget(side);
    chunk_list->setRootIsDecorated(false);
    chunk_list->setHeaderLabels({QStringLiteral("Chunk"), QStringLiteral("Version"), QStringLiteral("Size")});
    for (const Chunk &chunk : map->chunks) {
        // Whole bytes below a kilobyte, as the file list shows them: "4 B", not "4.00 B".
        const QString size = human_readable_size(chunk.size, chunk.size < 1024 ? 0 : 2);
        auto *item = new QTreeWidgetItem(chunk_list, {chunk.name, QString::number(chunk.version), size});
        item->setToolTip(2, QStringLiteral("%1 bytes").arg(chunk.size));
        item->setTextAlignment(1, Qt::AlignRight);
        item->setTextAlignment(2, Qt::AlignRight);
    }
    // Wide enough for every column: a size cut off says nothing.
    int width = 2 * chunk_list->frameWidth() + chunk_list->verticalScrollBar()->sizeHint().width();
    // Each column is sized to its contents; their sum, plus both frames and a scroll bar, becomes
    // the list's minimum width.
    for (int column = 0; column < chunk_list->columnCount(); ++column) {
        chunk_list->resizeColumnToContents(column);
        width += chunk_list->columnWidth(column);
    }
    chunk_list->setMinimumWidth(width);
    column->addWidget(chunk_list, 1);
    // Extra width goes to the map side; the starting split is 700 to 300.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({700, 300});
    return splitter;
}

// Does nothing before the view exists or without a height map. The drawn image is kept in
// `picture` as well as shown.
void MapTab::set_shading(bool shade)
{
    if (!map || !map->height_map || !map_view)
        return;
    picture = draw_map(*map, shade);
    map_view->set_image(picture);
}

// The layout comes from open_externally first. findChild runs before the panel is built, so the
// map's own error box is not yet among the children it searches. Only a box layout gets the panel,
// at index 0 with stretch 1, so it fills the space above the message.
void MapTab::generate_layout()
{
    open_externally();
    // The hand-off's message goes below the map.
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        box->setDirection(QBoxLayout::TopToBottom);
        if (auto *message = findChild<QTextEdit *>())
            message->setMaximumHeight(message->fontMetrics().lineSpacing() * 6);
        box->insertWidget(0, build_map_panel(), 1);
    }
}

// The panel takes all spare height; below it, the explanation is capped at five lines and sits
// beside the controller.
void MapTab::generate_preview()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(build_map_panel(), 1);
    auto *hand_off = new QHBoxLayout();
    auto *box = new QTextEdit(this);
    box->setObjectName(QStringLiteral("explanation"));
    box->setReadOnly(true);
    box->setPlainText(map_preview_text(file_type));
    box->setMaximumHeight(box->fontMetrics().lineSpacing() * 5);
    hand_off->addWidget(box, 1);
    QWidget *controller = generate_controller();
    controller->setObjectName(QStringLiteral("controller"));
    hand_off->addWidget(controller);
    layout->addLayout(hand_off);
}

// Without an external copy (`path` empty), or once the tab is disposed, nothing is stored;
// otherwise the copy read back replaces the tab's data.
void MapTab::save()
{
    if (!path || disposed())
        return;
    store(read_external_copy());
}
