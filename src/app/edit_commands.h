#pragma once
// The commands that change the open archive or copy things out of it:
// adding, replacing, deleting, renaming, extracting, dumping the list,
// merging other archives and searching the files' contents. Each asks the
// session to make the change; the lists and tabs follow its news.

#include "command_context.h"

#include <QMessageBox>

#include <memory>
#include <optional>

class FileTabRow;
class QTemporaryDir;
class QUrl;

// The names a command works on, as the user chose them in a list.
class NameSelection {
public:
    virtual ~NameSelection() = default;
    // Whether there is a list with a selection.
    virtual bool has_selection() const = 0;
    // Selected names, in list order.
    virtual QStringList selected_names() const = 0;
    // The current item's name, or an empty text.
    virtual QString current_name() const = 0;
    // The names the list shows, in list order.
    virtual QStringList visible_names() const = 0;
};

class EditCommands : public CommandSet {
    Q_OBJECT
public:
    EditCommands(CommandContext &context, FileTabRow &tabs, NameSelection &selection,
                 QObject *parent = nullptr);
    ~EditCommands() override;

    // An addition reports the overwrite question's answer (NoButton when
    // none was asked, Cancel when the name was cancelled) and whether the
    // file went in.
    struct Addition {
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        bool added = false;
    };

    // Says so when no name is selected.
    bool is_file_selected();
    void add_file();
    void add_folder();
    void new_file();
    Addition add_local_file(const QString &url, bool blank = false, bool ask_name = true);
    void add_local_folder(const QString &url);
    Addition add_file_to_archive(const QString &url, const QString &name, bool blank = false,
                                 bool skip_all = false);
    void delete_selection();
    void rename();
    void copy_name();
    void extract();
    void extract_all();
    void extract_filtered();
    void dump_list(bool filtered);
    // Writes the named files (all when none are given) under `folder` as a
    // job with a progress box; none after a message.
    std::optional<ExtractReport> extract_job(const QString &folder,
                                             const std::optional<QStringList> &names);
    // Writes the named files into a folder of their own for a drag out of
    // the window, the archive's folders kept; the top-level files and
    // folders written, none when nothing was.
    QList<QUrl> write_for_drag(const QStringList &names);
    void merge_archives();
    // Merges one archive as a job; none after a message.
    std::optional<MergeResult> merge_archive(const QString &archive_path);
    // Asks for a text and finds it in the contents of every file (a job).
    void search_archive(bool regex);

private:
    // The overwrite question, the local file's bytes and the name check of an
    // addition; none when the file is not to be added (after a message, or
    // with the name and reason appended to `refused` when given).
    std::optional<QByteArray> prepare_addition(const QString &url, const QString &name, bool blank,
                                               bool skip_all, Addition &result,
                                               QStringList *refused = nullptr);
    // Asks for a folder, extracts into it and says how it went.
    void extract_to_folder(const QString &title, const std::optional<QStringList> &names,
                           const QString &done);
    // "Done" with `done`, or the names that were passed over.
    void report_extraction(const ExtractReport &report, const QString &done);

    FileTabRow &m_tabs;
    NameSelection &m_selection;
    // Where the files of drags out of the window are written; gone with the window.
    std::unique_ptr<QTemporaryDir> m_drag_folder;
    int m_drag_count = 0;
};
