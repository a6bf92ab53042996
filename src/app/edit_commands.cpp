// The commands that change the open archive or copy things out of it: adding,
// replacing, deleting, renaming, extracting, dumping the list, merging other
// archives, and drag and drop onto the window.

#include "main_window.h"

#include "edit_commands.h"
#include "file_list.h"
#include "list_tabs.h"
#include "settings.h"
#include "kistlib/disk_archive.h"
#include "kistlib/file_io.h"
#include "kistlib/memory_archive.h"
#include "tabs/dialogs.h"
#include "tabs/generic_tab.h"
#include "utils/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSet>
#include <QStringEncoder>
#include <QUrl>

#include <QScopeGuard>

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto YES_NO_ALL = QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll;

// How often a long merge lets the window repaint its progress box.
constexpr int REPAINT_MS = 50;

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

QByteArray read_local_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(
            QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(
            QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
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

QString progress_start_text(const QString &path, qsizetype count)
{
    return QStringLiteral("Processing archive: <b>%1</b><br>Getting ready to start processing "
                          "archive. Found %2 files")
        .arg(path)
        .arg(count);
}

QString progress_text(const QString &path, qsizetype number, qsizetype count, const QString &name)
{
    return QStringLiteral("Processing archive: <b>%1</b><br>File: (%2/%3)<br>Processing: <b>%4</b>")
        .arg(path)
        .arg(number)
        .arg(count)
        .arg(name);
}

} // namespace

QString smart_replace_guess(const QString &proposed, const QStringList &file_list)
{
    QStringList parts = proposed.split(QLatin1Char('\\'));
    if (parts.size() < 2)
        return proposed;
    QString suffix = parts.takeLast();
    QString name = proposed;
    QStringList current = file_list;
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        QStringList candidates;
        for (const QString &candidate : std::as_const(current)) {
            if (candidate.endsWith(suffix))
                candidates.append(candidate);
        }
        if (candidates.isEmpty())
            break;
        name = candidates.first();
        if (candidates.size() == 1)
            break;
        current = std::move(candidates);
        suffix = *part + QLatin1Char('\\') + suffix;
    }
    return name;
}

bool MainWindow::is_file_selected()
{
    FileList *list = listwidget->active_list();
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
    _add_file(file);
}

void MainWindow::new_file()
{
    _add_file(QString(), true);
}

MainWindow::Addition MainWindow::_add_file(const QString &url, bool blank, bool ask_name)
{
    QString name = QString(url).replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (settings->smart_replace_enabled())
        name = smart_replace_guess(name, archive->file_list());
    if (ask_name) {
        const auto chosen = m_dialogs.get_wrapped_text(
            this, QStringLiteral("Filename"),
            QStringLiteral("Save the file under the following name:"), name);
        if (!chosen || chosen->isEmpty())
            return {QMessageBox::Cancel, false};
        name = *chosen;
    }
    const Addition result = add_file_to_archive(url, name, blank, !ask_name);
    if (result.added) {
        listwidget->add_files({name});
        refresh_tabs({name});
    }
    return result;
}

MainWindow::Addition MainWindow::add_file_to_archive(const QString &url, const QString &name,
                                                     bool blank, bool skip_all)
{
    Addition result;
    const bool exists = archive->file_exists(name);
    if (exists && !skip_all) {
        result.answer = m_dialogs.question(
            this, QStringLiteral("Overwrite file?"),
            QStringLiteral("<b>%1</b> already exists, overwrite?").arg(name), YES_NO_ALL,
            QMessageBox::No);
        if (result.answer != QMessageBox::Yes && result.answer != QMessageBox::YesToAll) {
            result.answer = QMessageBox::No;
            return result;
        }
    }
    try {
        // Everything that can fail comes before the old file goes, so a
        // failure leaves the archive as it was.
        const QByteArray content = blank ? QByteArray() : read_local_file(url);
        kistlib::BaseArchive::check_new_name(name);
        if (exists)
            archive->remove_file(name);
        archive->add_file(name, content);
    } catch (const QuenbarError &error) {
        m_dialogs.warning(this, QStringLiteral("Error"), error.message());
        return result;
    }
    result.added = true;
    return result;
}

void MainWindow::add_folder()
{
    const QString folder = m_dialogs.existing_directory(this, QStringLiteral("Add directory"),
                                                        settings->last_dir());
    if (folder.isEmpty())
        return;
    settings->set_last_dir(folder);
    _add_folder(folder);
}

void MainWindow::_add_folder(const QString &url)
{
    const QString folder = QDir::cleanPath(url);
    const QDir base = QFileInfo(folder).dir();
    QStringList files;
    walk_files(folder, files);
    QStringList added;
    bool skip_all = false;
    for (const QString &file : std::as_const(files)) {
        const QString name = base.relativeFilePath(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
        const Addition result = add_file_to_archive(file, name, false, skip_all);
        if (result.answer == QMessageBox::YesToAll)
            skip_all = true;
        if (result.added)
            added.append(name);
    }
    listwidget->add_files(added);
}

void MainWindow::delete_selection()
{
    if (!is_file_selected())
        return;
    const QStringList names = listwidget->active_list()->selected_names();
    QStringList removed;
    bool yes_to_all = false;
    for (const QString &name : names) {
        if (!confirm(m_dialogs, this, QStringLiteral("Delete file?"),
                     QStringLiteral("Are you sure you want to delete <b>%1</b>?").arg(name),
                     yes_to_all))
            continue;
        archive->remove_file(name);
        removed.append(name);
    }
    if (removed.isEmpty())
        return;
    const QSet<QString> gone(removed.cbegin(), removed.cend());
    for (int i = tabs->count() - 1; i >= 0; --i) {
        GenericTab *tab = file_tab(i);
        if (tab && gone.contains(tab->name))
            remove_file_tab(i);
    }
    listwidget->remove_files(removed);
    m_dialogs.information(this, QStringLiteral("Done"),
                          QStringLiteral("File selection has been deleted"));
}

void MainWindow::rename()
{
    if (!is_file_selected())
        return;
    const QString original_name = listwidget->active_list()->current_name();
    const auto chosen = m_dialogs.get_wrapped_text(
        this, QStringLiteral("Filename"), QStringLiteral("Rename %1 as:").arg(original_name),
        original_name);
    if (!chosen || chosen->isEmpty() || *chosen == original_name)
        return;
    const QString name = *chosen;
    for (int i = tabs->count() - 1; i >= 0; --i) {
        GenericTab *tab = file_tab(i);
        if (tab && tab->name == original_name)
            remove_file_tab(i);
    }
    archive->add_file(name, archive->read_file(original_name));
    archive->remove_file(original_name);
    listwidget->remove_files({original_name});
    listwidget->add_files({name});
    m_dialogs.information(this, QStringLiteral("Done"), QStringLiteral("File renamed"));
}

void MainWindow::copy_name()
{
    if (!is_file_selected())
        return;
    QApplication::clipboard()->setText(listwidget->active_list()->current_name());
}

void MainWindow::extract()
{
    if (!is_file_selected())
        return;
    const QStringList names = listwidget->active_list()->selected_names();
    if (names.size() > 1) {
        const QString folder = m_dialogs.existing_directory(
            this, QStringLiteral("Extract filtered files to directory"), settings->last_dir());
        if (folder.isEmpty())
            return;
        settings->set_last_dir(folder);
        archive->extract(folder, names);
    } else {
        const QString &name = names.first();
        const QString file = m_dialogs.save_file(
            this, QStringLiteral("Extract file"),
            QDir(settings->last_dir()).filePath(last_component(name)), QString());
        if (file.isEmpty())
            return;
        kistlib::AtomicFile out(file);
        out.write(archive->read_file(name));
        out.commit();
        settings->set_last_dir(QFileInfo(file).absolutePath());
    }
    m_dialogs.information(this, QStringLiteral("Done"),
                          QStringLiteral("File selection has been extracted"));
}

void MainWindow::extract_all()
{
    const QString folder = m_dialogs.existing_directory(
        this, QStringLiteral("Extract all files to directory"), settings->last_dir());
    if (folder.isEmpty())
        return;
    archive->extract(folder);
    settings->set_last_dir(folder);
    m_dialogs.information(this, QStringLiteral("Done"),
                          QStringLiteral("All files have been extracted"));
}

void MainWindow::extract_filtered()
{
    const QString folder = m_dialogs.existing_directory(
        this, QStringLiteral("Extract filtered files to directory"), settings->last_dir());
    if (folder.isEmpty())
        return;
    FileList *list = listwidget->active_list();
    archive->extract(folder, list ? list->visible_names() : QStringList());
    settings->set_last_dir(folder);
    m_dialogs.information(this, QStringLiteral("Done"),
                          QStringLiteral("Filtered files have been extracted"));
}

void MainWindow::dump_list(bool filtered)
{
    const QString file =
        m_dialogs.save_file(this, QStringLiteral("Save dump"), settings->last_dir(), QString());
    if (file.isEmpty())
        return;
    QStringList names;
    if (filtered) {
        if (FileList *list = listwidget->active_list())
            names = list->visible_names();
    } else {
        names = archive->file_list();
    }
#ifdef Q_OS_WIN
    const QString line_break = QStringLiteral("\r\n");
#else
    const QString line_break = QStringLiteral("\n");
#endif
    QStringEncoder encoder(QStringEncoder::System);
    const QByteArray bytes = encoder.encode(names.join(line_break));
    if (encoder.hasError())
        throw EncodingError(QStringLiteral(
            "A file name cannot be written in the system's text encoding; nothing was written."));
    kistlib::AtomicFile out(file);
    out.write(bytes);
    out.commit();
    settings->set_last_dir(QFileInfo(file).absolutePath());
    m_dialogs.information(this, QStringLiteral("Dump Generated"),
                          QStringLiteral("File list dump has been created"));
}

void MainWindow::merge_archives()
{
    QStringList files = m_dialogs.open_files(this, QStringLiteral("Select an archive to merge"),
                                             settings->last_dir(),
                                             QStringLiteral("Big files (*.big);;All files (*)"));
    if (files.isEmpty())
        return;
    std::reverse(files.begin(), files.end());
    QStringList names;
    // The names of archives merged before a failure still reach the lists.
    auto add_present = [&] {
        QStringList present;
        for (const QString &name : std::as_const(names)) {
            if (archive->file_exists(name))
                present.append(name);
        }
        listwidget->add_files(present);
    };
    try {
        for (const QString &file : std::as_const(files))
            names += _merge_archives(file);
    } catch (...) {
        add_present();
        throw;
    }
    settings->set_last_dir(QFileInfo(files.first()).absolutePath());
    add_present();
}

QStringList MainWindow::_merge_archives(const QString &archive_path)
{
    std::unique_ptr<kistlib::BaseArchive> other;
    if (settings->large_archive())
        other = std::make_unique<kistlib::InDiskArchive>(archive_path);
    else
        other = kistlib::InMemoryArchive::open(archive_path);
    const QStringList names = other->file_list();

    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Processing archives"),
                                progress_start_text(archive_path, names.size()),
                                QMessageBox::NoButton, this);
    box->setStandardButtons(QMessageBox::NoButton);
    box->setModal(false);
    merge_box = box;
    auto close_box = qScopeGuard([&] {
        merge_box = nullptr;
        box->close();
        box->deleteLater();
    });
    box->show();
    QApplication::processEvents();
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));

    QStringList merged;
    bool yes_to_all = false;
    bool stopped = false;
    QElapsedTimer since_repaint;
    since_repaint.start();
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString &name = names.at(index);
        // The box's own setText also fits the box to the text, which costs a
        // millisecond; between repaints only its label takes the new text.
        const QString text = progress_text(archive_path, index + 1, names.size(), name);
        if (!label || since_repaint.elapsed() >= REPAINT_MS) {
            box->setText(text);
            QApplication::processEvents();
            since_repaint.restart();
        } else {
            label->setText(text);
        }
        if (archive->file_exists(name)) {
            if (!confirm(m_dialogs, this, QStringLiteral("Overwrite file?"),
                         QStringLiteral("<b>%1</b> already exists, overwrite?").arg(name),
                         yes_to_all))
                continue;
            archive->remove_file(name);
        }
        archive->add_file(name, other->read_file(name));
        merged.append(name);

        const qint64 pending = archive->archive_memory_size();
        if (pending > merge_save_threshold) {
            std::printf("reached %lld, dumping on file %lld\n", static_cast<long long>(pending),
                        static_cast<long long>(index));
            std::fflush(stdout);
            try {
                if (!path.isEmpty())
                    archive->save(path);
                else if (auto *disk = dynamic_cast<kistlib::InDiskArchive *>(archive.get()))
                    disk->save(); // a new large archive rewrites its own file
                else
                    archive->repack(); // never saved: apply the edits in memory
            } catch (const MaxSizeError &) {
                m_dialogs.warning(this, QStringLiteral("File Size Error"),
                                  QStringLiteral("File has reached maximum size, the BIG format "
                                                 "only supports up to 4.3GB per archive."));
                archive->discard_edits();
                stopped = true;
                break;
            }
        }
    }
    if (stopped) {
        // Every edit since the last save is gone: names added since then leave
        // the lists, and only names still in the archive are reported.
        QSet<QString> listed;
        for (FileList *list : listwidget->all_lists())
            for (const QString &name : list->files_list())
                listed.insert(name);
        QStringList gone;
        for (const QString &name : std::as_const(listed)) {
            if (!archive->file_exists(name))
                gone.append(name);
        }
        listwidget->remove_files(gone);
        QStringList present;
        for (const QString &name : std::as_const(merged)) {
            if (archive->file_exists(name))
                present.append(name);
        }
        merged = present;
    }
    return merged;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    bool skip_all = false;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString file = url.toLocalFile();
        if (file.isEmpty())
            continue;
        if (file.endsWith(QLatin1String(".big"))) {
            _open(file);
            break;
        }
        if (!archive)
            continue;
        if (QFileInfo(file).isFile()) {
            const Addition result = _add_file(file, false, !skip_all);
            if (result.answer == QMessageBox::YesToAll)
                skip_all = true;
        } else {
            _add_folder(file);
        }
    }
    event->acceptProposedAction();
}
