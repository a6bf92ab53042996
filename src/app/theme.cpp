/*
 * Builds the application's look from two fixed color sets. One set gives a QPalette for widgets
 * that draw from palette roles, and the same set fills the %name placeholders of a style sheet.
 * apply_theme picks the set, switches to Fusion when that style exists, then sets the palette and
 * the style sheet on the whole application; without a QApplication it does nothing. A single
 * process-wide folder, empty until set_resource_dir fills it, decides what resource_path prefixes
 * to icon names; while it is empty, the built-in resources are used.
 */
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyleFactory>

namespace {

// Each color is text that QColor parses and that the style sheet inserts verbatim.
struct Colors {
    const char *window, *base, *alternate, *text, *dim, *button, *border, *accent, *accent_text,
        *hover, *disabled, *link;
    // The combo boxes' arrow, drawn in `dim`.
    const char *arrow;
};

// Aggregate initialization is positional, so the values must follow the field order of Colors:
// window, base, alternate, text, dim, button, border, accent, accent_text, hover, disabled, link,
// then arrow.
constexpr Colors DARK{"#202225", "#17181a", "#1c1d20", "#e3e5e8", "#8b9097", "#2b2d31",
                      "#3a3d43", "#3d7bd9", "#ffffff", "#33363c", "#5d6168", "#7fb0f5",
                      ":/assets/combo-arrow-dark.png"};
constexpr Colors LIGHT{"#f3f3f3", "#ffffff", "#f7f7f7", "#1d1f22", "#5f646b", "#e6e6e6",
                       "#c4c6ca", "#2f6fd0", "#ffffff", "#dde3ec", "#a3a6ab", "#1f5bb5",
                       ":/assets/combo-arrow-light.png"};

// Several roles share one color: Mid, Dark and Shadow all use border, and tooltips use the button
// color. BrightText stays red in both themes.
QPalette palette_of(const Colors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(c.window));
    p.setColor(QPalette::WindowText, QColor(c.text));
    p.setColor(QPalette::Base, QColor(c.base));
    p.setColor(QPalette::AlternateBase, QColor(c.alternate));
    p.setColor(QPalette::ToolTipBase, QColor(c.button));
    p.setColor(QPalette::ToolTipText, QColor(c.text));
    p.setColor(QPalette::PlaceholderText, QColor(c.dim));
    p.setColor(QPalette::Text, QColor(c.text));
    p.setColor(QPalette::Button, QColor(c.button));
    p.setColor(QPalette::ButtonText, QColor(c.text));
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(c.link));
    p.setColor(QPalette::Highlight, QColor(c.accent));
    p.setColor(QPalette::HighlightedText, QColor(c.accent_text));
    p.setColor(QPalette::Mid, QColor(c.border));
    p.setColor(QPalette::Dark, QColor(c.border));
    // Fusion shades bevels with these; left at their defaults, a light
    // theme got black corners on the combo boxes' buttons.
    p.setColor(QPalette::Shadow, QColor(c.border));
    p.setColor(QPalette::Light, QColor(c.base));
    p.setColor(QPalette::Midlight, QColor(c.button));
    // Only the three text roles get a disabled color; the other roles keep the same color in every
    // state.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(c.disabled));
    return p;
}

// The replace calls modify the string in place, in the order listed. %accent_text must come before
// %accent, otherwise "%accent_text" would become the accent color followed by "_text".
QString style_sheet(const Colors &c)
{
    return QStringLiteral(R"(
* { border-radius: 0px; }
QToolTip { color: %text; background: %button; border: 1px solid %border; padding: 3px; }
QMenuBar { background: %window; border-bottom: 1px solid %border; }
QMenuBar::item { padding: 4px 10px; background: transparent; }
QMenuBar::item:selected { background: %hover; }
QMenu { background: %base; border: 1px solid %border; padding: 2px 0px; }
QMenu::item { padding: 5px 28px 5px 24px; }
QMenu::item:selected { background: %accent; color: %accent_text; }
QMenu::item:disabled { color: %disabled; }
QMenu::separator { height: 1px; background: %border; margin: 3px 6px; }
QPushButton { background: %button; border: 1px solid %border; padding: 4px 14px; min-height: 18px; }
QPushButton:hover { background: %hover; }
QPushButton:pressed { background: %border; }
QPushButton:default { border: 1px solid %accent; }
QPushButton:disabled { color: %disabled; }
QComboBox, QLineEdit { background: %base; border: 1px solid %border; padding: 3px 6px; min-height: 18px; }
QComboBox:focus, QLineEdit:focus { border: 1px solid %accent; }
QComboBox::drop-down { border: none; background: transparent; width: 20px; }
QComboBox::down-arrow { image: url(%arrow); width: 10px; height: 6px; }
QComboBox QAbstractItemView { background: %base; border: 1px solid %border; selection-background-color: %accent; selection-color: %accent_text; }
QComboBox::item:selected { background: %accent; color: %accent_text; border: none; }
QCheckBox { spacing: 6px; }
QCheckBox::indicator { width: 13px; height: 13px; border: 1px solid %dim; background: %base; }
QCheckBox::indicator:checked { background: %accent; border: 1px solid %accent; }
QCheckBox::indicator:disabled { border: 1px solid %border; }
QListView, QTreeView, QTableView, QTextEdit, QPlainTextEdit { background: %base; border: 1px solid %border; }
QListView::item, QTreeView::item { padding: 1px 4px; }
QListView::item:hover, QTreeView::item:hover { background: %hover; }
QListView::item:selected, QTreeView::item:selected { background: %accent; color: %accent_text; }
QHeaderView::section { background: %button; border: none; border-right: 1px solid %border; border-bottom: 1px solid %border; padding: 3px 18px 3px 6px; }
QHeaderView::up-arrow, QHeaderView::down-arrow { subcontrol-origin: padding; subcontrol-position: center right; right: 4px; width: 9px; height: 9px; }
QStatusBar QToolButton { color: %link; border: 1px solid transparent; padding: 0px 6px; }
QStatusBar QToolButton:hover { border: 1px solid %border; background: %hover; }
QTabWidget::pane { border: 1px solid %border; top: -1px; }
QTabBar::tab { background: %button; border: 1px solid %border; padding: 5px 10px; min-width: 16px; }
QTabBar::tab:selected { background: %base; border-bottom: 2px solid %accent; }
QTabBar::tab:hover:!selected { background: %hover; }
QTabBar::tab:disabled { color: %disabled; }
QSplitter::handle { background: %window; }
QSplitter::handle:horizontal { width: 5px; }
QScrollBar:vertical { background: %base; width: 12px; margin: 0px; }
QScrollBar:horizontal { background: %base; height: 12px; margin: 0px; }
QScrollBar::handle { background: %border; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: %dim; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMessageBox QLabel, QInputDialog QLabel { padding: 2px; }
)")
        .replace(QLatin1String("%text"), QLatin1String(c.text))
        .replace(QLatin1String("%base"), QLatin1String(c.base))
        .replace(QLatin1String("%button"), QLatin1String(c.button))
        .replace(QLatin1String("%border"), QLatin1String(c.border))
        .replace(QLatin1String("%window"), QLatin1String(c.window))
        .replace(QLatin1String("%hover"), QLatin1String(c.hover))
        .replace(QLatin1String("%accent_text"), QLatin1String(c.accent_text))
        .replace(QLatin1String("%accent"), QLatin1String(c.accent))
        .replace(QLatin1String("%disabled"), QLatin1String(c.disabled))
        .replace(QLatin1String("%dim"), QLatin1String(c.dim))
        .replace(QLatin1String("%link"), QLatin1String(c.link))
        .replace(QLatin1String("%arrow"), QLatin1String(c.arrow));
}

} // namespace

void apply_theme(Theme theme)
{
    // The cast is null when there is no application or only a QCoreApplication, and the theme is
    // then silently skipped.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    const Colors &colors = theme == Theme::Dark ? DARK : LIGHT;
    // If Fusion cannot be created, the current style stays, but the palette and the sheet are
    // still applied.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette_of(colors));
    // The sheet is applied last, over the palette, and its rules override the palette where both
    // apply.
    app->setStyleSheet(style_sheet(colors));
}

// A function-local static, created on first use and shared by every caller for the life of the
// process.
static QString &resource_dir()
{
    static QString dir;
    return dir;
}

void set_resource_dir(const QString &dir)
{
    resource_dir() = dir;
}

QString resource_path(const QString &file_name)
{
    // The program carries its icons in its resources, so it runs from any folder.
    const QString dir = resource_dir().isEmpty() ? QStringLiteral(":/assets") : resource_dir();
    // Example: "x.png" gives ":/assets/x.png"; an absolute file_name is returned unchanged by
    // QDir::filePath.
    return QDir(dir).filePath(file_name);
}
