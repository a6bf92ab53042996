// The commands that change the open archive or copy things out of it: adding,
// replacing, deleting, renaming, extracting and dumping the list. Each asks
// the session to make the change; the lists and tabs follow its news.

#include "main_window.h"

#include "session/smart_replace.h"
#include "file_list.h"
#include "list_tabs.h"
#include "settings.h"
#include "kistlib/file_io.h"
#include "tabs/dialogs.h"
#include "tabs/generic_tab.h"
#include "utils/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>

#include <unistd.h>

namespace {

constexpr auto YES_NO_ALL = QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll;

// A Yes / No / Yes to All question, skipped once Yes to All was answered.
bool confirm(Dialogs &dialogs, QWidget *parent, const QString &title, const QString &text,
             bool &yes_to_all)
{
    if (yes_to_all)
        return true;
    const auto answer = dialogs.question(parent, title, text, YES_NO_ALL, QMessageBox::No);
    if (answer == QMessageBox::YesToAll)
        yes_to_all = true;
    return answer == QMessageBox::Yes || answer == QMessageBox::YesToAll;
}

// Whether the permission bits of a file let this process read it. Root may
// read anything, but a file nobody may read was made so on purpose.
bool bits_allow_reading(const QFileInfo &info)
{
    if (::geteuid() == 0)
        return info.permissions() & (QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    return info.isReadable();
}

QByteArray read_local_file(const QString &path)
{
    const auto refuse = [&path](const QString &why) {
        return FileSystemError(QStringLiteral("Could not read %1: %2").arg(path, why));
    };
    const QFileInfo info(path);
    if (!info.exists())
        throw refuse(QStringLiteral("the file does not exist (any more)."));
    if (info.isDir())
        throw refuse(QStringLiteral("it is a folder, not a file."));
    if (!bits_allow_reading(info))
        throw refuse(QStringLiteral("its permissions do not allow reading it."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw refuse(file.errorString());
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw refuse(file.errorString());
    return content;
}

// Every file under `folder`, top-down: a folder's own files, then its
// subfolders, each in the order the file system lists them.
void walk_files(const QString &folder, QStringList &out)
{
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &file : files)
        out.append(file.filePath());
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &sub : folders) {
        if (!sub.isSymLink())
            walk_files(sub.filePath(), out);
    }
}

} // namespace

bool MainWindow::is_file_selected()
{
    FileList *list = lists->active_list();
    if (!list || !list->selectionModel()->hasSelection()) {
        m_dialogs.warning(this, QStringLiteral("No file selected"),
                          QStringLiteral("You have not selected a file"));
        return false;
    }
    return true;
}

void MainWindow::add_file()
{
    const QString file =
        m_dialogs.open_file(this, QStringLiteral("Add file"), settings->last_dir(), QString());
    if (file.isEmpty())
        return;
    settings->set_last_dir(QFileInfo(file).absolutePath());
    add_local_file(file);
}

void MainWindow::new_file()
{
    add_local_file(QString(), true);
}

MainWindow::Addition MainWindow::add_local_file(const QString &url, bool blank, bool ask_name)
{
    const QString local = QString(url).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString name = local;
    if (settings->smart_replace_enabled())
        name = smart_replace_guess(name, session->file_list());
    if (ask_name) {
        // A local path is absolute, which no archive takes: the file's own
        // name is proposed instead, unless smart replace found a better one.
        if (name == local && !url.isEmpty())
            name = QFileInfo(url).fileName();
        const QString question = QStringLiteral("Save the file under the following name:");
        QString label = question;
        for (;;) {
            const auto chosen =
                m_dialogs.get_wrapped_text(this, QStringLiteral("Filename"), label, name);
            if (!chosen || chosen->isEmpty())
                return {QMessageBox::Cancel, false};
            name = *chosen;
            // A refused name is asked again, with the reason.
            try {
                ArchiveSession::check_name(name);
                break;
            } catch (const InvalidNameError &error) {
                label = error.message() + QStringLiteral("\n\n") + question;
            }
        }
    }
    // The session's news puts the name in the lists and rebuilds its tabs.
    return add_file_to_archive(url, name, blank, !ask_name);
}

std::optional<QByteArray> MainWindow::prepare_addition(const QString &url, const QString &name,
                                                       bool blank, bool skip_all,
                                                       Addition &result, QStringList *refused)
{
    if (session->file_exists(name) && !skip_all) {
        // The question a merge asks too.
        switch (overwrite(name)) {
        case Answer::No:
            result.answer = QMessageBox::No;
            return std::nullopt;
        case Answer::Yes:
            result.answer = QMessageBox::Yes;
            break;
        case Answer::YesToAll:
            result.answer = QMessageBox::YesToAll;
            break;
        }
    }
    try {
        // Everything that can fail comes before the old file goes, so a
        // failure leaves the archive as it was.
        QByteArray content = blank ? QByteArray() : read_local_file(url);
        ArchiveSession::check_name(name);
        return content;
    } catch (const QuenbarError &error) {
        if (refused)
            refused->append(QStringLiteral("<b>%1</b>: %2")
                                .arg(name.toHtmlEscaped(), error.message().toHtmlEscaped()));
        else
            m_dialogs.warning(this, QStringLiteral("Error"), error.message());
        return std::nullopt;
    }
}

MainWindow::Addition MainWindow::add_file_to_archive(const QString &url, const QString &name,
                                                     bool blank, bool skip_all)
{
    Addition result;
    const std::optional<QByteArray> content = prepare_addition(url, name, blank, skip_all, result);
    if (!content)
        return result;
    result.added = attempt([&] { session->add_file(name, *content); });
    return result;
}

void MainWindow::add_folder()
{
    const QString folder = m_dialogs.existing_directory(this, QStringLiteral("Add directory"),
                                                        settings->last_dir());
    if (folder.isEmpty())
        return;
    settings->set_last_dir(folder);
    add_local_folder(folder);
}

void MainWindow::add_local_folder(const QString &url)
{
    const QString folder = QDir::cleanPath(url);
    const QDir base = QFileInfo(folder).dir();
    QStringList files;
    walk_files(folder, files);
    // One change for the whole folder: the lists take its names at once.
    QList<std::pair<QString, QByteArray>> additions;
    // Files that cannot go in are named in one warning at the end.
    QStringList refused;
    bool skip_all = false;
    for (const QString &file : std::as_const(files)) {
        const QString name = base.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
        Addition result;
        std::optional<QByteArray> content =
            prepare_addition(file, name, false, skip_all, result, &refused);
        if (result.answer == QMessageBox::YesToAll)
            skip_all = true;
        if (content)
            additions.append({name, std::move(*content)});
    }
    attempt([&] { session->add_files(additions); });
    if (!refused.isEmpty())
        m_dialogs.warning(this, QStringLiteral("Files not added"),
                          QStringLiteral("These files were not added:<br>")
                              + refused.join(QStringLiteral("<br>")));
}

void MainWindow::delete_selection()
{
    if (!is_file_selected())
        return;
    const QStringList names = lists->active_list()->selected_names();
    QStringList doomed;
    bool yes_to_all = false;
    for (const QString &name : names) {
        // The question says what else goes: the edits of the file's tab.
        QString text = QStringLiteral("Are you sure you want to delete <b>%1</b>?").arg(name);
        if (has_unsaved_tab(name))
            text += QStringLiteral(" Its tab has unsaved edits, which are lost with it.");
        if (confirm(m_dialogs, this, QStringLiteral("Delete file?"), text, yes_to_all))
            doomed.append(name);
    }
    if (doomed.isEmpty())
        return;
    // Their tabs and list entries go with the session's news, also those
    // removed before a name that was not there.
    if (!attempt([&] { session->remove_files(doomed); }))
        return;
    m_dialogs.information(this, QStringLiteral("Done"),
                          QStringLiteral("File selection has been deleted"));
}

void MainWindow::rename()
{
    if (!is_file_selected())
        return;
    const QString original_name = lists->active_list()->current_name();
    const auto chosen = m_dialogs.get_wrapped_text(
        this, QStringLiteral("Filename"), QStringLiteral("Rename %1 as:").arg(original_name),
        original_name);
    if (!chosen || chosen->isEmpty() || *chosen == original_name)
        return;
    // The edits of the file's tab are stored first, so the renamed file
    // carries them; its tab opens again under the new name.
    const int edited = find_tab(original_name, false);
    GenericTab *tab = edited >= 0 ? file_tab(edited) : nullptr;
    if (tab && tab->unsaved && !tab->save_or_report())
        return;
    // A name that is taken, missing or refused: nothing changes.
    if (!attempt([&] { session->rename_file(original_name, *chosen); }))
        return;
    if (tab)
        open_tab(*chosen, false);
    m_dialogs.information(this, QStringLiteral("Done"), QStringLiteral("File renamed"));
}

void MainWindow::copy_name()
{
    if (!is_file_selected())
        return;
    QApplication::clipboard()->setText(lists->active_list()->current_name());
}

void MainWindow::extract()
{
    if (!is_file_selected())
        return;
    const QStringList names = lists->active_list()->selected_names();
    if (names.size() > 1) {
        extract_to_folder(QStringLiteral("Extract filtered files to directory"), names,
                          QStringLiteral("File selection has been extracted"));
        return;
    }
    const QString &name = names.first();
    const QString file = m_dialogs.save_file(
        this, QStringLiteral("Extract file"),
        QDir(settings->last_dir()).filePath(last_component(name)), QString());
    if (file.isEmpty())
        return;
    if (!attempt([&] {
            kistlib::AtomicFile out(file);
            out.write(session->read_file(name));
            out.commit();
        }))
        return;
    settings->set_last_dir(QFileInfo(file).absolutePath());
    m_dialogs.information(this, QStringLiteral("Done"),
                          QStringLiteral("File selection has been extracted"));
}

void MainWindow::extract_all()
{
    extract_to_folder(QStringLiteral("Extract all files to directory"), std::nullopt,
                      QStringLiteral("All files have been extracted"));
}

void MainWindow::extract_filtered()
{
    FileList *list = lists->active_list();
    extract_to_folder(QStringLiteral("Extract filtered files to directory"),
                      list ? list->visible_names() : QStringList(),
                      QStringLiteral("Filtered files have been extracted"));
}

void MainWindow::extract_to_folder(const QString &title, const std::optional<QStringList> &names,
                                   const QString &done)
{
    const QString folder = m_dialogs.existing_directory(this, title, settings->last_dir());
    if (folder.isEmpty())
        return;
    settings->set_last_dir(folder);
    if (const auto report = extract_job(folder, names))
        report_extraction(*report, done);
}

std::optional<ExtractReport> MainWindow::extract_job(const QString &folder,
                                                     const std::optional<QStringList> &names)
{
    if (report_changed_archive())
        return std::nullopt;
    // Names that cannot be written are passed over; the rest still land.
    ExtractReport report;
    if (!attempt([&] {
            Job *job = session->start_extract(folder, names);
            job->wait();
            job->rethrow();
            report = job->value<ExtractReport>();
        }))
        return std::nullopt;
    return report;
}

void MainWindow::report_extraction(const ExtractReport &report, const QString &done)
{
    if (report.refused.isEmpty() && !report.cancelled) {
        if (!done.isEmpty())
            m_dialogs.information(this, QStringLiteral("Done"), done);
        return;
    }
    const QString written = report.written == 1
                                ? QStringLiteral("1 file was extracted.")
                                : QStringLiteral("%1 files were extracted.").arg(report.written);
    QString text = report.cancelled ? QStringLiteral("Extraction stopped: ") + written : written;
    if (!report.refused.isEmpty()) {
        text += report.refused.size() == 1
                    ? QStringLiteral(" This file was not:<ul>")
                    : QStringLiteral(" These %1 files were not:<ul>").arg(report.refused.size());
        constexpr qsizetype SHOWN = 20;
        for (qsizetype i = 0; i < std::min(SHOWN, report.refused.size()); ++i) {
            const auto &[name, reason] = report.refused.at(i);
            text += QStringLiteral("<li><b>%1</b>: %2</li>")
                        .arg(name.toHtmlEscaped(), reason.toHtmlEscaped());
        }
        text += QStringLiteral("</ul>");
        if (report.refused.size() > SHOWN)
            text += QStringLiteral("and %1 more.").arg(report.refused.size() - SHOWN);
    }
    m_dialogs.warning(this, QStringLiteral("Extraction incomplete"), text);
}

void MainWindow::dump_list(bool filtered)
{
    const QString file =
        m_dialogs.save_file(this, QStringLiteral("Save dump"), settings->last_dir(), QString());
    if (file.isEmpty())
        return;
    QStringList names;
    if (filtered) {
        if (FileList *list = lists->active_list())
            names = list->visible_names();
    } else {
        names = session->file_list();
    }
#ifdef Q_OS_WIN
    const QString line_break = QStringLiteral("\r\n");
#else
    const QString line_break = QStringLiteral("\n");
#endif
    if (!attempt([&] {
            QStringEncoder encoder(QStringEncoder::System);
            const QByteArray bytes = encoder.encode(names.join(line_break));
            if (encoder.hasError())
                throw EncodingError(QStringLiteral("A file name cannot be written in the "
                                                   "system's text encoding; nothing was written."));
            kistlib::AtomicFile out(file);
            out.write(bytes);
            out.commit();
        }))
        return;
    settings->set_last_dir(QFileInfo(file).absolutePath());
    m_dialogs.information(this, QStringLiteral("Dump Generated"),
                          QStringLiteral("File list dump has been created"));
}

