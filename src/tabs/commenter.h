#pragma once
// Comment toggling over every selection of a QScintilla editor: all the lines
// touched are commented at their common indentation, or uncommented when every
// one of them already is.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class QsciScintilla;

class Commenter {
public:
    Commenter(QsciScintilla *sci, const QString &comment_str);

    // Comments or uncomments the lines of all selections as one undo step.
    // A read-only editor is left alone.
    void toggle_comments();

    QsciScintilla *sci;
    const QString comment_str;
    // The selections of the last toggle as (start, end) byte positions,
    // kept in step with the markers inserted while commenting.
    std::vector<std::pair<long, long>> sel_regions;

private:
    std::vector<int> selected_lines() const;
    bool is_commented(int line) const;
    void comment(const std::vector<int> &lines);
    void uncomment(const std::vector<int> &lines);
    void restore_selections();

    const QByteArray m_marker; // comment_str in the editor's UTF-8
};
