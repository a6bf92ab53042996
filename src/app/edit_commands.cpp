// The commands that change the open archive or copy things out of it: adding,
// replacing, deleting, renaming, extracting and dumping the list. Each asks
// the session to make the change; the lists and tabs follow its news.

#include "edit_commands.h"

#include "command_context.h"
#include "file_tab_row.h"

#include "session/smart_replace.h"
#include "job_progress_view.h"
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
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

#include <unistd.h>

namespace {

// The buttons of the delete question; confirm passes No as its default button.
constexpr auto YES_NO_ALL = QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll;

// A Yes / No / Yes to All question, skipped once Yes to All was answered.
bool confirm(Dialogs &dialogs, QWidget *parent, const QString &title, const QString &text,
             bool &yes_to_all)
{
    // The caller keeps the flag across its whole loop, so once Yes to All was answered, no more
    // boxes appear for the names after it.
    if (yes_to_all)
        return true;
    const auto answer = dialogs.question(parent, title, text, YES_NO_ALL, QMessageBox::No);
    if (answer == QMessageBox::YesToAll)
        yes_to_all = true;
    // Yes to All counts as a yes for the current name too, besides setting the flag.
    return answer == QMessageBox::Yes || answer == QMessageBox::YesToAll;
}

// Whether the permission bits of a file let this process read it. Root may
// read anything, but a file nobody may read was made so on purpose.
bool bits_allow_reading(const QFileInfo &info)
{
    // When running as root (effective uid 0), the owner, group and other read bits are checked
    // directly; any one of them set is enough.
    if (::geteuid() == 0)
        return info.permissions() & (QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // For any other user, the file system's answer for this process decides.
    return info.isReadable();
}

// Reads a whole local file, or throws FileSystemError naming the path and the reason. The
// existence, folder and permission checks come before the open, so the message can say why; after
// that, the device's own error text is used.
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
    // A read can fail after a successful open, and readAll does not report that itself, so the
    // device's error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        throw refuse(file.errorString());
    return content;
}

// Every file under `folder`, top-down: a folder's own files, then its
// subfolders, each in the order the file system lists them.
void walk_files(const QString &folder, QStringList &out)
{
    // Hidden and system files are included, so that adding a folder takes all of its files.
    const QDir dir(folder);
    const QFileInfoList files
        = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &file : files)
        out.append(file.filePath());
    const QFileInfoList folders
        = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &sub : folders) {
        // Linked folders are not descended into, so a link back to a parent folder cannot make the
        // walk go on without end; links to files are still listed above.
        if (!sub.isSymLink())
            walk_files(sub.filePath(), out);
    }
}

} // namespace

EditCommands::EditCommands(CommandContext &context, FileTabRow &tabs, NameSelection &selection,
                           QObject *parent)
    : CommandSet(context, parent), m_tabs(tabs), m_selection(selection)
{
}

EditCommands::~EditCommands() = default;

bool EditCommands::is_file_selected()
{
    if (!m_selection.has_selection()) {
        dialogs().warning(window(), QStringLiteral("No file selected"),
                          QStringLiteral("You have not selected a file"));
        return false;
    }
    return true;
}

// A cancelled box gives an empty name and changes nothing; otherwise the chosen file's folder
// becomes the next starting folder.
void EditCommands::add_file()
{
    const QString file = dialogs().open_file(window(), QStringLiteral("Add file"),
                                             settings().last_dir(), QString());
    if (file.isEmpty())
        return;
    settings().set_last_dir(QFileInfo(file).absolutePath());
    add_local_file(file);
}

void EditCommands::new_file()
{
    // An empty path with blank set: the file starts with no content, and the name is asked for.
    add_local_file(QString(), true);
}

// Turns the path into an archive name and lets smart replace propose an existing name. When
// ask_name is set, it asks until the name passes check_name or the box is cancelled. When ask_name
// is false, the proposed name is used as it is and an existing file is replaced without the
// overwrite question, because skip_all is passed as !ask_name.
EditCommands::Addition EditCommands::add_local_file(const QString &url, bool blank, bool ask_name)
{
    // Archive names use backslashes, so C:/mods/ini/x.ini becomes C:\mods\ini\x.ini before smart
    // replace compares it with the archive's names.
    const QString local = QString(url).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString name = local;
    if (settings().smart_replace_enabled())
        name = smart_replace_guess(name, session().file_list());
    if (ask_name) {
        // A local path is absolute, which no archive takes: the file's own
        // name is proposed instead, unless smart replace found a better one.
        if (name == local && !url.isEmpty())
            name = QFileInfo(url).fileName();
        const QString question = QStringLiteral("Save the file under the following name:");
        QString label = question;
        for (;;) {
            const auto chosen
                = dialogs().get_wrapped_text(window(), QStringLiteral("Filename"), label, name);
            // Both a cancelled box and an empty name give Cancel, with nothing added.
            if (!chosen || chosen->isEmpty())
                return {QMessageBox::Cancel, false};
            name = *chosen;
            // A refused name is asked again, with the reason.
            try {
                ArchiveSession::check_name(name);
                break;
            } catch (const InvalidNameError &error) {
                // The reason goes above the question, and the refused name is offered again for
                // editing, since name already holds it.
                label = error.message() + QStringLiteral("\n\n") + question;
            }
        }
    }
    // The session's news puts the name in the lists and rebuilds its tabs.
    return add_file_to_archive(url, name, blank, !ask_name);
}

std::optional<QByteArray> EditCommands::prepare_addition(const QString &url, const QString &name,
                                                         bool blank, bool skip_all,
                                                         Addition &result, QStringList *refused)
{
    // With skip_all set, an existing name is replaced without asking, and the answer stays
    // NoButton.
    if (session().file_exists(name) && !skip_all) {
        // The question a merge asks too.
        switch (m_context.overwrite(name)) {
        case SessionQuestions::Answer::No:
            result.answer = QMessageBox::No;
            // A No leaves the file out without any message.
            return std::nullopt;
        case SessionQuestions::Answer::Yes:
            result.answer = QMessageBox::Yes;
            break;
        case SessionQuestions::Answer::YesToAll:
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
        // In a folder addition, the reason is collected as escaped HTML for one warning at the
        // end; for a single file, it is shown at once in its own box.
        if (refused)
            refused->append(QStringLiteral("<b>%1</b>: %2")
                                .arg(name.toHtmlEscaped(), error.message().toHtmlEscaped()));
        else
            dialogs().warning(window(), QStringLiteral("Error"), error.message());
        return std::nullopt;
    }
}

EditCommands::Addition EditCommands::add_file_to_archive(const QString &url, const QString &name,
                                                         bool blank, bool skip_all)
{
    Addition result;
    const std::optional<QByteArray> content = prepare_addition(url, name, blank, skip_all, result);
    if (!content)
        return result;
    // added is false when the session refused the change; attempt has already shown the reason.
    result.added = m_context.attempt([&] { session().add_file(name, *content); });
    return result;
}

void EditCommands::add_folder()
{
    const QString folder = dialogs().existing_directory(window(), QStringLiteral("Add directory"),
                                                        settings().last_dir());
    if (folder.isEmpty())
        return;
    settings().set_last_dir(folder);
    add_local_folder(folder);
}

void EditCommands::add_local_folder(const QString &url)
{
    const QString folder = QDir::cleanPath(url);
    // Names are made relative to the folder's parent, so the folder's own name leads each one:
    // adding /home/u/Data gives names such as Data\INI\x.ini.
    const QDir base = QFileInfo(folder).dir();
    QStringList files;
    walk_files(folder, files);
    // One change for the whole folder: the lists take its names at once.
    QList<std::pair<QString, QByteArray>> additions;
    // Files that cannot go in are named in one warning at the end.
    QStringList refused;
    bool skip_all = false;
    for (const QString &file : std::as_const(files)) {
        const QString name
            = base.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
        Addition result;
        std::optional<QByteArray> content
            = prepare_addition(file, name, false, skip_all, result, &refused);
        // After one Yes to All, the later files of this folder that are already in the archive are
        // replaced without asking.
        if (result.answer == QMessageBox::YesToAll)
            skip_all = true;
        // A No answer or an unreadable or refused file leaves out only that file; the others still
        // go into the single change.
        if (content)
            additions.append({name, std::move(*content)});
    }
    m_context.attempt([&] { session().add_files(additions); });
    if (!refused.isEmpty())
        dialogs().warning(window(), QStringLiteral("Files not added"),
                          QStringLiteral("These files were not added:<br>")
                              + refused.join(QStringLiteral("<br>")));
}

void EditCommands::delete_selection()
{
    if (!is_file_selected())
        return;
    const QStringList names = m_selection.selected_names();
    QStringList doomed;
    bool yes_to_all = false;
    // Each selected name is asked about in turn, and only the ones answered yes are removed.
    for (const QString &name : names) {
        // The question says what else goes: the edits of the file's tab.
        QString text = QStringLiteral("Are you sure you want to delete <b>%1</b>?").arg(name);
        if (m_tabs.has_unsaved_tab(name))
            text += QStringLiteral(" Its tab has unsaved edits, which are lost with it.");
        if (confirm(dialogs(), window(), QStringLiteral("Delete file?"), text, yes_to_all))
            doomed.append(name);
    }
    // When every name was answered No, nothing is removed and no Done box appears.
    if (doomed.isEmpty())
        return;
    // Their tabs and list entries go with the session's news, also those
    // removed before a name that was not there.
    if (!m_context.attempt([&] { session().remove_files(doomed); }))
        return;
    // Done is shown only when attempt reports that the session took the whole list without an
    // error.
    dialogs().information(window(), QStringLiteral("Done"),
                          QStringLiteral("File selection has been deleted"));
}

void EditCommands::rename()
{
    if (!is_file_selected())
        return;
    const QString original_name = m_selection.current_name();
    const auto chosen = dialogs().get_wrapped_text(
        window(), QStringLiteral("Filename"), QStringLiteral("Rename %1 as:").arg(original_name),
        original_name);
    // Cancel, an empty name or the unchanged name all leave things as they are.
    if (!chosen || chosen->isEmpty() || *chosen == original_name)
        return;
    // The edits of the file's tab are stored first, so the renamed file
    // carries them; its tab opens again under the new name.
    const int edited = m_tabs.find_tab(original_name, false);
    GenericTab *tab = edited >= 0 ? m_tabs.file_tab(edited) : nullptr;
    // Only an open tab with unsaved edits is saved first; when that fails, the rename is not made.
    if (tab && tab->unsaved && !tab->save_or_report())
        return;
    // A name that is taken, missing or refused: nothing changes.
    if (!m_context.attempt([&] { session().rename_file(original_name, *chosen); }))
        return;
    // A tab opens under the new name only when the file had one open before.
    if (tab)
        m_tabs.open_tab(*chosen, false);
    dialogs().information(window(), QStringLiteral("Done"), QStringLiteral("File renamed"));
}

void EditCommands::copy_name()
{
    if (!is_file_selected())
        return;
    QApplication::clipboard()->setText(m_selection.current_name());
}

void EditCommands::extract()
{
    if (!is_file_selected())
        return;
    const QStringList names = m_selection.selected_names();
    // Several selected names are extracted into a folder the user picks, as one job; a single name
    // is saved under a file name the user picks.
    if (names.size() > 1) {
        extract_to_folder(QStringLiteral("Extract filtered files to directory"), names,
                          QStringLiteral("File selection has been extracted"));
        return;
    }
    const QString &name = names.first();
    const QString file = dialogs().save_file(
        window(), QStringLiteral("Extract file"),
        QDir(settings().last_dir()).filePath(last_component(name)), QString());
    if (file.isEmpty())
        return;
    if (!m_context.attempt([&] {
            // Written through AtomicFile and committed only after the whole content is in; when
            // reading or writing throws, commit is not reached and attempt shows the error.
            kistlib::AtomicFile out(file);
            out.write(session().read_file(name));
            out.commit();
        }))
        return;
    // The starting folder is updated only after a successful extraction.
    settings().set_last_dir(QFileInfo(file).absolutePath());
    dialogs().information(window(), QStringLiteral("Done"),
                          QStringLiteral("File selection has been extracted"));
}

void EditCommands::extract_all()
{
    extract_to_folder(QStringLiteral("Extract all files to directory"), std::nullopt,
                      QStringLiteral("All files have been extracted"));
}

void EditCommands::extract_filtered()
{
    extract_to_folder(QStringLiteral("Extract filtered files to directory"),
                      m_selection.visible_names(),
                      QStringLiteral("Filtered files have been extracted"));
}

void EditCommands::extract_to_folder(const QString &title, const std::optional<QStringList> &names,
                                     const QString &done)
{
    // A cancelled folder box ends the command before the starting folder is changed.
    const QString folder = dialogs().existing_directory(window(), title, settings().last_dir());
    if (folder.isEmpty())
        return;
    settings().set_last_dir(folder);
    if (const auto report = extract_job(folder, names))
        report_extraction(*report, done);
}

std::optional<ExtractReport> EditCommands::extract_job(const QString &folder,
                                                       const std::optional<QStringList> &names)
{
    // An archive that changed on disk is reported instead, and no job starts.
    if (m_context.report_changed_archive())
        return std::nullopt;
    // Names that cannot be written are passed over; the rest still land.
    ExtractReport report;
    if (!m_context.attempt([&] {
            Job *job = session().start_extract(folder, names);
            // Waits for the job to finish, then rethrows its failure so that attempt can show it;
            // only after that is the report read.
            job->wait();
            job->rethrow();
            report = job->value<ExtractReport>();
        }))
        return std::nullopt;
    return report;
}

void EditCommands::report_extraction(const ExtractReport &report, const QString &done)
{
    // A clean run shows the done text, unless it is empty, as it is for a drag, in which case
    // nothing is shown.
    if (report.refused.isEmpty() && !report.cancelled) {
        if (!done.isEmpty())
            dialogs().information(window(), QStringLiteral("Done"), done);
        return;
    }
    // For example, 3 written and 25 refused gives "3 files were extracted. These 25 files were
    // not:", followed by 20 listed names and "and 5 more.".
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
            // Names and reasons are escaped, because the box shows the text as HTML.
            const auto &[name, reason] = report.refused.at(i);
            text += QStringLiteral("<li><b>%1</b>: %2</li>")
                        .arg(name.toHtmlEscaped(), reason.toHtmlEscaped());
        }
        text += QStringLiteral("</ul>");
        if (report.refused.size() > SHOWN)
            text += QStringLiteral("and %1 more.").arg(report.refused.size() - SHOWN);
    }
    dialogs().warning(window(), QStringLiteral("Extraction incomplete"), text);
}

void EditCommands::dump_list(bool filtered)
{
    const QString file = dialogs().save_file(window(), QStringLiteral("Save dump"),
                                             settings().last_dir(), QString());
    if (file.isEmpty())
        return;
    QStringList names;
    // Filtered takes the names the list shows; otherwise it takes every name in the archive, in
    // the session's order.
    if (filtered) {
        names = m_selection.visible_names();
    } else {
        names = session().file_list();
    }
#ifdef Q_OS_WIN
    // Lines end the platform's way, and no line break follows the last name.
    const QString line_break = QStringLiteral("\r\n");
#else
    const QString line_break = QStringLiteral("\n");
#endif
    if (!m_context.attempt([&] {
            // An encoding failure throws before the AtomicFile is made, so the chosen file is not
            // touched at all.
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
    settings().set_last_dir(QFileInfo(file).absolutePath());
    dialogs().information(window(), QStringLiteral("Dump Generated"),
                          QStringLiteral("File list dump has been created"));
}

void EditCommands::merge_archives()
{
    QStringList files = dialogs().open_files(window(), QStringLiteral("Select an archive to merge"),
                                             settings().last_dir(),
                                             QStringLiteral("Big files (*.big);;All files (*)"));
    // A cancelled file box, or a job that holds the archive, ends the command before any archive
    // is read.
    if (files.isEmpty() || m_context.refuse_while_busy())
        return;
    // The archives are merged from the last one in the chosen list to the first.
    std::reverse(files.begin(), files.end());
    // Each merged archive's names reach the lists with the session's news,
    // also when a later one fails; a failure ends the merge there.
    for (const QString &file : std::as_const(files)) {
        const std::optional<MergeResult> result = merge_archive(file);
        // A failure or a cancel stops the remaining archives; the ones merged before it stay in.
        if (!result || result->cancelled)
            break;
    }
    // The chosen archives' folder becomes the next starting folder, also after a failed merge.
    settings().set_last_dir(QFileInfo(files.first()).absolutePath());
}

std::optional<MergeResult> EditCommands::merge_archive(const QString &archive_path)
{
    if (m_context.report_changed_archive())
        return std::nullopt;
    MergeResult result;
    const bool ran = m_context.attempt([&] {
        Job *job = session().start_merge(archive_path, settings().large_archive());
        job->wait();
        job->rethrow();
        result = job->value<MergeResult>();
    });
    if (!ran)
        return std::nullopt;
    // The size limit, a failed save and a cancel are each reported in a box of their own, so more
    // than one can appear for one archive.
    if (result.size_limit)
        dialogs().warning(window(), QStringLiteral("File Size Error"),
                          QStringLiteral("File has reached maximum size, the BIG format only "
                                         "supports up to 4.3GB per archive."));
    if (!result.save_error.isEmpty())
        dialogs().warning(window(), QStringLiteral("Merge stopped"),
                          QStringLiteral("The archive could not be saved to make room while "
                                         "merging, so the merge stopped. The files merged so far "
                                         "are kept and are not saved yet.<br><br>%1")
                              .arg(result.save_error.toHtmlEscaped()));
    if (result.cancelled)
        dialogs().information(window(), QStringLiteral("Merge cancelled"),
                              QStringLiteral("The merge of %1 was cancelled. The %2 merged before "
                                             "are kept and are not saved yet.")
                                  .arg(QFileInfo(archive_path).fileName().toHtmlEscaped(),
                                       counted(result.merged.size(), QStringLiteral("file"))));
    // A cancelled result is still returned, so merge_archives can tell a cancel from a failure and
    // stop.
    return result;
}

QList<QUrl> EditCommands::write_for_drag(const QStringList &names)
{
    // The temporary folder is made at the first drag and kept for the drags after it.
    if (!m_drag_folder)
        m_drag_folder = std::make_unique<QTemporaryDir>(
            QDir::temp().filePath(QStringLiteral("quenbar-drag-XXXXXX")));
    if (!m_drag_folder->isValid()) {
        dialogs().warning(window(), QStringLiteral("Error"),
                          QStringLiteral("Could not make a temporary folder for the dragged "
                                         "files: %1")
                              .arg(m_drag_folder->errorString()));
        // A folder that could not be made is dropped, so the next drag tries again.
        m_drag_folder.reset();
        return {};
    }
    // A folder of its own for each drag: a file manager may still be copying
    // the files of the one before.
    const QString folder = QDir(m_drag_folder->path()).filePath(QString::number(++m_drag_count));
    const std::optional<ExtractReport> report = extract_job(folder, names);
    if (!report)
        return {};
    if (report->cancelled) {
        // A cancelled drag leaves no files behind and gives the drag nothing.
        QDir(folder).removeRecursively();
        return {};
    }
    // Refused names are still reported, while a clean run shows nothing, since the done text is
    // empty.
    report_extraction(*report, QString());
    QList<QUrl> urls;
    const QFileInfoList written = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : written)
        urls.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    return urls;
}

void EditCommands::search_archive(bool regex)
{
    // Does nothing when no archive is open or a job holds it.
    if (!session().is_open() || m_context.refuse_while_busy())
        return;
    // Every file is searched; only the current list is narrowed.
    QString label = QStringLiteral("This searches the contents of every file in the archive "
                                   "and keeps the matching files in the current list. "
                                   "Search keyword");
    if (regex)
        label += QStringLiteral(" (Regex)");
    label += QLatin1Char(':');
    const auto text = dialogs().get_text(window(), QStringLiteral("Search archive"), label);
    if (!text)
        return;
    // The check comes after the text is asked for, so it also catches a change made while the box
    // was open.
    if (m_context.report_changed_archive())
        return;

    // The result arrives as the session's news; a cancelled search filters nothing.
    Job *job = nullptr;
    // When start_search throws, job stays null and the command ends after attempt's message.
    if (!m_context.attempt(
            [&] { job = session().start_search(*text, settings().encoding(), regex); }))
        return;
    // Only a cancel is reported here, as a status message for five seconds.
    job->wait();
    if (job->outcome().cancelled)
        m_context.show_message(QStringLiteral("Search cancelled"), 5000);
}
