/*
 * Defines an abstract interface for every message box, question, text or item prompt, colour
 * picker and file dialog the window uses. QtDialogs forwards each call to Qt's standard dialogs,
 * and a test double can answer in its place. Cancel is reported without exceptions: as an empty
 * optional for the prompts and colour picker, and as an empty string or list for the file dialogs.
 * The uncaught-error box takes two texts, so what it shows can differ from what it copies.
 */
#pragma once
// Every question, message box, input dialog and file dialog of the window goes
// through this interface, so tests can script the answers and check the texts.

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

class Dialogs {
public:
    using Button = QMessageBox::StandardButton;
    using Buttons = QMessageBox::StandardButtons;

    // Virtual so that an implementation can be deleted through a Dialogs pointer.
    virtual ~Dialogs() = default;

    // Returns the button the user pressed; `default_button` is the one Enter selects.
    virtual Button question(QWidget *parent, const QString &title, const QString &text,
                            Buttons buttons, Button default_button) = 0;
    // These three differ only in the box's icon and return nothing.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;

    // Empty optional on Cancel.
    virtual std::optional<QString> get_item(QWidget *parent, const QString &title,
                                            const QString &label, const QStringList &items,
                                            int current, bool editable) = 0;
    // The default empty `text` applies only to calls made through Dialogs. Default arguments
    // follow the static type, and QtDialogs' override declares none, so a call through a QtDialogs
    // pointer must pass it.
    virtual std::optional<QString> get_text(QWidget *parent, const QString &title,
                                            const QString &label, const QString &text = {}) = 0;
    // The wrapping name dialog: the trimmed text, empty optional on Cancel.
    virtual std::optional<QString> get_wrapped_text(QWidget *parent, const QString &title,
                                                    const QString &label,
                                                    const QString &text) = 0;

    // Empty on Cancel.
    virtual QString open_file(QWidget *parent, const QString &title, const QString &dir,
                              const QString &filter) = 0;
    // Empty list on Cancel.
    virtual QStringList open_files(QWidget *parent, const QString &title, const QString &dir,
                                   const QString &filter) = 0;
    // Empty on Cancel; the chosen path may name a file that does not exist yet.
    virtual QString save_file(QWidget *parent, const QString &title, const QString &dir,
                              const QString &filter) = 0;
    // Empty on Cancel.
    virtual QString existing_directory(QWidget *parent, const QString &title,
                                       const QString &dir) = 0;
    // A colour picked from the colour dialog; empty optional on Cancel.
    virtual std::optional<QColor> get_color(QWidget *parent, const QString &title,
                                            const QColor &initial) = 0;

    // The uncaught-error box: `html` is what it shows, `report` what
    // "Copy to clipboard" copies.
    virtual void uncaught_error(const QString &html, const QString &report) = 0;
};

// The real dialogs.
class QtDialogs : public Dialogs {
public:
    // Each override forwards to the matching Qt dialog with no added state.
    Button question(QWidget *parent, const QString &title, const QString &text, Buttons buttons,
                    Button default_button) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> get_item(QWidget *parent, const QString &title, const QString &label,
                                    const QStringList &items, int current,
                                    bool editable) override;
    std::optional<QString> get_text(QWidget *parent, const QString &title, const QString &label,
                                    const QString &text) override;
    std::optional<QString> get_wrapped_text(QWidget *parent, const QString &title,
                                            const QString &label, const QString &text) override;
    QString open_file(QWidget *parent, const QString &title, const QString &dir,
                      const QString &filter) override;
    QStringList open_files(QWidget *parent, const QString &title, const QString &dir,
                           const QString &filter) override;
    QString save_file(QWidget *parent, const QString &title, const QString &dir,
                      const QString &filter) override;
    QString existing_directory(QWidget *parent, const QString &title,
                               const QString &dir) override;
    std::optional<QColor> get_color(QWidget *parent, const QString &title,
                                    const QColor &initial) override;
    void uncaught_error(const QString &html, const QString &report) override;
};
