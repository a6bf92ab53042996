#include "tabs/string_table_view.h"

#include "tabs/string_table_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace {

// Texts are edited in place in a multi-line editor where line breaks are
// real; Enter makes a new line, focus leaving or Ctrl+Enter commits.
class TextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() != StringTableModel::TEXT)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *editor = new QPlainTextEdit(parent);
        editor->setTabChangesFocus(true);
        editor->installEventFilter(const_cast<TextDelegate *>(this));
        return editor;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *text = qobject_cast<QPlainTextEdit *>(editor))
            text->setPlainText(index.data(StringTableModel::RawTextRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (auto *text = qobject_cast<QPlainTextEdit *>(editor))
            model->setData(index, text->toPlainText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        QRect rect = option.rect;
        if (index.column() == StringTableModel::TEXT)
            rect.setHeight(std::max(rect.height() * 5, 100));
        editor->setGeometry(rect);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QPlainTextEdit *>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & Qt::ControlModifier)) {
                emit const_cast<TextDelegate *>(this)->commitData(editor);
                emit const_cast<TextDelegate *>(this)->closeEditor(editor);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

} // namespace

QTableView *make_string_table_view(QWidget *parent, QAbstractItemModel *model, bool editable)
{
    auto *view = new QTableView(parent);
    view->setModel(model);
    view->setItemDelegate(new TextDelegate(view));
    view->setWordWrap(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(editable ? QAbstractItemView::DoubleClicked
                                         | QAbstractItemView::EditKeyPressed
                                         | QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
    // Uniform rows: thousands of labels lay out at once.
    QHeaderView *rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view->fontMetrics().height() + 6);
    // The theme pads header sections for a sort arrow and more; in rows this
    // low that padding clips the row numbers' digits. Its rule placing the
    // sort arrows also puts a vertical header's labels at the top of their
    // sections, cut by the row above: rows have no arrows.
    rows->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 0px 4px; }"
                                       "QHeaderView::up-arrow, QHeaderView::down-arrow { width: 0px; height: 0px; }"));
    QHeaderView *columns = view->horizontalHeader();
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    columns->setSortIndicatorShown(true);
    columns->resizeSection(StringTableModel::LABEL, 300);
    columns->resizeSection(StringTableModel::CATEGORY, 110);
    columns->resizeSection(StringTableModel::TEXT, 620);
    columns->setStretchLastSection(true);
    return view;
}

