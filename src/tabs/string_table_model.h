#pragma once
// The rows of a string table for a table view: label, category, text and
// extra value, editable in place, and the filter over them (label or text,
// plain text, wildcard or regular expression; optionally only the labels
// that a compared table lacks).

#include "strings/string_table.h"

#include <QAbstractTableModel>
#include <QRegularExpression>
#include <QSet>
#include <QSortFilterProxyModel>

#include <functional>
#include <optional>

#include <vector>

class StringTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { LABEL, CATEGORY, TEXT, EXTRA, COLUMN_COUNT };
    // The text with its line breaks, for editors; DisplayRole shows them as "↵".
    static constexpr int RawTextRole = Qt::UserRole + 1;
    // True for a row whose label the compared table lacks.
    static constexpr int MissingRole = Qt::UserRole + 2;

    StringTableModel(strings::StringTable &table, bool editable, QObject *parent = nullptr);

    strings::StringTable &table() { return m_table; }
    const strings::StringTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Refused edits emit `refused` and change nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Row edits; each returns false (after `refused`) when the table refuses it.
    bool set_text(int row, const QString &text);
    int add_row(const QString &label, const QString &text, int at);
    int duplicate_row(int row, const QString &label);
    bool rename_row(int row, const QString &label);
    void remove_rows(QList<int> rows);

    // The labels (folded) of a compared table; rows missing there are marked.
    // Empty optional: no comparison.
    void set_compared(std::optional<QSet<QString>> labels);
    bool comparing() const { return m_compared.has_value(); }
    bool missing(int row) const;
    int missing_count() const;

signals:
    // The table changed: the tab becomes unsaved.
    void edited();
    void refused(const QString &title, const QString &message);

private:
    bool _attempt(const QString &title, const std::function<void()> &edit);

    strings::StringTable &m_table;
    bool m_editable;
    std::optional<QSet<QString>> m_compared;
};

class StringTableFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Plain text matches anywhere, ignoring case; with "*" or "?" it is a
    // wildcard over the whole label or text; `regex` reads it as a regular
    // expression. Returns false for a regular expression that does not parse
    // (the filter then lets every row through).
    bool set_pattern(const QString &pattern, bool regex);
    void set_missing_only(bool on);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex &source_parent) const override;

private:
    QString m_plain;
    std::optional<QRegularExpression> m_expression;
    bool m_missing_only = false;
};

// A wildcard ("*" any run, "?" one character) as an anchored expression.
QRegularExpression wildcard_expression(const QString &pattern);
