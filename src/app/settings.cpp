/*
 * Keeps the program's options and its recent-files list in one QSettings store, with one key per
 * option under the settings/ and history/ groups. Each typed getter reads through get_str or
 * get_bool with its own default, and each setter goes through set_value. Booleans are written as 0
 * or 1, and str_to_bool reads them back leniently. The menu commands save the choice first, then
 * apply the theme, emit dark_mode_changed or show a notice through the Dialogs pointer, which may
 * be null.
 */
#include "settings.h"

#include "tabs/dialogs.h"
#include "theme.h"
#include "utils/encodings.h"
#include "utils/utils.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString DARK_MODE = QStringLiteral("settings/dark_mode");
const QString ENCODING = QStringLiteral("settings/encoding");
const QString EXTERNAL = QStringLiteral("settings/external");
const QString LAST_DIR = QStringLiteral("settings/last_dir");
const QString LARGE_ARCHIVE = QStringLiteral("settings/large_archive");
const QString PREVIEW = QStringLiteral("settings/preview");
const QString SMART_REPLACE = QStringLiteral("settings/smart_replace");
const QString RECENT_FILES = QStringLiteral("history/recent_files");
} // namespace

// Every integer width is compared with zero through toLongLong. Any other type goes through its
// text, so " TRUE " and "On" give true, while "2" or "no" give false.
bool str_to_bool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong() != 0;
    default:
        break;
    }
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("yes") || text == QLatin1String("on")
           || text == QLatin1String("1") || text == QLatin1String("true");
}

// Recent files are stored and compared in this form, so two spellings of one file become one
// entry.
QString normal_path(const QString &path)
{
    // Absolute as well as clean: a relative path from the command line would
    // name another file once the working folder differs.
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// The window is the QObject parent, so this object is deleted with it. The store is opened under
// fixed organization and application names, so every instance shares one place.
Settings::Settings(QWidget *window, Dialogs *dialogs)
    : QObject(window),
      m_store(QStringLiteral("Ostrel inc."), QStringLiteral("Zevidovu2")),
      m_window(window),
      m_dialogs(dialogs)
{
}

QString Settings::get_str(const QString &key, const QString &default_value) const
{
    return m_store.value(key, default_value).toString();
}

bool Settings::get_bool(const QString &key, bool default_value) const
{
    // The default is passed as an int so that it takes the same integer branch of str_to_bool as a
    // stored 0 or 1.
    return str_to_bool(m_store.value(key, int(default_value)));
}

void Settings::set_value(const QString &key, const QVariant &value)
{
    m_store.setValue(key, value);
    m_store.sync();
}

void Settings::set_bool(const QString &key, bool on)
{
    // Stored as 0 or 1 rather than as a bool; get_bool accepts either form.
    set_value(key, int(on));
}

bool Settings::dark_mode() const { return get_bool(DARK_MODE, true); }
void Settings::set_dark_mode(bool on) { set_bool(DARK_MODE, on); }
QString Settings::encoding() const { return get_str(ENCODING, QStringLiteral("latin_1")); }
void Settings::set_encoding_name(const QString &name) { set_value(ENCODING, name); }
bool Settings::external() const { return get_bool(EXTERNAL, false); }
void Settings::set_external(bool on) { set_bool(EXTERNAL, on); }
// A missing key falls back to the user's home folder.
QString Settings::last_dir() const { return get_str(LAST_DIR, QDir::homePath()); }
void Settings::set_last_dir(const QString &dir) { set_value(LAST_DIR, dir); }
bool Settings::large_archive() const { return get_bool(LARGE_ARCHIVE, false); }
void Settings::set_large_archive(bool on) { set_bool(LARGE_ARCHIVE, on); }
bool Settings::preview_enabled() const { return get_bool(PREVIEW, true); }
void Settings::set_preview_enabled(bool on) { set_bool(PREVIEW, on); }
bool Settings::smart_replace_enabled() const { return get_bool(SMART_REPLACE, false); }
void Settings::set_smart_replace_enabled(bool on) { set_bool(SMART_REPLACE, on); }

QStringList Settings::recent_files() const
{
    QStringList files;
    // Entries that are empty or no longer exist are left out of the result, but the stored list
    // keeps them until the next save.
    for (const QString &file : m_store.value(RECENT_FILES).toStringList()) {
        if (!file.isEmpty() && QFileInfo::exists(file))
            files.append(file);
    }
    return files;
}

void Settings::save_recent_files(const QStringList &files)
{
    set_value(RECENT_FILES, files);
}

void Settings::add_to_recent_files(const QString &path)
{
    // Example: with [A, B, C] stored, adding B gives [A, C] after the removal, then [B, A, C]; the
    // list is then cut to RECENT_FILES_MAX (10). Because recent_files already drops missing paths,
    // each add also prunes them from the store.
    const QString normal = normal_path(path);
    QStringList files = recent_files();
    files.removeAll(normal);
    files.prepend(normal);
    save_recent_files(files.mid(0, RECENT_FILES_MAX));
}

void Settings::set_encoding()
{
    if (!m_dialogs)
        return;
    // indexOf gives -1 for a stored name that is not in ENCODING_LIST, such as a hand-edited one.
    // The clamp then starts the dialog on the first entry.
    const int current = std::max<qsizetype>(0, ENCODING_LIST.indexOf(encoding()));
    const auto chosen = m_dialogs->get_item(m_window, QStringLiteral("Encoding"),
                                            QStringLiteral("Select an encoding"), ENCODING_LIST,
                                            current, false);
    // An empty result from the dialog leaves the stored encoding unchanged.
    if (chosen)
        set_encoding_name(*chosen);
}

void Settings::toggle_dark_mode(bool checked)
{
    set_dark_mode(checked);
    // The order is save, then restyle the application, then notify, so listeners of the signal see
    // the new theme already applied.
    apply_theme(checked ? Theme::Dark : Theme::Light);
    emit dark_mode_changed(checked);
}

void Settings::toggle_external(bool checked) { set_external(checked); }

void Settings::toggle_large_archives(bool checked)
{
    // The choice is saved even when no Dialogs was given; only the restart notice is skipped.
    set_large_archive(checked);
    if (!m_dialogs)
        return;
    QString text = QStringLiteral("The large archive settings has been ")
                   + (checked ? QStringLiteral("enabled") : QStringLiteral("disabled"))
                   + QStringLiteral(", please restart Quenbar to apply the change.");
    if (checked)
        text += QStringLiteral("\n\nNote: Large archives takes less memory but may increase loading times.");
    m_dialogs->information(m_window, QStringLiteral("Large Archive Setting Changed"), text);
}

void Settings::toggle_smart_replace(bool checked) { set_smart_replace_enabled(checked); }

void Settings::toggle_preview(bool checked) { set_preview_enabled(checked); }
