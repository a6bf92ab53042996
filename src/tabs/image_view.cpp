/*
 * Shows one QImage in a scroll area at a chosen scale. ImageView owns an ImageCanvas sized to the
 * scaled picture and keeps the zoom and a fit mode, while the canvas paints a checkerboard and the
 * exposed part of the picture. Every zoom change goes through apply_zoom, which resizes the
 * canvas, scrolls so a viewport point stays over the same picture point, and emits zoom_changed
 * only when the value differs. Fit modes are reapplied on each new image and each resize;
 * set_zoom, the keys and Ctrl+wheel switch to Manual, which stops that.
 */
#include "image_view.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Kept in ascending order, which step_above and step_below rely on to find the nearest step on
// either side.
const double ZOOM_STEPS[] = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2,
                             2.0 / 3,  1.0,       1.5,     2.0,     3.0,     4.0,     6.0,
                             8.0,      12.0,      16.0,    24.0,    32.0};
const int CHECKER = 8; // screen pixels per square

// The 0.1% tolerance makes a zoom that sits on a step, up to rounding, count as that step, so from
// 1.0 the next is 1.5 and not 1.0 again; a fitted zoom between steps such as 0.7 goes to 1.0, and
// at 32 it stays at MAX_ZOOM.
double step_above(double zoom)
{
    for (double step : ZOOM_STEPS)
        if (step > zoom * 1.001)
            return step;
    return ImageView::MAX_ZOOM;
}

// Mirror of step_above, scanning from the largest step down: from 1.0 or from 0.7 it returns 2/3,
// and at 1/16 it stays at MIN_ZOOM.
double step_below(double zoom)
{
    for (auto it = std::rbegin(ZOOM_STEPS); it != std::rend(ZOOM_STEPS); ++it)
        if (*it < zoom * 0.999)
            return *it;
    return ImageView::MIN_ZOOM;
}

} // namespace

// Paints only what is exposed: at 32x a 4096-pixel texture is a widget of
// 131072 pixels a side, never a pixmap that large.
class ImageCanvas : public QWidget {
public:
    explicit ImageCanvas(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    QImage image;
    double zoom = 1.0;

    void set_zoom(double z)
    {
        zoom = z;
        // Shrunk pictures are smoothed once, not at every paint.
        m_shrunk = QImage();
        // Only zooms below 1 get a smoothed copy; an empty m_shrunk is what tells paintEvent to
        // take the sharp-pixel path instead.
        if (zoom < 1.0 && !image.isNull())
            m_shrunk = image.scaled(std::max(1, int(std::lround(image.width() * zoom))),
                                    std::max(1, int(std::lround(image.height() * zoom))),
                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The scroll area's widget is not resizable, so this size alone sets the scroll range, and
        // it must be set before any scrolling to the new zoom.
        resize(scaled_size());
        update();
    }

    QSize scaled_size() const
    {
        if (image.isNull())
            return QSize(0, 0);
        return QSize(std::max(1, int(std::lround(image.width() * zoom))),
                     std::max(1, int(std::lround(image.height() * zoom))));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (image.isNull())
            return;
        QPainter painter(this);
        // Intersecting with the scaled size keeps painting inside the picture even when more of
        // the canvas is exposed.
        const QRect area = event->rect() & QRect(QPoint(0, 0), scaled_size());
        if (area.isEmpty())
            return;
        // Read from the palette at every paint, so a theme switch recolours it.
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        const QColor light = dark ? QColor(0x66, 0x66, 0x66) : QColor(0xff, 0xff, 0xff);
        const QColor shade = dark ? QColor(0x44, 0x44, 0x44) : QColor(0xcc, 0xcc, 0xcc);
        painter.fillRect(area, light);
        // A square is shaded when x + y is even, counted from the canvas origin, so partial
        // repaints line up: with x0 = 1 on row 0 the loop starts at x = 2.
        const int x0 = area.left() / CHECKER, x1 = area.right() / CHECKER;
        const int y0 = area.top() / CHECKER, y1 = area.bottom() / CHECKER;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0 + ((x0 + y) & 1); x <= x1; x += 2)
                painter.fillRect(QRect(x * CHECKER, y * CHECKER, CHECKER, CHECKER) & area, shade);

        if (!m_shrunk.isNull()) {
            // The shrunk copy is already at screen scale, so the same rectangle serves as both
            // source and position.
            painter.drawImage(area.topLeft(), m_shrunk, area);
            return;
        }
        // Enlarged pixels stay sharp squares: whole source pixels onto their
        // screen squares.
        const int sx0 = int(std::floor(area.left() / zoom));
        const int sy0 = int(std::floor(area.top() / zoom));
        const int sx1 = std::min(image.width(), int(std::ceil((area.right() + 1) / zoom)));
        const int sy1 = std::min(image.height(), int(std::ceil((area.bottom() + 1) / zoom)));
        const QRect source(sx0, sy0, sx1 - sx0, sy1 - sy0);
        const QRectF target(sx0 * zoom, sy0 * zoom, source.width() * zoom, source.height() * zoom);
        painter.setClipRect(area);
        painter.drawImage(target, image, source);
    }

private:
    QImage m_shrunk;
};

ImageView::ImageView(QWidget *parent) : QScrollArea(parent), m_canvas(new ImageCanvas(this))
{
    // AlignCenter centres a canvas smaller than the viewport; StrongFocus lets the zoom keys reach
    // keyPressEvent.
    setWidget(m_canvas);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::StrongFocus);
}

void ImageView::set_image(const QImage &image)
{
    m_canvas->image = image;
    // Rebuilds the canvas size and smoothed copy for the new picture at the current zoom before
    // any refit.
    m_canvas->set_zoom(m_zoom);
    if (m_mode != Mode::Manual)
        refit();
}

QImage ImageView::image() const
{
    return m_canvas->image;
}

// The largest zoom at which the whole picture fits without scroll bars: 1000x500 in 800x600 of
// room gives min(0.8, 1.2) = 0.8. Without an image or room, as before layout, it gives 1.0.
double ImageView::fit_zoom() const
{
    const QImage &image = m_canvas->image;
    if (image.isNull())
        return 1.0;
    const QSize room = maximumViewportSize();
    if (room.width() <= 0 || room.height() <= 0)
        return 1.0;
    const double zoom = std::min(double(room.width()) / image.width(),
                                 double(room.height()) / image.height());
    return std::clamp(zoom, MIN_ZOOM, MAX_ZOOM);
}

void ImageView::refit()
{
    double zoom = fit_zoom();
    // FitLarge caps at 1.0, so a 200x100 picture in an 800x600 view stays at 100% where Fit would
    // enlarge it to 4.
    if (m_mode == Mode::FitLarge)
        zoom = std::min(zoom, 1.0);
    apply_zoom(zoom, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::fit_to_view()
{
    m_mode = Mode::Fit;
    refit();
}

void ImageView::actual_size()
{
    set_zoom(1.0);
}

void ImageView::set_zoom(double zoom)
{
    m_mode = Mode::Manual;
    apply_zoom(std::clamp(zoom, MIN_ZOOM, MAX_ZOOM),
               QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

void ImageView::zoom_in()
{
    set_zoom(step_above(m_zoom));
}

void ImageView::zoom_out()
{
    set_zoom(step_below(m_zoom));
}

void ImageView::apply_zoom(double zoom, QPointF anchor)
{
    // The picture point under the anchor, before the change.
    const QPointF canvas_point = anchor - QPointF(m_canvas->pos());
    // Picture coordinates come from the old zoom: at zoom 2, with the anchor at (100, 100) and the
    // canvas at (-300, -200), the point is (200, 150); at zoom 4 it lands at (800, 600), so the
    // scroll bars go to (700, 500).
    const QPointF picture_point = canvas_point / m_zoom;
    const bool changed = zoom != m_zoom;
    m_zoom = zoom;
    // Skips the smoothing pass when neither the zoom nor the canvas size would change, as when a
    // resize refits to the same value.
    if (m_canvas->zoom != zoom || m_canvas->size() != m_canvas->scaled_size())
        m_canvas->set_zoom(zoom);
    // Scroll so that point stays under the anchor.
    const QPointF moved = picture_point * zoom - anchor;
    // Scroll bars clamp to their range, so near an edge, or with a canvas smaller than the view,
    // the point cannot stay exactly under the anchor.
    horizontalScrollBar()->setValue(int(std::lround(moved.x())));
    verticalScrollBar()->setValue(int(std::lround(moved.y())));
    if (changed)
        emit zoom_changed(m_zoom);
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    // The base handler runs first, so the viewport has its new size before refit measures it.
    QScrollArea::resizeEvent(event);
    if (m_mode != Mode::Manual)
        refit();
}

void ImageView::wheelEvent(QWheelEvent *event)
{
    // Without Ctrl the wheel scrolls as usual; with it, each event moves one step whatever the
    // size of the delta, and the zoom is about the cursor.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    const double target = delta > 0 ? step_above(m_zoom) : step_below(m_zoom);
    m_mode = Mode::Manual;
    // Delivered from the viewport, so the position is in its coordinates.
    apply_zoom(target, event->position());
    event->accept();
}

void ImageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    // Equal is taken with Plus so zooming in works without Shift; every other key goes to the
    // scroll area's own handling.
    case Qt::Key_Equal:
        zoom_in();
        break;
    case Qt::Key_Minus:
        zoom_out();
        break;
    case Qt::Key_0:
        actual_size();
        break;
    default:
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}
