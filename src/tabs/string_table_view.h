#pragma once
// The table view of a string table: uniform rows, file order until a header
// is clicked, and texts edited in place in a multi-line editor.

class QAbstractItemModel;
class QTableView;
class QWidget;

QTableView *make_string_table_view(QWidget *parent, QAbstractItemModel *model, bool editable);
