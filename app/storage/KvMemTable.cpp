// KvMemTable: store, view, current row and the model signals that keep a
// bound view in step. See the header for the invariants.
#include "storage/KvMemTable.h"

#include <algorithm>

KvMemTable::KvMemTable(const QString& name, std::vector<KvFieldDef> fields, QObject* parent)
    : QAbstractTableModel(parent), _name(name), _fields(std::move(fields)) {
    int stored = 0;
    _storedIndex.reserve(_fields.size());
    for (size_t i = 0; i < _fields.size(); ++i) {
        _byName.insert(_fields[i].name, static_cast<int>(i));
        _storedIndex.push_back(_fields[i].calc ? -1 : stored++);
    }
    for (size_t i = 0; i < _fields.size(); ++i)
        if (!_fields[i].foldOf.isEmpty() && StoredPosition(_fields[i].foldOf) >= 0 && _storedIndex[i] >= 0)
            _folds.emplace_back(StoredPosition(_fields[i].foldOf), _storedIndex[i]);
}

KvMemTable::~KvMemTable() = default;

int KvMemTable::FieldIndex(const QString& name) const { return _byName.value(name, -1); }

int KvMemTable::FieldSize(const QString& name) const {
    const int i = FieldIndex(name);
    return i < 0 ? 0 : Field(i).size;
}

int KvMemTable::StoredPosition(const QString& name) const {
    const int i = FieldIndex(name);
    return i < 0 ? -1 : _storedIndex[static_cast<size_t>(i)];
}

int KvMemTable::StoredCount() const {
    return static_cast<int>(std::count_if(_storedIndex.begin(), _storedIndex.end(), [](int p) { return p >= 0; }));
}

void KvMemTable::SetActive(bool on) {
    if (!on) EmptyDataSet();
    _active = on;
}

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

QVariant KvMemTable::Coerce(int field, const QVariant& value) const {
    switch (Field(field).type) {
        case KvFieldType::Integer:
            return QVariant::fromValue<qint64>(value.toLongLong());
        case KvFieldType::Boolean:
            return QVariant(value.toBool());
        default:
            return QVariant(value.toString());
    }
}

KvMemRow* KvMemTable::NewRow(bool atTop) {
    auto row = std::make_unique<KvMemRow>();
    row->seq = atTop ? --_topSeq : _nextSeq++;
    row->values.reserve(static_cast<int>(_fields.size()));
    for (size_t i = 0; i < _fields.size(); ++i)
        if (_storedIndex[i] >= 0) row->values.push_back(EmptyValue(static_cast<int>(i)));
    _store.push_back(std::move(row));
    _active = true;
    return _store.back().get();
}

QVariant KvMemTable::RowValue(const KvMemRow& row, int field) const {
    if (field < 0 || field >= FieldCount()) return {};
    const KvFieldDef& def = Field(field);
    if (def.calc) return def.calc(*this, row);
    return row.values[_storedIndex[static_cast<size_t>(field)]];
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

void KvMemTable::SetValue(const QString& name, const QVariant& value) {
    const int field = FieldIndex(name);
    if (field < 0 || Field(field).calc) return;
    if (!_current) return;
    const bool implicitEdit = !_editRow;
    if (implicitEdit) Edit();
    _current->values[_storedIndex[static_cast<size_t>(field)]] = Coerce(field, value);
    UpdateFolds(*_current, _storedIndex[static_cast<size_t>(field)]);
    if (implicitEdit)
        Post();
    else
        EmitRowChanged(_current);
}

// --- view --------------------------------------------------------------

bool KvMemTable::Passes(const KvMemRow& row) const { return !_filtered || !_filter || _filter(*this, row); }

namespace {

// Sorting touches each value many times. Stored values always have their
// field's type (Coerce, AppendRows), so they are read in place without a
// type check or conversion per comparison.
inline qint64 I64(const QVariant& v) { return *static_cast<const qint64*>(v.constData()); }
inline const QString& Str(const QVariant& v) { return *static_cast<const QString*>(v.constData()); }

}  // namespace

bool KvMemTable::Less(const KvMemRow* a, const KvMemRow* b) const {
    for (const SortSpec& k : _sortIdx) {
        const QVariant& x = a->values[k.pos];
        const QVariant& y = b->values[k.pos];
        int c = 0;
        if (k.type == QMetaType::QString) {
            c = QString::compare(Str(x), Str(y));
        } else if (k.type == QMetaType::Bool) {
            c = static_cast<int>(*static_cast<const bool*>(x.constData())) -
                static_cast<int>(*static_cast<const bool*>(y.constData()));
        } else {
            const qint64 u = I64(x), v = I64(y);
            c = u < v ? -1 : (u > v ? 1 : 0);
        }
        if (c != 0) return k.descending ? c > 0 : c < 0;
    }
    return a->seq < b->seq;
}

int KvMemTable::ViewIndexOf(const KvMemRow* row) const {
    if (!row) return -1;
    const auto it = std::find(_view.begin(), _view.end(), row);
    return it == _view.end() ? -1 : static_cast<int>(it - _view.begin());
}

int KvMemTable::InsertPosition(const KvMemRow* row) const {
    const auto it = std::lower_bound(_view.begin(), _view.end(), row,
                                     [this](const KvMemRow* a, const KvMemRow* b) { return Less(a, b); });
    return static_cast<int>(it - _view.begin());
}

void KvMemTable::SortAll() {
    _sorted.clear();
    _sorted.reserve(_store.size());
    for (const auto& row : _store) _sorted.push_back(row.get());
    const auto less = [this](const KvMemRow* a, const KvMemRow* b) { return Less(a, b); };
    // Lists usually arrive in the order of their sort.
    bool inOrder = true;
    for (size_t i = 1; inOrder && i < _sorted.size(); ++i) {
        if (i + 16 < _sorted.size()) __builtin_prefetch(_sorted[i + 16]);
        if (i + 8 < _sorted.size()) __builtin_prefetch(_sorted[i + 8]->values.constData());
        inOrder = !Less(_sorted[i], _sorted[i - 1]);
    }
    if (inOrder) return;
    if (_sortIdx.size() == 1 && _sortIdx.front().type == QMetaType::LongLong) {
        // One integer key: sort compact (key, entry order) pairs instead of
        // chasing every row's values for each comparison.
        struct Key {
            qint64 key;
            qint64 seq;
            KvMemRow* row;
        };
        const SortSpec k = _sortIdx.front();
        std::vector<Key> keys;
        keys.reserve(_sorted.size());
        const size_t n = _sorted.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 16 < n) __builtin_prefetch(_sorted[i + 16]);
            if (i + 8 < n) __builtin_prefetch(_sorted[i + 8]->values.constData());
            KvMemRow* row = _sorted[i];
            keys.push_back({I64(row->values[k.pos]), row->seq, row});
        }
        std::sort(keys.begin(), keys.end(), [&k](const Key& a, const Key& b) {
            if (a.key != b.key) return k.descending ? a.key > b.key : a.key < b.key;
            return a.seq < b.seq;
        });
        for (size_t i = 0; i < keys.size(); ++i) _sorted[i] = keys[i].row;
        return;
    }
    std::sort(_sorted.begin(), _sorted.end(), less);
}

void KvMemTable::RebuildView() {
    const bool notify = !ControlsDisabled();
    if (notify) beginResetModel();
    _view.clear();
    if (!_filtered || !_filter) {
        _view = _sorted;
    } else {
        _view.reserve(_sorted.size());
        // Rows and their values are scattered in memory; fetching a few rows
        // ahead keeps a filter over a large list from waiting on each one.
        const size_t n = _sorted.size();
        for (size_t i = 0; i < n; ++i) {
            if (i + 16 < n) __builtin_prefetch(_sorted[i + 16]);
            if (i + 8 < n) __builtin_prefetch(_sorted[i + 8]->values.constData());
            if (i + 4 < n && _filterTextPos >= 0)
                __builtin_prefetch(
                    static_cast<const QString*>(_sorted[i + 4]->values[_filterTextPos].constData())->constData());
            if (_filter(*this, *_sorted[i])) _view.push_back(_sorted[i]);
        }
    }
    if (notify) endResetModel();
    if (!_current || (_current != _editRow && ViewIndexOf(_current) < 0))
        SetCurrent(_view.empty() ? nullptr : _view.front());
}

void KvMemTable::SetFilter(KvFilterFn filter) {
    _filter = std::move(filter);
    _filterTextPos = -1;
    if (_filtered) RebuildView();
}

void KvMemTable::SetFiltered(bool on) {
    if (_filtered == on) return;
    _filtered = on;
    RebuildView();
}

void KvMemTable::SetSortKeys(QVector<KvSortKey> keys) {
    _sort = std::move(keys);
    _sortIdx.clear();
    for (const auto& key : _sort) {
        const int field = FieldIndex(key.field);
        if (field >= 0 && _storedIndex[static_cast<size_t>(field)] >= 0)
            _sortIdx.push_back({_storedIndex[static_cast<size_t>(field)], key.descending, TypeOf(field)});
    }
}

void KvMemTable::SetSort(QVector<KvSortKey> keys) {
    SetSortKeys(std::move(keys));
    SortAll();
    RebuildView();
}

void KvMemTable::SetView(KvFilterFn filter, bool filtered, QVector<KvSortKey> keys, const QString& filterField) {
    _filter = std::move(filter);
    const int f = FieldIndex(filterField);
    _filterTextPos = f >= 0 && TypeOf(f) == QMetaType::QString ? StoredPosition(filterField) : -1;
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

bool KvMemTable::LocateRow(const KvMemRow* row) {
    if (ViewIndexOf(row) < 0) return false;
    SetCurrent(const_cast<KvMemRow*>(row));
    return true;
}

void KvMemTable::UpdateRow(const KvMemRow* constRow, const QVector<QPair<QString, QVariant>>& values) {
    if (!constRow) return;
    auto* row = const_cast<KvMemRow*>(constRow);
    if (_editRow && _editRow != row) Post();
    for (const auto& [name, value] : values) {
        const int field = FieldIndex(name);
        if (field < 0 || Field(field).calc) continue;
        row->values[_storedIndex[static_cast<size_t>(field)]] = Coerce(field, value);
        UpdateFolds(*row, _storedIndex[static_cast<size_t>(field)]);
    }
    if (_editRow != row) Reposition(row);
}

const KvMemRow* KvMemTable::FindRow(const QString& field, const QVariant& value) const {
    const int f = FieldIndex(field);
    if (f < 0) return nullptr;
    for (const auto& row : _store)
        if (RowValue(*row, f) == value) return row.get();
    return nullptr;
}

// Moves one row to its place after an edit, with the least signal that
// describes the move.
void KvMemTable::Reposition(KvMemRow* row) {
    const bool notify = !ControlsDisabled();
    {
        const auto it = std::find(_sorted.begin(), _sorted.end(), row);
        if (it != _sorted.end()) _sorted.erase(it);
        const auto at = std::lower_bound(_sorted.begin(), _sorted.end(), row,
                                         [this](const KvMemRow* a, const KvMemRow* b) { return Less(a, b); });
        _sorted.insert(at, row);
    }
    const int p = ViewIndexOf(row);
    const bool belongs = Passes(*row);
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
        const int q = InsertPosition(row);
        if (notify) beginInsertRows(QModelIndex(), q, q);
        _view.insert(_view.begin() + q, row);
        if (notify) endInsertRows();
    }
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
    if (p >= 0) emit dataChanged(index(p, 0), index(p, columnCount() - 1));
}

// --- current row -------------------------------------------------------

void KvMemTable::SetCurrent(KvMemRow* row) {
    if (_editRow && _editRow != row) Post();
    _current = row;
    emit currentRowChanged(RecNo());
}

int KvMemTable::RecNo() const { return ViewIndexOf(_current) + 1; }

bool KvMemTable::SetRecNo(int recNo) {
    if (recNo < 1 || recNo > RecordCount()) return false;
    SetCurrent(_view[static_cast<size_t>(recNo - 1)]);
    return true;
}

// --- editing -----------------------------------------------------------

void KvMemTable::Edit() {
    if (_editRow || !_current) return;
    _editRow = _current;
    _editIsNew = false;
    _editBackup = _current->values;
}

void KvMemTable::Append() { AddRow(false); }

void KvMemTable::Insert() { AddRow(true); }

// A new row is shown at once, last or first; Post moves it to its place.
void KvMemTable::AddRow(bool atTop) {
    if (_editRow) Post();
    KvMemRow* row = NewRow(atTop);
    _sorted.insert(atTop ? _sorted.begin() : _sorted.end(), row);
    const int p = atTop ? 0 : RecordCount();
    const bool notify = !ControlsDisabled();
    if (notify) beginInsertRows(QModelIndex(), p, p);
    _view.insert(_view.begin() + p, row);
    if (notify) endInsertRows();
    _current = row;
    _editRow = row;
    _editIsNew = true;
    emit currentRowChanged(RecNo());
}

void KvMemTable::Post() {
    KvMemRow* row = _editRow;
    if (!row) return;
    _editRow = nullptr;
    _editIsNew = false;
    _editBackup.clear();
    Reposition(row);
}

void KvMemTable::Cancel() {
    KvMemRow* row = _editRow;
    if (!row) return;
    _editRow = nullptr;
    if (_editIsNew) {
        _editIsNew = false;
        RemoveRow(row);
        if (_current == row) SetCurrent(_view.empty() ? nullptr : _view.front());
        return;
    }
    row->values = _editBackup;
    _editBackup.clear();
    Reposition(row);
}

void KvMemTable::UpdateFolds(KvMemRow& row, int storedPos) {
    for (const auto& [source, folded] : _folds)
        if (source == storedPos) row.values[folded] = row.values[source].toString().toCaseFolded();
}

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
    const auto it = std::find_if(_store.begin(), _store.end(), [row](const auto& r) { return r.get() == row; });
    if (it != _store.end()) _store.erase(it);
}

void KvMemTable::DeleteCurrent() {
    KvMemRow* row = _current;
    if (!row) return;
    if (_editRow == row && _editIsNew) {
        Cancel();
        return;
    }
    _editRow = nullptr;
    const int p = RemoveRow(row);
    _current = nullptr;
    const int n = RecordCount();
    SetCurrent(n == 0 ? nullptr : _view[static_cast<size_t>(std::min(std::max(p, 0), n - 1))]);
}

// --- whole table -------------------------------------------------------

void KvMemTable::EmptyDataSet() { TakeRows(); }

std::vector<std::unique_ptr<KvMemRow>> KvMemTable::TakeRows() {
    std::vector<std::unique_ptr<KvMemRow>> rows;
    const bool notify = !ControlsDisabled();
    if (notify) beginResetModel();
    _editRow = nullptr;
    _editIsNew = false;
    _current = nullptr;
    _view.clear();
    _sorted.clear();
    rows.swap(_store);
    _nextSeq = 1;
    _topSeq = 0;
    if (notify) endResetModel();
    emit currentRowChanged(0);
    return rows;
}

void KvMemTable::AppendRows(std::vector<QVector<QVariant>>&& rows) {
    if (_editRow) Post();
    DisableControls();  // one reset covers the new rows and the new view
    _store.reserve(_store.size() + rows.size());
    // Sorting reads values in place, so each must have its field's type.
    // Batches are built alike: the first row is checked, and when it is not
    // in order every row is converted and its folded copies are filled.
    std::vector<int> fieldOfPos(static_cast<size_t>(StoredCount()));
    for (size_t f = 0; f < _fields.size(); ++f)
        if (_storedIndex[f] >= 0) fieldOfPos[static_cast<size_t>(_storedIndex[f])] = static_cast<int>(f);
    const auto wellTyped = [&](const QVector<QVariant>& values) {
        if (values.size() != static_cast<qsizetype>(fieldOfPos.size())) return false;
        for (size_t p = 0; p < fieldOfPos.size(); ++p)
            if (values[static_cast<qsizetype>(p)].typeId() != TypeOf(fieldOfPos[p])) return false;
        return true;
    };
    const bool coerce = !rows.empty() && !wellTyped(rows.front());
    for (auto& values : rows) {
        if (coerce) {
            values.resize(static_cast<qsizetype>(fieldOfPos.size()));
            for (size_t p = 0; p < fieldOfPos.size(); ++p) {
                QVariant& v = values[static_cast<qsizetype>(p)];
                if (v.typeId() != TypeOf(fieldOfPos[p])) v = Coerce(fieldOfPos[p], v);
            }
            for (const auto& [source, folded] : _folds)
                if (values[folded].toString().isEmpty()) values[folded] = values[source].toString().toCaseFolded();
        }
        Q_ASSERT(wellTyped(values));
        auto row = std::make_unique<KvMemRow>();
        row->seq = _nextSeq++;
        row->values = std::move(values);
        _store.push_back(std::move(row));
    }
    _active = true;
    SortAll();
    RebuildView();
    EnableControls();
}

void KvMemTable::DisableControls() {
    if (_disabled++ == 0) beginResetModel();
}

void KvMemTable::EnableControls() {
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
    if (field >= 0 && field < FieldCount()) return ValueAt(idx.row(), field);
    return {};
}

QVariant KvMemTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section >= 0 && section < FieldCount() ? Field(section).name : QVariant();
    return section + 1;
}

QHash<int, QByteArray> KvMemTable::roleNames() const {
    QHash<int, QByteArray> roles = QAbstractTableModel::roleNames();
    for (int i = 0; i < FieldCount(); ++i) roles.insert(kFieldRoleBase + i, Field(i).name.toUtf8());
    return roles;
}

size_t KvMemTable::MemoryBytes() const {
    size_t bytes = (_store.capacity() + _sorted.capacity() + _view.capacity()) * sizeof(void*);
    for (const auto& row : _store) {
        bytes += sizeof(KvMemRow) + static_cast<size_t>(row->values.capacity()) * sizeof(QVariant);
        for (const QVariant& v : row->values)
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString();
                if (!s.isEmpty()) bytes += static_cast<size_t>(s.capacity()) * 2 + 16;
            }
    }
    return bytes;
}
