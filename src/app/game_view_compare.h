#pragma once
// Two versions of a text file side by side, changed lines marked.

#include <QWidget>

class QPlainTextEdit;

class CompareView : public QWidget {
    Q_OBJECT
public:
    CompareView(const QString &left_title, const QString &left_text, const QString &right_title,
                const QString &right_text, bool dark, QWidget *parent = nullptr);

    // The number of rows that differ.
    int changed_rows() const { return m_changed; }
    QPlainTextEdit *left = nullptr;
    QPlainTextEdit *right = nullptr;

private:
    int m_changed = 0;
};
