#pragma once
// OpenGL without a display server, for programs that draw into pictures where a file
// manager or a script runs them: Mesa's surfaceless EGL platform, handed to Qt.
//
// Qt's EGL platforms only make contexts for windows, which a surfaceless display has
// none of; so the context is made here, for off-screen buffers, and Qt adopts it.

#include <QOffscreenSurface>
#include <QString>

#include <memory>

class QOpenGLContext;

// Sets the Qt platform up before the QGuiApplication is made. False, with `error`
// set, when no OpenGL can be had without a display (the application would
// otherwise abort while starting).
bool prepare_headless_platform(QString *error);

// A desktop OpenGL context, current while it lives. Needs the QGuiApplication made
// after prepare_headless_platform().
class HeadlessContext {
public:
    HeadlessContext();
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext &) = delete;
    HeadlessContext &operator=(const HeadlessContext &) = delete;

    // Empty when the context is current; why not otherwise.
    QString error() const { return m_error; }

private:
    void *m_display = nullptr;
    void *m_context = nullptr;
    std::unique_ptr<QOpenGLContext> m_gl;
    QOffscreenSurface m_surface;
    QString m_error;
};
