/*
 * Toggles a comment marker on every line touched by the editor's selections, of which there may be
 * several. toggle_comments first records each selection as a byte range in sel_regions, and
 * selected_lines, comment and restore_selections all read it, so it must be filled before they
 * run. When every selected line already starts with the marker after its whitespace, the marker is
 * removed from each line. Otherwise the marker is inserted at the lines' smallest indentation, the
 * stored ranges are shifted to follow it, and the selections are set again from them. Each change
 * is one undo step.
 */
#include "tabs/commenter.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <climits>

namespace {

using Sci = QsciScintillaBase;

} // namespace

Commenter::Commenter(QsciScintilla *sci_, const QString &comment_str_)
    : sci(sci_), comment_str(comment_str_), m_marker(comment_str_.toUtf8())
{
}

void Commenter::toggle_comments()
{
    if (sci->isReadOnly())
        return;
    sel_regions.clear();
    const long count = sci->SendScintilla(Sci::SCI_GETSELECTIONS);
    for (long i = 0; i < count; ++i) {
        const long start = sci->SendScintilla(Sci::SCI_GETSELECTIONNSTART, i);
        const long end = sci->SendScintilla(Sci::SCI_GETSELECTIONNEND, i);
        // Each selection is stored as (lower, higher), whatever its direction.
        sel_regions.emplace_back(std::min(start, end), std::max(start, end));
    }
    const std::vector<int> lines = selected_lines();
    // With no lines, all_of is true, so the uncomment branch runs over nothing.
    if (std::all_of(lines.begin(), lines.end(), [this](int line) { return is_commented(line); })) {
        uncomment(lines);
    } else {
        comment(lines);
        restore_selections();
    }
}

std::vector<int> Commenter::selected_lines() const
{
    // Each line once, in order of first appearance; a selection that ends at
    // the start of a line takes that line too.
    std::vector<int> lines;
    // seen is indexed by line number; lines outside the document are skipped.
    std::vector<bool> seen(std::size_t(std::max(0, sci->lines())), false);
    for (const auto &[start, end] : sel_regions) {
        const int first = int(sci->SendScintilla(Sci::SCI_LINEFROMPOSITION, start));
        const int last = int(sci->SendScintilla(Sci::SCI_LINEFROMPOSITION, end));
        for (int line = first; line <= last; ++line) {
            if (line < 0 || std::size_t(line) >= seen.size() || seen[std::size_t(line)])
                continue;
            seen[std::size_t(line)] = true;
            lines.push_back(line);
        }
    }
    return lines;
}

bool Commenter::is_commented(int line) const
{
    // An empty line never counts as commented.
    return sci->text(line).trimmed().startsWith(comment_str);
}

void Commenter::comment(const std::vector<int> &lines)
{
    // Takes the smallest indentation in columns so every marker lands in one column; for example,
    // lines indented 4 and 8 both get the marker at column 4.
    int indent = INT_MAX;
    for (int line : lines)
        indent = std::min(indent, sci->indentation(line));
    if (lines.empty())
        return;
    // Positions are byte offsets, so the selections shift by the marker's UTF-8 length.
    const long length = long(m_marker.size());
    sci->beginUndoAction();
    for (int line : lines) {
        // The column, not the character index: a tab is one character but
        // several columns of indentation.
        const long p = sci->SendScintilla(Sci::SCI_FINDCOLUMN, line, indent);
        // Example with a three-byte marker at 10: (12,20) becomes (15,23), (5,12) becomes (5,15),
        // and (2,8) stays; p is looked up after the earlier insertions, so it is current.
        for (auto &[start, end] : sel_regions) {
            if (start >= p) {
                start += length;
                end += length;
            } else if (end > p) {
                end += length;
            }
        }
        sci->SendScintilla(Sci::SCI_INSERTTEXT, p, m_marker.constData());
    }
    sci->endUndoAction();
}

void Commenter::uncomment(const std::vector<int> &lines)
{
    sci->beginUndoAction();
    for (int line : lines) {
        const long start = sci->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
        const long end = sci->SendScintilla(Sci::SCI_GETLINEENDPOSITION, line);
        if (start == end)
            continue;
        // Leaves one extra byte for the terminating NUL that the range fetch writes, which is
        // chopped off afterwards.
        QByteArray text(end - start + 1, '\0');
        sci->SendScintilla(Sci::SCI_GETTEXTRANGE, start, end, text.data());
        text.chop(1);
        // Removes the first occurrence anywhere on the line, not only one at its start.
        const qsizetype at = text.indexOf(m_marker);
        if (at >= 0)
            sci->SendScintilla(Sci::SCI_DELETERANGE, start + long(at), long(m_marker.size()));
    }
    sci->endUndoAction();
}

void Commenter::restore_selections()
{
    // The caret at the start, the anchor at the end, the first one the main selection.
    bool first = true;
    for (const auto &[start, end] : sel_regions) {
        sci->SendScintilla(first ? Sci::SCI_SETSELECTION : Sci::SCI_ADDSELECTION, start, end);
        first = false;
    }
}
