/*
 * Implements the base file tab. Its constructors read the file's bytes once, either from the
 * session's archive or from one the tab holds itself, and archive() chooses between the two the
 * same way. An edit calls become_unsaved, which marks the title and registers the tab with the
 * session; save and store write bytes back through the session, and mark_saved undoes both marks.
 * dispose, run by deleteLater and by the destructor, stops the external-edit watcher before
 * removing its temporary folder. The two free helpers give a name's last component and its
 * lower-case extension.
 */
#include "generic_tab.h"

#include "folder_watcher.h"
#include "tab_host.h"
#include "dialogs.h"
#include "kistlib/base_archive.h"
#include "session/archive_session.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>

// Whichever of "\" and "/" comes last counts: "a\b/c.txt" gives "c.txt". With neither, the index
// is -1 and mid(0) returns the whole name.
QString last_component(const QString &name)
{
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('\\')),
                                     name.lastIndexOf(QLatin1Char('/')));
    return name.mid(slash + 1);
}

QString file_extension(const QString &name)
{
    const QString last = last_component(name);
    // Leading dots are skipped, so ".hidden" has none: start is 1, the last dot is at 0, and 0 < 1
    // gives an empty result. "x.tar.GZ" gives ".gz".
    qsizetype start = 0;
    while (start < last.size() && last.at(start) == QLatin1Char('.'))
        ++start;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < start)
        return QString();
    return last.mid(dot).toLower();
}

// archive() here reads through session, which is declared before data and so is already set.
GenericTab::GenericTab(TabHost *main_, ArchiveSession *session_, const QString &name_,
                       bool preview_)
    : QWidget(main_ ? main_->host_widget() : nullptr), main(main_), session(session_),
      name(name_), file_type(file_extension(name_)), data(archive().read_file(name_)),
      preview(preview_)
{
}

// archive_ is read before it is moved, because m_own_archive is declared, and so initialized,
// after data.
GenericTab::GenericTab(TabHost *main_, std::shared_ptr<const kistlib::BaseArchive> archive_, const QString &name_,
                       bool preview_)
    : QWidget(main_ ? main_->host_widget() : nullptr), main(main_), session(nullptr), name(name_),
      file_type(file_extension(name_)), data(archive_->read_file(name_)), preview(preview_),
      m_own_archive(std::move(archive_))
{
}

const kistlib::BaseArchive &GenericTab::archive() const
{
    // Dereferences without a check; has_archive tells whether an archive is there to read.
    return session ? *session->archive() : *m_own_archive;
}

bool GenericTab::has_archive() const
{
    return session ? session->archive() != nullptr : m_own_archive != nullptr;
}

// m_registry is a QPointer, so a session deleted first is skipped.
GenericTab::~GenericTab()
{
    dispose();
    if (m_registry)
        m_registry->set_document_unsaved(this, false);
}

void GenericTab::show_message(const QString &text)
{
    auto *layout = new QHBoxLayout(this);
    auto *box = new QTextEdit(this);
    box->setReadOnly(true);
    box->setPlainText(text);
    layout->addWidget(box);
    m_message = box;
}

void GenericTab::generate_layout()
{
    show_message(file_type + QStringLiteral(" is not currently supported"));
}

void GenericTab::generate_preview()
{
    generate_layout();
}

void GenericTab::set_title(const QString &title)
{
    if (!main)
        return;
    QTabWidget *row = main->file_tabs();
    if (!row)
        return;
    // indexOf is -1 when the row does not hold this tab, and then the title is left alone.
    const int index = row->indexOf(this);
    if (index >= 0)
        row->setTabText(index, title);
}

void GenericTab::become_unsaved()
{
    // Only the first edit marks and registers; later edits stop here.
    if (unsaved)
        return;
    unsaved = true;
    set_title(unsaved_name(name));
    // The session counts the tab's work with its own until it is saved or gone.
    m_registry = session;
    // A tab without a session registers nowhere, so m_registry stays null.
    if (m_registry)
        m_registry->set_document_unsaved(this, true);
}

void GenericTab::save()
{
    // Files without a kind of their own are edited externally; their copy
    // comes back as bytes. A copy that cannot be read is an error, never a save.
    if (external && path && !m_disposed)
        store(read_external_copy());
    else
        mark_saved();
}

bool GenericTab::save_or_report()
{
    try {
        // A copy that cannot be read throws from read_external_copy before store runs, so the
        // marker stays.
        save();
        return true;
    } catch (const std::exception &error) {
        if (main)
            main->dialogs().critical(this, QStringLiteral("Error"), QString::fromUtf8(error.what()));
    }
    return false;
}

static QString size_text(qint64 size)
{
    return QStringLiteral("<b>Size:</b> ") + human_readable_size(size);
}

void GenericTab::store(const QByteArray &bytes)
{
    // A tab built over its own archive has no session, so every save throws here and the tab stays
    // unsaved.
    if (!session)
        throw ValueError(QStringLiteral("'%1' is shown read-only: there is no archive to store it in.").arg(name));
    session->store_file(name, bytes);
    // m_size exists only once generate_controller has run.
    if (m_size)
        m_size->setText(size_text(bytes.size()));
    mark_saved();
}

QByteArray GenericTab::read_external_copy() const
{
    if (!path)
        throw FileSystemError(QStringLiteral("There is no external copy of %1").arg(name));
    QFile copy(*path);
    if (!copy.open(QIODevice::ReadOnly))
        throw FileSystemError(
            QStringLiteral("Could not read the external copy %1: %2").arg(*path, copy.errorString()));
    QByteArray bytes = copy.readAll();
    // readAll reports no failure of its own, so the device error is checked afterwards; an empty
    // file returns empty bytes with no error.
    if (copy.error() != QFileDevice::NoError)
        throw FileSystemError(
            QStringLiteral("Could not read the external copy %1: %2").arg(*path, copy.errorString()));
    return bytes;
}

void GenericTab::mark_saved()
{
    if (!unsaved)
        return;
    unsaved = false;
    set_title(name);
    if (m_registry)
        m_registry->set_document_unsaved(this, false);
}

void GenericTab::search() {}

QStringList GenericTab::gather_files() const
{
    return {name};
}

QWidget *GenericTab::generate_controller()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label starts with the bytes read at construction, and store updates it after each save.
    auto *size = new QLabel(size_text(data.size()), bar);
    size->setTextFormat(Qt::RichText);
    m_size = size;
    auto *type = new QLabel(QStringLiteral("<b>Type:</b> ") + file_type, bar);
    type->setTextFormat(Qt::RichText);
    layout->addWidget(size);
    layout->addWidget(type);
    if (!preview) {
        auto *button = new QPushButton(QStringLiteral("Save"), bar);
        // The result is dropped because save_or_report has already shown any failure.
        connect(button, &QPushButton::clicked, this, [this] { save_or_report(); });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return bar;
}

void GenericTab::dispose()
{
    // deleteLater and the destructor both call this, and the flag makes the second call do
    // nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    // The watcher's thread is joined before the folder goes, so no handler
    // sees a half-deleted folder.
    if (observer) {
        observer->stop();
        observer.reset();
    }
    if (tmp) {
        tmp->remove(); // whatever an external program still holds stays
        tmp.reset();
    }
}

void GenericTab::deleteLater()
{
    // Disposing first stops the watcher thread now, not when Qt later deletes the widget.
    dispose();
    QWidget::deleteLater();
}
