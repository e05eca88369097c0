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
// A row is one 64-bit cell per stored field, in blocks of many rows: an
// integer (a boolean as 0 or 1) or a text handle (KvPackedText.h). Texts of
// short fields are packed, one byte a character where they can be; memo
// fields keep a shared QString so that documents are never copied. A list
// loaded in one batch keeps its texts in one arena, and rows with the same
// tag list share one text.
//
// Invariants:
// - every stored row holds one cell per stored field, of the field's kind;
//   calculated fields are never stored, they are computed from the row
//   each time they are read;
// - a folded field (foldOf) holds the case-folded text of its source only
//   when that differs from a plain lowering of ASCII or from the text
//   itself; it is worked out on first use and dropped whenever the source
//   is written, so it never disagrees with the source;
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

#include "storage/KvPackedText.h"

enum class KvFieldType { Integer, Text, Memo, Boolean };

class KvMemTable;

// One row: its entry order and its stored cells (calculated fields
// excluded), read through KvMemTable.
struct KvMemRow {
    qint64 seq = 0;  // entry order, the last sort key
    KvCell* cells = nullptr;
};

using KvCalcFn = std::function<QVariant(const KvMemTable&, const KvMemRow&)>;
using KvFilterFn = std::function<bool(const KvMemTable&, const KvMemRow&)>;

struct KvFieldDef {
    QString name;
    KvFieldType type = KvFieldType::Text;
    int size = 0;   // maximum length for input (UTF-16 code units); 0 for none
    KvCalcFn calc;  // set for a calculated field
    // Set for a field that reads as the case-folded text of the named text
    // field. It is not written; searches that ignore letter case go through
    // FoldedContains, which folds each text at most once.
    QString foldOf;
};

struct KvSortKey {
    QString field;
    bool descending = false;
};

// Rows built apart from a table, then handed to it in one step
// (KvMemTable::AppendRows): the cells in blocks and the texts in an arena of
// their own, so that building a long list allocates little and a failed
// load leaves the table as it was. Positions are stored positions of the
// table the batch was made for.
class KvRowBatch {
public:
    explicit KvRowBatch(const KvMemTable& table);
    ~KvRowBatch();
    KvRowBatch(KvRowBatch&& other) noexcept;
    KvRowBatch& operator=(KvRowBatch&& other) noexcept;
    KvRowBatch(const KvRowBatch&) = delete;
    KvRowBatch& operator=(const KvRowBatch&) = delete;

    void AddRow();  // a new last row, every cell 0 or empty
    size_t RowCount() const { return _rows; }
    void SetInt(int pos, qint64 value);
    // Keeps the text as the field keeps texts: packed, or shared for a memo.
    void SetText(int pos, const QString& text);
    void SetLatin1(int pos, const char* bytes, qsizetype n);
    // A packed text in the batch's arena that many rows may share
    // (SetShared); never released on its own.
    KvCell Intern(QStringView text) { return KvText::Pack(text, &_arena); }
    void SetShared(int pos, KvCell packed);

private:
    friend class KvMemTable;
    static constexpr size_t kBlockRows = 4096;
    KvCell* Cell(int pos);
    void Clear();

    std::vector<quint8> _kind;  // the table's kind of each stored position
    size_t _width = 0;
    std::vector<std::unique_ptr<KvCell[]>> _blocks;
    size_t _rows = 0;
    KvText::Arena _arena;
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
    // Appends finished rows as one batch, with one reset; much faster than
    // Append/Post for a whole list. The batch is left empty.
    void AppendRows(KvRowBatch&& rows);
    // The same from rows of values: each row holds the stored fields at
    // their StoredPosition, converted to the field's type as SetValue does
    // (folded fields are ignored).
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
    // Position of a stored field among a row's cells (-1 for a calculated
    // or unknown field), and the number of stored fields.
    int StoredPosition(const QString& field) const;
    int StoredCount() const { return static_cast<int>(_width); }
    const KvMemRow& RowAt(int viewRow) const { return *_view[static_cast<size_t>(viewRow)]; }
    QVariant RowValue(const KvMemRow& row, int field) const;
    QVariant RowValue(const KvMemRow& row, const QString& field) const { return RowValue(row, FieldIndex(field)); }

    // --- cells by stored position, for filters and loops over many rows:
    // no QVariant and, but for TextAt, no copy.
    qint64 IntAt(const KvMemRow& row, int pos) const { return static_cast<qint64>(row.cells[pos]); }
    bool TextEmpty(const KvMemRow& row, int pos) const { return row.cells[pos] == 0; }
    QString TextAt(const KvMemRow& row, int pos) const;
    // The same for every row that shares one stored text (rows loaded with
    // the same tag list), else different; null for the empty text.
    const void* TextKey(const KvMemRow& row, int pos) const;
    bool TextContains(const KvMemRow& row, int pos, const KvTextNeedle& needle) const {
        return needle.In(row.cells[pos]);
    }
    // Whether the folded text of a folded field (its position given) holds
    // the needle, which the caller has folded.
    bool FoldedContains(const KvMemRow& row, int foldPos, const KvTextNeedle& folded) const;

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
    // filterField names the field the filter reads, if any (kept for
    // callers; the cells of a row lie together, so nothing is fetched ahead).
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

    // Heap bytes held by the rows: blocks, texts and the view's lists (for
    // the benchmark).
    size_t MemoryBytes() const;

signals:
    void currentRowChanged(int recNo);

private:
    friend class KvRowBatch;
    // What a stored position holds.
    enum Kind : quint8 { kInt, kBool, kPacked, kShared, kFolded };

    struct Block {
        std::unique_ptr<KvMemRow[]> rows;
        std::unique_ptr<KvCell[]> cells;
        size_t count = 0;
    };

    KvMemRow* NewRow(bool atTop);
    void AddRow(bool atTop);
    KvCell MakeCell(int pos, const QVariant& value) const;
    QVariant CellValue(const KvMemRow& row, int pos) const;
    void WriteCell(KvMemRow& row, int pos, KvCell value);
    void Drop(const KvMemRow& row, int pos, KvCell old);
    QString FoldedText(const KvMemRow& row, int foldPos) const;
    KvCell FoldCell(const KvMemRow& row, int foldPos) const;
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
    void BeginEdit(KvMemRow* row, bool isNew);
    // Ends the edit: kept, the texts only the backup held are freed; undone,
    // the texts written since are freed and the backup put back.
    void EndEdit(bool undo);
    // Takes the row out of the view (with notifications) and the store;
    // returns the view position it had, or -1.
    int RemoveRow(KvMemRow* row);
    void RemoveFromStore(KvMemRow* row);
    void FreeRow(KvMemRow* row);
    void ReleaseAll();

    QString _name;
    std::vector<KvFieldDef> _fields;
    std::vector<int> _storedIndex;  // field index -> stored position, -1 when calculated
    std::vector<quint8> _kind;      // stored position -> Kind
    std::vector<int> _foldSource;   // stored position of a folded field -> position of its source
    std::vector<int> _foldOf;       // stored position of a source -> position of its folded field, or -1
    size_t _width = 0;              // cells per row
    QHash<QString, int> _byName;

    std::vector<Block> _blocks;
    std::vector<KvMemRow*> _free;    // slots of deleted rows, for new ones
    KvText::Arena _arena;            // texts of the batches appended
    std::vector<KvMemRow*> _store;   // every row, committed or in edit
    std::vector<KvMemRow*> _sorted;  // every committed row, in sort order
    std::vector<KvMemRow*> _view;    // the rows of _sorted that pass the filter
    KvMemRow* _current = nullptr;
    KvMemRow* _editRow = nullptr;
    bool _editIsNew = false;
    std::vector<KvCell> _editBackup;
    KvFilterFn _filter;
    bool _filtered = false;
    QVector<KvSortKey> _sort;
    struct SortSpec {
        int pos;  // stored position
        bool descending;
        quint8 kind;
    };
    QVector<SortSpec> _sortIdx;
    bool _active = false;
    int _disabled = 0;
    qint64 _nextSeq = 1;
    qint64 _topSeq = 0;
};
