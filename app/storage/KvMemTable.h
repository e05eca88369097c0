// KvMemTable: the program's in-memory table, a Qt table model with named,
// typed fields, calculated fields, a current row, a filter and a sort order.
//
// Rows live in the store; the view is the subset that passes the filter, in
// sort order. Model rows, the current row number (1-based, 0 for none) and
// row positions all count in the view. Rows with equal sort values keep the
// order in which they entered the table (appended rows after, rows inserted
// at the top before every row already there), so a view is always one
// well-defined order and a row's place can be found again after an edit.
//
// Invariants:
// - every stored row holds one value per stored field, of the field's type
//   (qint64, QString or bool); calculated fields are never stored, they are
//   computed from the row each time they are read;
// - text longer than a field's size is kept whole: the size is a hint for
//   input widgets, not a limit;
// - between DisableControls and the matching EnableControls the model sits
//   inside one beginResetModel/endResetModel pair and sends nothing else;
//   outside it every change sends the fine-grained signal it needs
//   (dataChanged, rows inserted, rows removed) or a reset for a new view.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

enum class KvFieldType { Integer, Text, Memo, Boolean };

class KvMemTable;

// One row's stored values in field order (calculated fields excluded).
struct KvMemRow {
    qint64 seq = 0;  // entry order, the last sort key
    QVector<QVariant> values;
};

using KvCalcFn = std::function<QVariant(const KvMemTable&, const KvMemRow&)>;
using KvFilterFn = std::function<bool(const KvMemTable&, const KvMemRow&)>;

struct KvFieldDef {
    QString name;
    KvFieldType type = KvFieldType::Text;
    int size = 0;   // maximum length for input (UTF-16 code units); 0 for none
    KvCalcFn calc;  // set for a calculated field
    // Set for a stored text field that holds the case-folded text of the
    // named field: kept in step at every write, so searches that ignore
    // letter case compare plain text instead of folding every row each time.
    QString foldOf;
};

struct KvSortKey {
    QString field;
    bool descending = false;
};

class KvMemTable : public QAbstractTableModel {
    Q_OBJECT
public:
    // Each field is also a role, Qt::UserRole + its index, named after it,
    // so views can bind by field name.
    static constexpr int kFieldRoleBase = Qt::UserRole;

    KvMemTable(const QString& name, std::vector<KvFieldDef> fields, QObject* parent = nullptr);
    ~KvMemTable() override;

    // --- definition
    const QString& TableName() const { return _name; }
    int FieldCount() const { return static_cast<int>(_fields.size()); }
    int FieldIndex(const QString& name) const;  // -1 when unknown
    const KvFieldDef& Field(int index) const { return _fields[static_cast<size_t>(index)]; }
    int FieldSize(const QString& name) const;

    // --- state. Closing empties the table; an inactive table has no rows.
    bool Active() const { return _active; }
    void SetActive(bool on);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    // --- rows
    int RecordCount() const { return static_cast<int>(_view.size()); }  // rows in the view
    int TotalCount() const { return static_cast<int>(_store.size()); }  // rows in the store
    bool IsEmpty() const { return _view.empty(); }
    void EmptyDataSet();
    // Empties the table like EmptyDataSet but hands the rows to the caller,
    // who may free them elsewhere (freeing a large list takes a while).
    std::vector<std::unique_ptr<KvMemRow>> TakeRows();
    // Appends finished rows as one batch, with one reset; much faster than
    // Append/Post for a whole list. Each row holds the stored fields at their
    // StoredPosition, with the field's type (qint64, QString or bool); rows
    // of one batch are built alike (the first row is checked, and the batch
    // converted when it is not so).
    void AppendRows(std::vector<QVector<QVariant>>&& rows);

    // --- current row (1-based in the view, 0 when there is none)
    int RecNo() const;
    bool SetRecNo(int recNo);
    bool First() { return SetRecNo(1); }

    // --- values of the current row; reading an empty table gives an empty
    // value of the field's type.
    QVariant Value(const QString& field) const;
    qint64 AsInt(const QString& field) const { return Value(field).toLongLong(); }
    QString AsString(const QString& field) const { return Value(field).toString(); }
    bool AsBool(const QString& field) const { return Value(field).toBool(); }
    // Writes a stored field of the current row. Outside Edit/Append/Insert it
    // is committed at once; inside it the row is repositioned at Post.
    void SetValue(const QString& field, const QVariant& value);

    // --- values by view position (0-based), for loops that must not move
    // the current row
    QVariant ValueAt(int viewRow, int field) const;
    QVariant ValueAt(int viewRow, const QString& field) const { return ValueAt(viewRow, FieldIndex(field)); }
    // Position of a stored field inside KvMemRow::values (-1 for a
    // calculated or unknown field), and the number of stored fields: for
    // building rows for AppendRows.
    int StoredPosition(const QString& field) const;
    int StoredCount() const;
    const KvMemRow& RowAt(int viewRow) const { return *_view[static_cast<size_t>(viewRow)]; }
    QVariant RowValue(const KvMemRow& row, int field) const;
    QVariant RowValue(const KvMemRow& row, const QString& field) const { return RowValue(row, FieldIndex(field)); }

    // Every row (filter ignored) in the current sort order; the pointers stay
    // valid until the row is deleted or the table emptied.
    const std::vector<KvMemRow*>& AllRowsInOrder() const { return _sorted; }
    // Makes the given row current (false when it is not in the view).
    bool LocateRow(const KvMemRow* row);
    // The first row (filter ignored) whose field equals the value, or null.
    const KvMemRow* FindRow(const QString& field, const QVariant& value) const;

    // Writes stored fields of any row (shown or hidden by the filter) and
    // commits them; the current row stays where it is.
    void UpdateRow(const KvMemRow* row, const QVector<QPair<QString, QVariant>>& values);

    // --- editing of the current row
    void Edit();
    // A new empty row, shown at once after (Append) or before (Insert) every
    // other, made current and in edit; Post gives it its place in the view.
    void Append();
    void Insert();
    void Post();    // commit: the row takes its place in the view
    void Cancel();  // back to the values at Edit; a new row is dropped
    bool Editing() const { return _editRow != nullptr; }
    void DeleteCurrent();

    // --- view
    void SetFilter(KvFilterFn filter);  // takes effect when filtered is on
    const KvFilterFn& Filter() const { return _filter; }
    void SetFiltered(bool on);
    bool Filtered() const { return _filtered; }
    void SetSort(QVector<KvSortKey> keys);
    // Filter, its state and sort in one step: one new view, one reset.
    // filterField names the text field the filter reads, if any: its text is
    // fetched ahead while a large list is filtered.
    void SetView(KvFilterFn filter, bool filtered, QVector<KvSortKey> keys, const QString& filterField = QString());
    const QVector<KvSortKey>& Sort() const { return _sort; }

    // --- notifications, counted
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return _disabled > 0; }

    // --- QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Approximate heap bytes held by the rows (for the benchmark).
    size_t MemoryBytes() const;

signals:
    void currentRowChanged(int recNo);

private:
    KvMemRow* NewRow(bool atTop);
    void AddRow(bool atTop);
    QVariant Coerce(int field, const QVariant& value) const;
    QMetaType::Type TypeOf(int field) const;
    QVariant EmptyValue(int field) const;
    bool Passes(const KvMemRow& row) const;
    bool Less(const KvMemRow* a, const KvMemRow* b) const;
    int ViewIndexOf(const KvMemRow* row) const;
    int InsertPosition(const KvMemRow* row) const;
    void SortAll();
    void RebuildView();
    void SetSortKeys(QVector<KvSortKey> keys);
    void Reposition(KvMemRow* row);
    void EmitRowChanged(const KvMemRow* row);
    void SetCurrent(KvMemRow* row);
    // Takes the row out of the view (with notifications) and the store;
    // returns the view position it had, or -1.
    int RemoveRow(KvMemRow* row);
    void RemoveFromStore(KvMemRow* row);
    void UpdateFolds(KvMemRow& row, int storedPos);

    QString _name;
    std::vector<KvFieldDef> _fields;
    std::vector<std::pair<int, int>> _folds;  // stored positions: source, folded copy
    std::vector<int> _storedIndex;            // field index -> position in KvMemRow::values, -1 when calculated
    QHash<QString, int> _byName;
    std::vector<std::unique_ptr<KvMemRow>> _store;
    std::vector<KvMemRow*> _sorted;  // every committed row, in sort order
    std::vector<KvMemRow*> _view;    // the rows of _sorted that pass the filter
    KvMemRow* _current = nullptr;
    KvMemRow* _editRow = nullptr;
    bool _editIsNew = false;
    QVector<QVariant> _editBackup;
    KvFilterFn _filter;
    bool _filtered = false;
    int _filterTextPos = -1;  // stored position of the text the filter reads
    QVector<KvSortKey> _sort;
    struct SortSpec {
        int pos;  // stored position
        bool descending;
        QMetaType::Type type;
    };
    QVector<SortSpec> _sortIdx;
    bool _active = false;
    int _disabled = 0;
    qint64 _nextSeq = 1;
    qint64 _topSeq = 0;
};
