#pragma once
// The base of every file tab: the file's bytes read once from the archive, the
// unsaved marker in the tab's title, the controller bar, and editing the file
// in the system's default application (external_edit.cpp).

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace kistlib {
class BaseArchive;
}
class ArchiveSession;
class FolderWatcher;
class QLabel;
class QTemporaryDir;
class QTextEdit;
class TabHost;

class GenericTab : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool unsaved READ is_unsaved)
public:
    // Reads the file at once: a missing name throws the archive's error.
    GenericTab(TabHost *main, ArchiveSession *session, const QString &name, bool preview);
    // A tab over an archive no session holds (a file of the game view): it
    // reads from it and stores nothing.
    GenericTab(TabHost *main, std::shared_ptr<const kistlib::BaseArchive> archive, const QString &name,
               bool preview);
    ~GenericTab() override;

    TabHost *main;
    // The open archive. The tab reads from it and stores its saves through
    // it, so everyone watching the archive hears of them. Null for a tab
    // over an archive of its own.
    ArchiveSession *session;
    const QString name;
    const QString file_type;
    const QByteArray data;
    const bool preview;
    bool unsaved = false;
    bool external = false;
    // The external copy; also the media player's own temporary file.
    std::optional<QString> path;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<FolderWatcher> observer;

    bool is_unsaved() const { return unsaved; }
    // The archive the file is read from: the session's, or the tab's own.
    const kistlib::BaseArchive &archive() const;
    // Whether there is one to read from (a session may have none open).
    bool has_archive() const;
    bool disposed() const { return m_disposed; }

    virtual void generate_layout();
    virtual void generate_preview();
    virtual void become_unsaved();
    virtual void search();
    virtual QStringList gather_files() const;
    virtual void open_externally();
    // Shows the folder of the external copy in the file manager.
    void show_copy_folder();
    virtual QWidget *generate_controller();
    // Stops the watcher, deletes the temporary folder, then lets Qt delete the
    // widget. Hides QObject::deleteLater: the row calls it on the tab type.
    virtual void deleteLater();

    // Saves, and shows a failure in the "Error" box. Whether the save went through.
    bool save_or_report();

public slots:
    // Stores the tab's changes in the archive. A failure raises, and the tab
    // stays unsaved with its work.
    virtual void save();

protected:
    // Stores `bytes` as the file's content through the session, then clears
    // the unsaved marker. While a job holds the archive the session refuses
    // with SessionBusyError and the tab stays unsaved.
    void store(const QByteArray &bytes);
    // The bytes of the external copy; FileSystemError when there is none or
    // it cannot be read.
    QByteArray read_external_copy() const;
    // Clears the unsaved marker and the title's " *".
    void mark_saved();
    // Sets this tab's own title in the row, if the row holds it.
    void set_title(const QString &title);
    // Lays out one read-only text box, the content of tabs with nothing else to show.
    void show_message(const QString &text);

private:
    void dispose();
    // The archive of a tab made without a session.
    std::shared_ptr<const kistlib::BaseArchive> m_own_archive;
    // No program took the external copy: says so and offers its folder.
    void report_open_failed();
    bool m_disposed = false;
    // Where the unsaved state was registered; gone with the session.
    QPointer<ArchiveSession> m_registry;
    QTextEdit *m_message = nullptr;
    // The controller's "Size:", which follows what is stored.
    QLabel *m_size = nullptr;
};

// The extension of the name's last component from its last dot on, lower
// case; dots at the start of the component begin none. Empty without one.
QString file_extension(const QString &name);
// The part of the name after its last "\" or "/".
QString last_component(const QString &name);
