#pragma once
// Text files in an editor: decoded with the chosen encoding, highlighted by
// file type, searchable, and stored back encoded again on every save.

#include "tabs/generic_tab.h"

#include <QString>

#include <optional>

class Editor;
class QCheckBox;
class QPushButton;
class SearchBox;

class TextTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;

    // The data that does not decode with the chosen encoding throws before
    // any widget is made.
    void generate_layout() override;
    // The same, with the editor read-only.
    void generate_preview() override;
    // A new search when the text or an option changed, else the next match.
    void search() override;
    // Stores the editor's text, or the external copy's with its line ends
    // turned to LF. Text that does not encode throws before anything is stored.
    void save() override;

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

private:
    QString chosen_encoding() const;
};

// The types that offer the "Highlighting" switch.
extern const QStringList HIGHLIGHTED_TYPES;
