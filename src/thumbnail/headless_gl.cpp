#include "headless_gl.h"

#include <QByteArray>
#include <QOpenGLContext>
#include <QtGlobal>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace {

// What the renderer draws into: an off-screen buffer with colour and depth, drawn
// with desktop OpenGL (its fixed-function pipeline).
const EGLint CONFIG[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                         EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                         EGL_BLUE_SIZE,    8,               EGL_DEPTH_SIZE,      24,
                         EGL_NONE};

EGLConfig choose_config(EGLDisplay display)
{
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, CONFIG, &config, 1, &count) || count < 1)
        return nullptr;
    return config;
}

void set_default(const char *name, const char *value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, QByteArray(value));
}

}  // namespace

bool prepare_headless_platform(QString *error)
{
    // Mesa's EGL reads EGL_PLATFORM for the default display, the one Qt asks for.
    set_default("EGL_PLATFORM", "surfaceless");
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *error = QStringLiteral("no OpenGL without a display: EGL cannot be started");
        return false;
    }
    const bool usable = eglBindAPI(EGL_OPENGL_API) && choose_config(display);
    eglTerminate(display);
    if (!usable) {
        *error = QStringLiteral("no OpenGL without a display: EGL offers no desktop OpenGL for off-screen buffers");
        return false;
    }
    // Qt's EGL platform, with no device of its own: it would otherwise look for a
    // screen (a frame buffer device, a KMS card) and abort without one.
    qputenv("QT_QPA_PLATFORM", "eglfs");
    qputenv("QT_QPA_EGLFS_INTEGRATION", "none");
    qputenv("QT_QPA_EGLFS_FB", "/dev/null");
    for (const char *size : {"QT_QPA_EGLFS_WIDTH", "QT_QPA_EGLFS_HEIGHT"})
        set_default(size, "256");
    for (const char *size : {"QT_QPA_EGLFS_PHYSICAL_WIDTH", "QT_QPA_EGLFS_PHYSICAL_HEIGHT"})
        set_default(size, "100");
    return true;
}

HeadlessContext::HeadlessContext()
{
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        m_error = QStringLiteral("EGL cannot be started");
        return;
    }
    m_display = display;
    EGLConfig config = choose_config(display);
    EGLContext context = config ? eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr) : EGL_NO_CONTEXT;
    if (context == EGL_NO_CONTEXT) {
        m_error = QStringLiteral("EGL makes no OpenGL context (error 0x%1)").arg(eglGetError(), 0, 16);
        return;
    }
    m_context = context;
    m_gl.reset(QNativeInterface::QEGLContext::fromNative(context, display));
    if (!m_gl) {
        m_error = QStringLiteral("Qt cannot use the EGL context");
        return;
    }
    m_surface.setFormat(m_gl->format());
    m_surface.create();
    if (!m_gl->makeCurrent(&m_surface))
        m_error = QStringLiteral("the OpenGL context cannot be made current");
}

HeadlessContext::~HeadlessContext()
{
    if (m_gl) {
        m_gl->doneCurrent();
        m_gl.reset();
    }
    // Qt adopted the context without owning it.
    if (m_context)
        eglDestroyContext(m_display, m_context);
}
