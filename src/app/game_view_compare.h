#pragma once
// Two versions of a text file side by side, changed lines marked.

#include <QStringList>
#include <QWidget>

#include <vector>

class QPlainTextEdit;

// Two texts lined up row by row, blank where a side has no line, and the
// rows that differ. Made apart from the view: for big files it takes a while.
struct ComparedText {
    QStringList left;
    QStringList right;
    std::vector<int> left_marks;
    std::vector<int> right_marks;
    int changed = 0;
};
ComparedText compare_texts(const QString &left_text, const QString &right_text);

class CompareView : public QWidget {
    Q_OBJECT
public:
    CompareView(const QString &left_title, const QString &left_text, const QString &right_title,
                const QString &right_text, bool dark, QWidget *parent = nullptr);
    CompareView(const QString &left_title, const QString &right_title, const ComparedText &rows, bool dark,
                QWidget *parent = nullptr);

    // The number of rows that differ.
    int changed_rows() const { return m_changed; }
    QPlainTextEdit *left = nullptr;
    QPlainTextEdit *right = nullptr;

private:
    int m_changed = 0;
};
