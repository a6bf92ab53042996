#pragma once
// Text files in an editor: decoded with the chosen encoding, highlighted by
// file type, searchable, and stored back encoded again on every save.

#include "tabs/generic_tab.h"

#include <QString>

#include <optional>

class Editor;
class HexPanel;
class QCheckBox;
class QLabel;
class QPushButton;
class SearchBox;

class TextTab : public GenericTab {
    Q_OBJECT
public:
    // Takes the encoding chosen now: the tab decodes, saves and takes its external
    // copy back with it, whatever the setting says later.
    TextTab(TabHost *main, ArchiveSession *session, const QString &name, bool preview);
    TextTab(TabHost *main, std::shared_ptr<const kistlib::BaseArchive> archive, const QString &name, bool preview);

    // Binary data (see looks_binary) shows in a read-only hex view, with "Open as
    // text" one click away. Other data that does not decode with the tab's
    // encoding throws before any widget is made.
    void generate_layout() override;
    // The same, with the editor read-only.
    void generate_preview() override;
    // Replaces the hex view with the editor. Data that does not decode gets a
    // warning and the hex view stays.
    void open_as_text();
    // A new search when the text or an option changed, else the next match.
    void search() override;
    // Stores the editor's text, or the external copy's with its line ends
    // turned to LF. Text that does not encode throws before anything is stored.
    // An unchanged editor stores the bytes it was filled from; one that could not
    // hold its text exactly stores nothing, and the hex view stores nothing.
    void save() override;

    const QString &encoding() const { return m_encoding; }
    // False when saving could not give back the file's bytes exactly (the editor
    // cannot hold the decoded text, or it does not encode back to the same bytes):
    // the editor is then read-only and the tab never saves it.
    bool faithful() const { return m_faithful; }

    struct SearchParameters {
        std::optional<QString> text;
        bool regex = false;
        bool case_sensitive = false;
        bool whole_word = false;
        bool operator==(const SearchParameters &) const = default;
    };

    Editor *text_widget = nullptr;
    SearchParameters search_parameters;
    SearchBox *search_box = nullptr;
    QPushButton *search_button = nullptr;
    QCheckBox *regex_box = nullptr;
    QCheckBox *case_box = nullptr;
    QCheckBox *whole_box = nullptr;
    QCheckBox *highlight_box = nullptr; // only for the types that have highlighting
    HexPanel *hex_panel = nullptr;      // instead of the editor, for binary data
    QLabel *notice = nullptr;           // above an editor that is not faithful

private:
    void show_editor(const QString &text);
    // Whether encoding the decoded text gives back the file's bytes: not so where
    // several byte forms decode to one character.
    bool encodes_back(const QString &text) const;
    void show_hex();
    // Drops whatever the tab shows, so that the other view can take its place.
    void clear_content();
    // The controller's "Save" button, if the tab has one.
    void disable_save_button(const QString &why);

    const QString m_encoding;
    // What the editor's text stands for while it is unchanged: the file as read,
    // then what the last save stored.
    QByteArray m_clean_bytes;
    bool m_faithful = true;
};

// The types that offer the "Highlighting" switch.
extern const QStringList HIGHLIGHTED_TYPES;
