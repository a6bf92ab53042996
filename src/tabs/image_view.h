#pragma once
// A picture in a scroll area that zooms: fit to the view, 100%, and steps in
// and out with Ctrl+wheel and the +/- keys. A checkerboard shows through the
// transparent pixels, dark or light as the theme is.

#include <QImage>
#include <QScrollArea>

class ImageCanvas;

class ImageView : public QScrollArea {
    Q_OBJECT
public:
    enum class Mode {
        FitLarge, // shrinks a picture larger than the view, shows others at 100%
        Fit,      // fills the view, enlarging small pictures too
        Manual,   // a zoom the user picked
    };

    explicit ImageView(QWidget *parent = nullptr);

    void set_image(const QImage &image);
    QImage image() const;

    double zoom() const { return m_zoom; }
    Mode mode() const { return m_mode; }

    // Zoom steps run from 1/16 to 32; in and out go to the next step.
    static constexpr double MIN_ZOOM = 1.0 / 16;
    static constexpr double MAX_ZOOM = 32.0;

public slots:
    void fit_to_view();
    void actual_size();
    void zoom_in();
    void zoom_out();
    void set_zoom(double zoom);

signals:
    void zoom_changed(double zoom);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Applies `zoom`, keeping the picture point under `anchor` (viewport
    // coordinates) where it is.
    void apply_zoom(double zoom, QPointF anchor);
    double fit_zoom() const;
    void refit();

    ImageCanvas *m_canvas;
    double m_zoom = 1.0;
    Mode m_mode = Mode::FitLarge;
};
