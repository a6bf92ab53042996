#pragma once
// The persisted options and recent files. Every write is synced at once, so a
// change is on disk before the call returns.

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>

class Dialogs;
class QWidget;

// Lenient reading of hand-edited booleans: true for a true boolean, a non-zero
// integer, or text that trims and lower-cases to yes, on, 1 or true.
bool str_to_bool(const QVariant &value);

// The most archives the recent-files menu offers.
inline constexpr int RECENT_FILES_MAX = 10;

// The normal form recent files are kept and compared in.
QString normal_path(const QString &path);

class Settings : public QObject {
    Q_OBJECT
public:
    // `window` and `dialogs` serve the toggles that show a message.
    explicit Settings(QWidget *window = nullptr, Dialogs *dialogs = nullptr);

    QString get_str(const QString &key, const QString &default_value = QString()) const;
    bool get_bool(const QString &key, bool default_value = false) const;
    void set_value(const QString &key, const QVariant &value);

    bool dark_mode() const;
    void set_dark_mode(bool on);
    QString encoding() const;
    void set_encoding_name(const QString &name);
    bool external() const;
    void set_external(bool on);
    QString last_dir() const;
    void set_last_dir(const QString &dir);
    bool large_archive() const;
    void set_large_archive(bool on);
    bool preview_enabled() const;
    void set_preview_enabled(bool on);
    bool smart_replace_enabled() const;
    void set_smart_replace_enabled(bool on);

    // Newest first, without the paths that no longer exist.
    QStringList recent_files() const;
    void save_recent_files(const QStringList &files);
    void add_to_recent_files(const QString &path);

    // The menu commands.
    void set_encoding();
    void toggle_dark_mode(bool checked);
    void toggle_external(bool checked);
    void toggle_large_archives(bool checked);
    void toggle_smart_replace(bool checked);
    void toggle_preview(bool checked);

signals:
    // Text editors follow the theme.
    void dark_mode_changed(bool dark);

private:
    void set_bool(const QString &key, bool on);

    mutable QSettings m_store;
    QWidget *m_window;
    Dialogs *m_dialogs;
};
