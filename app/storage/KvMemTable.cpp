// KvMemTable: store, view, current row and the model signals that keep a
// bound view in step. See the header for the invariants.
//
// Who frees a text: a cell owns what its handle owns (KvPackedText.h).
// While a row is edited, the cells it had at Edit are kept in a backup and
// the texts they hold stay alive until the edit ends: Post frees the ones
// the row no longer holds, Cancel frees the ones written since.
#include "storage/KvMemTable.h"

#include <string.h>

#include <algorithm>

namespace {

// Rows added one at a time come from blocks of this many slots.
constexpr size_t kSmallBlock = 16;

}  // namespace

// --- batches -------------------------------------------------------------

KvRowBatch::KvRowBatch(const KvMemTable& table) : _kind(table._kind), _width(table._width) {}

// Releases every text the batch's cells own; the arena's texts go with the arena.
KvRowBatch::~KvRowBatch() { Clear(); }

// The source is left with no blocks and zero rows, so its own Clear at destruction walks nothing
// and releases nothing that now belongs here.
KvRowBatch::KvRowBatch(KvRowBatch&& other) noexcept
    : _kind(std::move(other._kind)),
      _width(other._width),
      _blocks(std::move(other._blocks)),
      _rows(std::exchange(other._rows, 0)),
      _arena(std::move(other._arena)) {
    other._blocks.clear();
}

// Clear comes first so this batch's own texts are released before its blocks and arena are
// replaced.
KvRowBatch& KvRowBatch::operator=(KvRowBatch&& other) noexcept {
    if (this != &other) {
        Clear();
        _kind = std::move(other._kind);
        _width = other._width;
        _blocks = std::move(other._blocks);
        other._blocks.clear();
        _rows = std::exchange(other._rows, 0);
        _arena = std::move(other._arena);
    }
    return *this;
}

// Row r lives in block r / kBlockRows at slot r % kBlockRows. Integer and boolean cells hold
// numbers, not handles, so only text cells are released.
void KvRowBatch::Clear() {
    // Texts outside the arena belong to their cells.
    for (size_t r = 0; r < _rows; ++r) {
        KvCell* cells = _blocks[r / kBlockRows].get() + (r % kBlockRows) * _width;
        for (size_t p = 0; p < _width; ++p)
            if (_kind[p] != KvMemTable::kInt && _kind[p] != KvMemTable::kBool) KvText::Release(cells[p]);
    }
    _blocks.clear();
    _rows = 0;
    _arena.Clear();
}

// A new block is made on the first row and on every kBlockRows-th row after. It is zeroed so a
// cell never set reads as zero or the empty text.
void KvRowBatch::AddRow() {
    if (_rows % kBlockRows == 0) {
        _blocks.emplace_back(new KvCell[kBlockRows * _width]);
        memset(_blocks.back().get(), 0, kBlockRows * _width * sizeof(KvCell));
    }
    ++_rows;
}

// Always the row added last; the setters refuse to call it before the first AddRow.
KvCell* KvRowBatch::Cell(int pos) {
    const size_t r = _rows - 1;
    return _blocks[r / kBlockRows].get() + (r % kBlockRows) * _width + pos;
}

// A boolean position keeps 0 or 1, so a stored 5 reads and compares the same as a stored 1.
void KvRowBatch::SetInt(int pos, qint64 value) {
    if (_rows == 0 || pos < 0) return;
    *Cell(pos) = static_cast<KvCell>(_kind[static_cast<size_t>(pos)] == KvMemTable::kBool ? value != 0 : value);
}

// Only text positions take text; number and folded positions are left as they are. The old handle
// is released first, so setting a cell twice frees the first text. Memo fields are shared, the
// rest packed into the batch's arena.
void KvRowBatch::SetText(int pos, const QString& text) {
    if (_rows == 0 || pos < 0) return;
    const quint8 kind = _kind[static_cast<size_t>(pos)];
    if (kind != KvMemTable::kPacked && kind != KvMemTable::kShared) return;
    KvCell* c = Cell(pos);
    KvText::Release(*c);
    *c = kind == KvMemTable::kShared ? KvText::Share(text) : KvText::Pack(text, &_arena);
}

// A position that is not packed falls back to SetText with the bytes read as Latin-1. The packed
// path writes the handle directly over the cell.
void KvRowBatch::SetLatin1(int pos, const char* bytes, qsizetype n) {
    if (_rows == 0 || pos < 0) return;
    if (_kind[static_cast<size_t>(pos)] != KvMemTable::kPacked) {
        SetText(pos, QString::fromLatin1(bytes, n));
        return;
    }
    KvCell* c = Cell(pos);
    *c = KvText::PackLatin1(bytes, n, &_arena);
}

// The cell is written as given: no copy and no release, so many rows may hold the same handle.
void KvRowBatch::SetShared(int pos, KvCell packed) {
    if (_rows == 0 || pos < 0 || _kind[static_cast<size_t>(pos)] != KvMemTable::kPacked) return;
    *Cell(pos) = packed;
}

// --- definition ------------------------------------------------------------

KvMemTable::KvMemTable(const QString& name, std::vector<KvFieldDef> fields, QObject* parent)
    : QAbstractTableModel(parent), _name(name), _fields(std::move(fields)) {
    // _storedIndex maps each field to its cell position, or -1 for a computed field, which has no
    // cell. _width counts the stored fields.
    _storedIndex.reserve(_fields.size());
    for (size_t i = 0; i < _fields.size(); ++i) {
        const KvFieldDef& f = _fields[i];
        _byName.insert(f.name, static_cast<int>(i));
        if (f.calc) {
            _storedIndex.push_back(-1);
            continue;
        }
        _storedIndex.push_back(static_cast<int>(_width++));
        switch (f.type) {
            case KvFieldType::Integer:
                _kind.push_back(kInt);
                break;
            case KvFieldType::Boolean:
                _kind.push_back(kBool);
                break;
            case KvFieldType::Memo:
                _kind.push_back(kShared);
                break;
            default:
                _kind.push_back(kPacked);
        }
    }
    // Second pass: a field naming a fold source becomes a folded cell that caches the case-folded
    // text of that source. The source must be a text kind with no fold yet, so a second fold of
    // one source keeps its own type.
    _foldSource.assign(_width, -1);
    _foldOf.assign(_width, -1);
    for (size_t i = 0; i < _fields.size(); ++i) {
        const int pos = _storedIndex[i];
        if (_fields[i].foldOf.isEmpty() || pos < 0) continue;
        const int source = StoredPosition(_fields[i].foldOf);
        if (source < 0 || (_kind[source] != kPacked && _kind[source] != kShared) || _foldOf[source] >= 0) continue;
        _kind[pos] = kFolded;
        _foldSource[pos] = source;
        _foldOf[source] = pos;
    }
}

// ReleaseAll posts any open edit before freeing the texts.
KvMemTable::~KvMemTable() { ReleaseAll(); }

int KvMemTable::FieldIndex(const QString& name) const { return _byName.value(name, -1); }

int KvMemTable::FieldSize(const QString& name) const {
    const int i = FieldIndex(name);
    return i < 0 ? 0 : Field(i).size;
}

// -1 both for an unknown name and for a computed field.
int KvMemTable::StoredPosition(const QString& name) const {
    const int i = FieldIndex(name);
    return i < 0 ? -1 : _storedIndex[static_cast<size_t>(i)];
}

// Turning it off empties every row; turning it on only sets the flag.
void KvMemTable::SetActive(bool on) {
    if (!on) EmptyDataSet();
    _active = on;
}

// What Value returns for a known field when there is no current row.
QVariant KvMemTable::EmptyValue(int field) const {
    switch (Field(field).type) {
        case KvFieldType::Integer:
            return QVariant::fromValue<qint64>(0);
        case KvFieldType::Boolean:
            return QVariant(false);
        default:
            return QVariant(QString());
    }
}

QMetaType::Type KvMemTable::TypeOf(int field) const {
    switch (Field(field).type) {
        case KvFieldType::Integer:
            return QMetaType::LongLong;
        case KvFieldType::Boolean:
            return QMetaType::Bool;
        default:
            return QMetaType::QString;
    }
}

// --- cells -------------------------------------------------------------------

KvCell KvMemTable::MakeCell(int pos, const QVariant& value) const {
    // Texts get no arena: the cell owns its text, so WriteCell and EndEdit can release it on their
    // own.
    switch (_kind[static_cast<size_t>(pos)]) {
        case kInt:
            return static_cast<KvCell>(value.toLongLong());
        case kBool:
            return value.toBool() ? 1 : 0;
        case kShared:
            return KvText::Share(value.toString());
        default:
            return KvText::Pack(value.toString(), nullptr);
    }
}

// A folded position yields the derived folded text, worked out on first use by FoldCell.
QVariant KvMemTable::CellValue(const KvMemRow& row, int pos) const {
    const KvCell c = row.cells[pos];
    switch (_kind[static_cast<size_t>(pos)]) {
        case kInt:
            return QVariant::fromValue<qint64>(static_cast<qint64>(c));
        case kBool:
            return QVariant(c != 0);
        case kFolded:
            return QVariant(FoldedText(row, pos));
        default:
            return QVariant(KvText::ToString(c));
    }
}

QString KvMemTable::TextAt(const KvMemRow& row, int pos) const {
    if (_kind[static_cast<size_t>(pos)] == kFolded) return FoldedText(row, pos);
    return KvText::ToString(row.cells[pos]);
}

// The handle itself as a key: two cells give the same key when they hold the same handle, such as
// a shared tag list.
const void* KvMemTable::TextKey(const KvMemRow& row, int pos) const {
    return reinterpret_cast<const void*>(static_cast<quintptr>(row.cells[pos]));
}

// The folded text of a row, when it is neither the source itself nor its
// ASCII lowering; worked out on first use and kept in the folded cell.
KvCell KvMemTable::FoldCell(const KvMemRow& row, int foldPos) const {
    // A zero result means the source text stands as its own fold: when it is empty, ASCII (folded
    // on use), or unchanged by folding.
    KvCell fold = row.cells[foldPos];
    if (fold) return fold;
    const KvCell source = row.cells[_foldSource[static_cast<size_t>(foldPos)]];
    if (source == 0) return 0;
    auto* packed = KvText::IsShared(source) ? nullptr : const_cast<KvText::Packed*>(KvText::AsPacked(source));
    if (packed && (packed->ascii || packed->foldSame)) return 0;
    const QString text = KvText::ToString(source);
    const QString folded = text.toCaseFolded();
    // For example "abc" folds to itself: foldSame is set on the packed text so later calls stop at
    // the check above, and no cell is stored.
    if (folded == text) {
        if (packed) packed->foldSame = 1;
        return 0;
    }
    // A cache of the source: the row's content does not change.
    fold = KvText::Pack(folded, nullptr);
    // The cache is written through a const row; WriteCell on the source resets this cell to zero,
    // so it never outlives the text it was folded from.
    const_cast<KvMemRow&>(row).cells[foldPos] = fold;
    return fold;
}

// ASCII sources are folded again on every call ("ABC" gives "abc") and never cached. Other sources
// take the cached fold when there is one.
QString KvMemTable::FoldedText(const KvMemRow& row, int foldPos) const {
    const KvCell fold = FoldCell(row, foldPos);
    if (fold) return KvText::ToString(fold);
    const KvCell source = row.cells[_foldSource[static_cast<size_t>(foldPos)]];
    QString text = KvText::ToString(source);
    if (source && !KvText::IsShared(source) && KvText::AsPacked(source)->ascii) return text.toCaseFolded();
    return text;
}

// ASCII sources are searched in their packed bytes by the needle's ASCII-folded match, with no
// folded text made.
bool KvMemTable::FoldedContains(const KvMemRow& row, int foldPos, const KvTextNeedle& folded) const {
    if (foldPos < 0 || _kind[static_cast<size_t>(foldPos)] != kFolded) return false;
    const KvCell source = row.cells[_foldSource[static_cast<size_t>(foldPos)]];
    if (source && !KvText::IsShared(source) && KvText::AsPacked(source)->ascii)
        return folded.InAsciiFolded(*KvText::AsPacked(source));
    const KvCell fold = FoldCell(row, foldPos);
    return folded.In(fold ? fold : source);
}

// Numbers and zero cells have nothing to release. During an edit, the handle the row had at Edit
// is kept so Cancel can restore it; EndEdit releases it when the edit is posted.
void KvMemTable::Drop(const KvMemRow& row, int pos, KvCell old) {
    if (old == 0 || _kind[static_cast<size_t>(pos)] == kInt || _kind[static_cast<size_t>(pos)] == kBool) return;
    // The text the row had at Edit stays for Cancel.
    if (&row == _editRow && _editBackup[static_cast<size_t>(pos)] == old) return;
    KvText::Release(old);
}

// Writing the same handle does nothing, so the text it holds is not released. Writing a fold
// source clears its folded cell, which drops the stale cache.
void KvMemTable::WriteCell(KvMemRow& row, int pos, KvCell value) {
    const KvCell old = row.cells[pos];
    if (old == value) return;
    row.cells[pos] = value;
    Drop(row, pos, old);
    const int fold = _foldOf[static_cast<size_t>(pos)];
    if (fold >= 0) WriteCell(row, fold, 0);
}

// Slots are pushed in reverse so pop_back hands out a block's rows in order. Appended rows take
// rising seq values from 1, inserted ones falling values from -1, so in a tie the latest Insert
// comes first and every inserted row before every appended one.
KvMemRow* KvMemTable::NewRow(bool atTop) {
    if (_free.empty()) {
        Block block;
        block.rows.reset(new KvMemRow[kSmallBlock]);
        block.cells.reset(new KvCell[kSmallBlock * _width]);
        block.count = kSmallBlock;
        for (size_t i = kSmallBlock; i-- > 0;) {
            block.rows[i].cells = block.cells.get() + i * _width;
            _free.push_back(&block.rows[i]);
        }
        _blocks.push_back(std::move(block));
    }
    KvMemRow* row = _free.back();
    _free.pop_back();
    std::fill(row->cells, row->cells + _width, KvCell(0));
    row->seq = atTop ? --_topSeq : _nextSeq++;
    _store.push_back(row);
    _active = true;
    return row;
}

// Drop keeps the text an open edit has backed up. The row's slot returns to the free list; its
// block stays until ReleaseAll.
void KvMemTable::FreeRow(KvMemRow* row) {
    for (size_t p = 0; p < _width; ++p) Drop(*row, static_cast<int>(p), row->cells[p]);
    std::fill(row->cells, row->cells + _width, KvCell(0));
    _free.push_back(row);
}

// An open edit is posted, not undone. Cell texts are released before the arena is cleared, which
// frees the arena-packed texts.
void KvMemTable::ReleaseAll() {
    if (_editRow) EndEdit(false);
    for (KvMemRow* row : _store)
        for (size_t p = 0; p < _width; ++p)
            if (_kind[p] != kInt && _kind[p] != kBool) KvText::Release(row->cells[p]);
    _store.clear();
    _free.clear();
    _blocks.clear();
    _arena.Clear();
}

// Computed fields are worked out from the row on every call; an out-of-range field gives an
// invalid value.
QVariant KvMemTable::RowValue(const KvMemRow& row, int field) const {
    if (field < 0 || field >= FieldCount()) return {};
    const KvFieldDef& def = Field(field);
    if (def.calc) return def.calc(*this, row);
    return CellValue(row, _storedIndex[static_cast<size_t>(field)]);
}

QVariant KvMemTable::ValueAt(int viewRow, int field) const {
    if (viewRow < 0 || viewRow >= RecordCount()) return {};
    return RowValue(*_view[static_cast<size_t>(viewRow)], field);
}

QVariant KvMemTable::Value(const QString& name) const {
    const int field = FieldIndex(name);
    if (field < 0) return {};
    if (!_current) return EmptyValue(field);
    return RowValue(*_current, field);
}

// Computed and folded fields and a missing current row are ignored. Outside an edit the write is
// wrapped in Edit and Post, so the row moves to its place at once. Inside one it only signals the
// change and moves at Post.
void KvMemTable::SetValue(const QString& name, const QVariant& value) {
    const int field = FieldIndex(name);
    if (field < 0 || Field(field).calc) return;
    const int pos = _storedIndex[static_cast<size_t>(field)];
    if (_kind[static_cast<size_t>(pos)] == kFolded || !_current) return;
    const bool implicitEdit = !_editRow;
    if (implicitEdit) Edit();
    WriteCell(*_current, pos, MakeCell(pos, value));
    if (implicitEdit)
        Post();
    else
        EmitRowChanged(_current);
}

// --- view --------------------------------------------------------------

bool KvMemTable::Passes(const KvMemRow& row) const { return !_filtered || !_filter || _filter(*this, row); }

// Keys are compared in order and the first that differs decides; descending flips it. Ties fall to
// seq, so the order is total and equal keys keep their entry order.
bool KvMemTable::Less(const KvMemRow* a, const KvMemRow* b) const {
    for (const SortSpec& k : _sortIdx) {
        const KvCell x = a->cells[k.pos];
        const KvCell y = b->cells[k.pos];
        int c = 0;
        if (k.kind == kInt) {
            const qint64 u = static_cast<qint64>(x), v = static_cast<qint64>(y);
            c = u < v ? -1 : (u > v ? 1 : 0);
        } else if (k.kind == kBool) {
            c = static_cast<int>(x) - static_cast<int>(y);
        } else if (k.kind == kFolded) {
            c = QString::compare(FoldedText(*a, k.pos), FoldedText(*b, k.pos));
        } else {
            c = KvText::Compare(x, y);
        }
        if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return a->seq < b->seq;
}

// A linear search of the view; -1 for null or for a row not shown.
int KvMemTable::ViewIndexOf(const KvMemRow* row) const {
    if (!row) return -1;
    const auto it = std::find(_view.begin(), _view.end(), row);
    return it == _view.end() ? -1 : static_cast<int>(it - _view.begin());
}

// A binary search: the view must be sorted by Less.
int KvMemTable::InsertPosition(const KvMemRow* row) const {
    const auto it = std::lower_bound(_view.begin(), _view.end(), row,
                                     [this](const KvMemRow* a, const KvMemRow* b) { return Less(a, b); });
    return static_cast<int>(it - _view.begin());
}

// _sorted holds every stored row, filtered or not. An already sorted list costs one pass with no
// sort.
void KvMemTable::SortAll() {
    _sorted.assign(_store.begin(), _store.end());
    // Lists usually arrive in the order of their sort.
    bool inOrder = true;
    for (size_t i = 1; inOrder && i < _sorted.size(); ++i) inOrder = !Less(_sorted[i], _sorted[i - 1]);
    if (inOrder) return;
    if (_sortIdx.size() == 1 && _sortIdx.front().kind == kInt) {
        // One integer key: sort compact (key, entry order) pairs instead of
        // reaching into every row for each comparison.
        struct Key {
            qint64 key;
            qint64 seq;
            KvMemRow* row;
        };
        const SortSpec k = _sortIdx.front();
        std::vector<Key> keys;
        keys.reserve(_sorted.size());
        // seq is carried along so ties break exactly as Less breaks them.
        for (KvMemRow* row : _sorted) keys.push_back({static_cast<qint64>(row->cells[k.pos]), row->seq, row});
        std::sort(keys.begin(), keys.end(), [&k](const Key& a, const Key& b) {
            if (a.key != b.key) return k.descending ? a.key > b.key : a.key < b.key;
            return a.seq < b.seq;
        });
        for (size_t i = 0; i < keys.size(); ++i) _sorted[i] = keys[i].row;
        return;
    }
    std::sort(_sorted.begin(), _sorted.end(), [this](const KvMemRow* a, const KvMemRow* b) { return Less(a, b); });
}

void KvMemTable::RebuildView() {
    // While controls are disabled no reset is signalled here: the one that AppendRows opens covers
    // this rebuild.
    const bool notify = !ControlsDisabled();
    if (notify) beginResetModel();
    _view.clear();
    if (!_filtered || !_filter) {
        _view = _sorted;
    } else {
        _view.reserve(_sorted.size());
        for (KvMemRow* row : _sorted)
            if (_filter(*this, *row)) _view.push_back(row);
    }
    if (notify) endResetModel();
    // The current row stays when it is still shown or being edited; otherwise the first shown row,
    // or none.
    if (!_current || (_current != _editRow && ViewIndexOf(_current) < 0))
        SetCurrent(_view.empty() ? nullptr : _view.front());
}

// The view is rebuilt only while filtering is on.
void KvMemTable::SetFilter(KvFilterFn filter) {
    _filter = std::move(filter);
    if (_filtered) RebuildView();
}

void KvMemTable::SetFiltered(bool on) {
    if (_filtered == on) return;
    _filtered = on;
    RebuildView();
}

// Keys naming unknown or computed fields are dropped. Nothing is resorted here: SetSort and
// SetView do that.
void KvMemTable::SetSortKeys(QVector<KvSortKey> keys) {
    _sort = std::move(keys);
    _sortIdx.clear();
    for (const auto& key : _sort) {
        const int pos = StoredPosition(key.field);
        if (pos >= 0) _sortIdx.push_back({pos, key.descending, _kind[static_cast<size_t>(pos)]});
    }
}

void KvMemTable::SetSort(QVector<KvSortKey> keys) {
    SetSortKeys(std::move(keys));
    SortAll();
    RebuildView();
}

// The rows are resorted only when a field or a direction differs from the current keys; the view
// is rebuilt either way. The last argument is unused.
void KvMemTable::SetView(KvFilterFn filter, bool filtered, QVector<KvSortKey> keys, const QString&) {
    _filter = std::move(filter);
    _filtered = filtered;
    bool same = keys.size() == _sort.size();
    for (qsizetype i = 0; same && i < keys.size(); ++i)
        same = keys[i].field == _sort[i].field && keys[i].descending == _sort[i].descending;
    if (!same) {
        SetSortKeys(std::move(keys));
        SortAll();
    }
    RebuildView();
}

// Only a row in the view can become current.
bool KvMemTable::LocateRow(const KvMemRow* row) {
    if (ViewIndexOf(row) < 0) return false;
    SetCurrent(const_cast<KvMemRow*>(row));
    return true;
}

// Writes into any row, current or not. Another row's open edit is posted first. The row being
// edited keeps its place until its own Post moves it; any other row moves at once.
void KvMemTable::UpdateRow(const KvMemRow* constRow, const QVector<QPair<QString, QVariant>>& values) {
    if (!constRow) return;
    auto* row = const_cast<KvMemRow*>(constRow);
    if (_editRow && _editRow != row) Post();
    for (const auto& [name, value] : values) {
        const int field = FieldIndex(name);
        if (field < 0 || Field(field).calc) continue;
        const int pos = _storedIndex[static_cast<size_t>(field)];
        if (_kind[static_cast<size_t>(pos)] != kFolded) WriteCell(*row, pos, MakeCell(pos, value));
    }
    if (_editRow != row) Reposition(row);
}

// Searches all stored rows, shown or not, and returns the first match in store order.
// FindRow("id", 42) compares each row's cell with 42 directly. Text fields compare packed texts
// with no string made. Anything else, such as a computed field, compares each row's value.
const KvMemRow* KvMemTable::FindRow(const QString& field, const QVariant& value) const {
    const int f = FieldIndex(field);
    if (f < 0) return nullptr;
    const int pos = _storedIndex[static_cast<size_t>(f)];
    const quint8 kind = pos >= 0 ? _kind[static_cast<size_t>(pos)] : static_cast<quint8>(kFolded);
    // A string value such as "42" never counts as a number, even on an integer field.
    const bool number = value.typeId() != QMetaType::QString && value.canConvert<qint64>();
    if ((kind == kInt || kind == kBool) && number) {
        // Compared as the stored value, with no value made per row.
        const KvCell wanted = MakeCell(pos, value);
        for (const KvMemRow* row : _store)
            if (row->cells[pos] == wanted) return row;
        return nullptr;
    }
    if ((kind == kPacked || kind == kShared) && value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        for (const KvMemRow* row : _store)
            if (KvText::Equals(row->cells[pos], text)) return row;
        return nullptr;
    }
    for (const KvMemRow* row : _store)
        if (RowValue(*row, f) == value) return row;
    return nullptr;
}

// Moves one row to its place after an edit, with the least signal that
// describes the move.
void KvMemTable::Reposition(KvMemRow* row) {
    const bool notify = !ControlsDisabled();
    {
        // The row leaves _sorted and goes back at its binary-searched place; the rest of _sorted
        // stays in order.
        const auto it = std::find(_sorted.begin(), _sorted.end(), row);
        if (it != _sorted.end()) _sorted.erase(it);
        const auto at = std::lower_bound(_sorted.begin(), _sorted.end(), row,
                                         [this](const KvMemRow* a, const KvMemRow* b) { return Less(a, b); });
        _sorted.insert(at, row);
    }
    const int p = ViewIndexOf(row);
    const bool belongs = Passes(*row);
    // A row still in order between its view neighbours only signals its new values.
    if (p >= 0 && belongs) {
        const bool afterPrev = p == 0 || Less(_view[static_cast<size_t>(p - 1)], row);
        const bool beforeNext = p + 1 >= RecordCount() || Less(row, _view[static_cast<size_t>(p + 1)]);
        if (afterPrev && beforeNext) {
            EmitRowChanged(row);
            return;
        }
    }
    if (p >= 0) {
        if (notify) beginRemoveRows(QModelIndex(), p, p);
        _view.erase(_view.begin() + p);
        if (notify) endRemoveRows();
    }
    if (belongs) {
        // The position is found after the erase, in the view without the row.
        const int q = InsertPosition(row);
        if (notify) beginInsertRows(QModelIndex(), q, q);
        _view.insert(_view.begin() + q, row);
        if (notify) endInsertRows();
    }
    // A current row that no longer passes the filter gives way to the row now at its old index,
    // clamped to the last. With p = 5 and five rows left, index 4 becomes current.
    if (row == _current && !belongs) {
        const int n = RecordCount();
        SetCurrent(n == 0 ? nullptr : _view[static_cast<size_t>(std::min(std::max(p, 0), n - 1))]);
    } else if (row == _current) {
        emit currentRowChanged(RecNo());
    }
}

void KvMemTable::EmitRowChanged(const KvMemRow* row) {
    if (ControlsDisabled()) return;
    const int p = ViewIndexOf(row);
    // Rows not in the view signal nothing.
    if (p >= 0) emit dataChanged(index(p, 0), index(p, columnCount() - 1));
}

// --- current row -------------------------------------------------------

void KvMemTable::SetCurrent(KvMemRow* row) {
    // Another row's open edit is posted before the move. The signal goes out even when the row is
    // already current.
    if (_editRow && _editRow != row) Post();
    _current = row;
    emit currentRowChanged(RecNo());
}

// 1-based; 0 when there is no current row or it is not shown.
int KvMemTable::RecNo() const { return ViewIndexOf(_current) + 1; }

bool KvMemTable::SetRecNo(int recNo) {
    if (recNo < 1 || recNo > RecordCount()) return false;
    SetCurrent(_view[static_cast<size_t>(recNo - 1)]);
    return true;
}

// --- editing -----------------------------------------------------------

void KvMemTable::BeginEdit(KvMemRow* row, bool isNew) {
    _editRow = row;
    _editIsNew = isNew;
    // The backup copies the handles, not the texts they hold.
    _editBackup.assign(row->cells, row->cells + _width);
}

void KvMemTable::EndEdit(bool undo) {
    KvMemRow* row = _editRow;
    if (!row) return;
    for (size_t p = 0; p < _width; ++p) {
        // For each text cell changed during the edit one handle is released: on undo the new one,
        // on post the old one. An unchanged cell keeps its only handle.
        if (_kind[p] == kInt || _kind[p] == kBool || row->cells[p] == _editBackup[p]) continue;
        KvText::Release(undo ? row->cells[p] : _editBackup[p]);
    }
    if (undo) std::copy(_editBackup.begin(), _editBackup.end(), row->cells);
    _editRow = nullptr;
    _editIsNew = false;
    _editBackup.clear();
}

void KvMemTable::Edit() {
    // Does nothing while an edit is open or with no current row.
    if (_editRow || !_current) return;
    BeginEdit(_current, false);
}

void KvMemTable::Append() { AddRow(false); }

void KvMemTable::Insert() { AddRow(true); }

// A new row is shown at once, last or first; Post moves it to its place.
void KvMemTable::AddRow(bool atTop) {
    if (_editRow) Post();
    KvMemRow* row = NewRow(atTop);
    // The new row sits at the edge of the sorted list and of the view, even where its keys or the
    // filter say otherwise, until Post moves it.
    _sorted.insert(atTop ? _sorted.begin() : _sorted.end(), row);
    const int p = atTop ? 0 : RecordCount();
    const bool notify = !ControlsDisabled();
    if (notify) beginInsertRows(QModelIndex(), p, p);
    _view.insert(_view.begin() + p, row);
    if (notify) endInsertRows();
    // Set directly: any earlier edit was posted above, and BeginEdit must follow.
    _current = row;
    BeginEdit(row, true);
    emit currentRowChanged(RecNo());
}

void KvMemTable::Post() {
    KvMemRow* row = _editRow;
    if (!row) return;
    EndEdit(false);
    Reposition(row);
}

void KvMemTable::Cancel() {
    KvMemRow* row = _editRow;
    if (!row) return;
    // A new row that is cancelled is removed entirely, and the first shown row, or none, becomes
    // current.
    if (_editIsNew) {
        EndEdit(true);
        RemoveRow(row);
        if (_current == row) SetCurrent(_view.empty() ? nullptr : _view.front());
        return;
    }
    EndEdit(true);
    // A row already stored gets its cells back, and Reposition signals them.
    Reposition(row);
}

// Returns the row's former view index, or -1 when it was not shown.
int KvMemTable::RemoveRow(KvMemRow* row) {
    const int p = ViewIndexOf(row);
    if (p >= 0) {
        const bool notify = !ControlsDisabled();
        if (notify) beginRemoveRows(QModelIndex(), p, p);
        _view.erase(_view.begin() + p);
        if (notify) endRemoveRows();
    }
    RemoveFromStore(row);
    return p;
}

void KvMemTable::RemoveFromStore(KvMemRow* row) {
    const auto s = std::find(_sorted.begin(), _sorted.end(), row);
    if (s != _sorted.end()) _sorted.erase(s);
    const auto it = std::find(_store.begin(), _store.end(), row);
    // A row not in the store is not freed, so a second removal frees nothing.
    if (it == _store.end()) return;
    _store.erase(it);
    FreeRow(row);
}

void KvMemTable::DeleteCurrent() {
    KvMemRow* row = _current;
    if (!row) return;
    // A new row not yet posted is just cancelled. An open edit is posted, so each text is released
    // once, by FreeRow.
    if (_editRow == row && _editIsNew) {
        Cancel();
        return;
    }
    if (_editRow == row) EndEdit(false);
    const int p = RemoveRow(row);
    _current = nullptr;
    const int n = RecordCount();
    // The successor is the row now at the deleted index, clamped to the last: deleting index 2 of
    // 3 rows makes index 1 current.
    SetCurrent(n == 0 ? nullptr : _view[static_cast<size_t>(std::min(std::max(p, 0), n - 1))]);
}

// --- whole table -------------------------------------------------------

void KvMemTable::EmptyDataSet() {
    const bool notify = !ControlsDisabled();
    if (notify) beginResetModel();
    _current = nullptr;
    _view.clear();
    _sorted.clear();
    ReleaseAll();
    // The entry counters restart, so later rows number from 1 again.
    _nextSeq = 1;
    _topSeq = 0;
    if (notify) endResetModel();
    emit currentRowChanged(0);
}

void KvMemTable::AppendRows(KvRowBatch&& batch) {
    // A batch is made for one table: its rows have this table's cells.
    Q_ASSERT(batch._rows == 0 || batch._kind == _kind);
    // The batch's cell blocks are taken over, not copied. For rows = 2·kBlockRows + 3 the third
    // block gets count 3. seq continues from _nextSeq, so ties keep batch order.
    if (_editRow) Post();
    DisableControls();  // one reset covers the new rows and the new view
    _store.reserve(_store.size() + batch._rows);
    for (size_t b = 0; b < batch._blocks.size(); ++b) {
        Block block;
        block.count = std::min(KvRowBatch::kBlockRows, batch._rows - b * KvRowBatch::kBlockRows);
        block.cells = std::move(batch._blocks[b]);
        block.rows.reset(new KvMemRow[block.count]);
        for (size_t i = 0; i < block.count; ++i) {
            KvMemRow& row = block.rows[i];
            row.seq = _nextSeq++;
            row.cells = block.cells.get() + i * _width;
            _store.push_back(&row);
        }
        _blocks.push_back(std::move(block));
    }
    // The arena holding the packed texts moves here, so those cells stay valid. The batch is left
    // empty, so its destructor frees nothing now owned by the table.
    _arena.Adopt(std::move(batch._arena));
    batch._blocks.clear();
    batch._rows = 0;
    _active = true;
    SortAll();
    RebuildView();
    EnableControls();
}

void KvMemTable::AppendRows(std::vector<QVector<QVariant>>&& rows) {
    KvRowBatch batch(*this);
    for (const QVector<QVariant>& values : rows) {
        batch.AddRow();
        // Values go by stored position, not field index. Extra values are ignored, missing ones
        // stay zero, and folded positions are skipped.
        const qsizetype n = std::min(values.size(), static_cast<qsizetype>(_width));
        for (qsizetype p = 0; p < n; ++p) {
            const quint8 kind = _kind[static_cast<size_t>(p)];
            if (kind == kInt || kind == kBool)
                batch.SetInt(static_cast<int>(p), kind == kBool ? values[p].toBool() : values[p].toLongLong());
            else if (kind != kFolded)
                batch.SetText(static_cast<int>(p), values[p].toString());
        }
    }
    rows.clear();
    AppendRows(std::move(batch));
}

void KvMemTable::DisableControls() {
    // Calls nest: the first opens one model reset, the matching last EnableControls closes it.
    if (_disabled++ == 0) beginResetModel();
}

void KvMemTable::EnableControls() {
    // An EnableControls with no matching DisableControls is ignored.
    if (_disabled == 0) return;
    if (--_disabled == 0) {
        endResetModel();
        emit currentRowChanged(RecNo());
    }
}

// --- model -------------------------------------------------------------

int KvMemTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RecordCount(); }

int KvMemTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FieldCount(); }

QVariant KvMemTable::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= RecordCount() || idx.column() >= FieldCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return ValueAt(idx.row(), idx.column());
    const int field = role - kFieldRoleBase;
    // Roles from kFieldRoleBase on give field i of the row whatever the column; roleNames names
    // them after the fields.
    if (field >= 0 && field < FieldCount()) return ValueAt(idx.row(), field);
    return {};
}

QVariant KvMemTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section >= 0 && section < FieldCount() ? Field(section).name : QVariant();
    // Vertical headers show the 1-based row number.
    return section + 1;
}

QHash<int, QByteArray> KvMemTable::roleNames() const {
    QHash<int, QByteArray> roles = QAbstractTableModel::roleNames();
    for (int i = 0; i < FieldCount(); ++i) roles.insert(kFieldRoleBase + i, Field(i).name.toUtf8());
    return roles;
}

size_t KvMemTable::MemoryBytes() const {
    // Pointer vectors count by capacity, and each block adds a flat 32 bytes; the arena and the
    // texts the cells own are added on.
    size_t bytes = (_store.capacity() + _sorted.capacity() + _view.capacity() + _free.capacity()) * sizeof(void*);
    for (const Block& block : _blocks) bytes += block.count * (sizeof(KvMemRow) + _width * sizeof(KvCell)) + 32;
    bytes += _arena.Bytes();
    for (const KvMemRow* row : _store)
        for (size_t p = 0; p < _width; ++p)
            if (_kind[p] != kInt && _kind[p] != kBool) bytes += KvText::OwnedBytes(row->cells[p]);
    return bytes;
}
