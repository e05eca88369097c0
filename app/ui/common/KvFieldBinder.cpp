#include "ui/common/KvFieldBinder.h"

#include "storage/KvMemTable.h"

KvFieldBinder::KvFieldBinder(KvMemTable* table, QObject* parent) : QObject(parent), _table(table) {
    if (!_table) return;
    // Any change of the row, whatever its extent, refreshes every binding:
    // the configuration row has a few dozen fields and changes rarely.
    connect(_table, &QAbstractItemModel::dataChanged, this, &KvFieldBinder::Refresh);
    connect(_table, &QAbstractItemModel::modelReset, this, &KvFieldBinder::Refresh);
    connect(_table, &QAbstractItemModel::rowsInserted, this, &KvFieldBinder::Refresh);
    connect(_table, &QAbstractItemModel::rowsRemoved, this, &KvFieldBinder::Refresh);
}

void KvFieldBinder::Bind(const QString& field, Setter setter) {
    _bindings.push_back({field, std::move(setter)});
    _bindings.back().setter(FieldValue(field));
}

void KvFieldBinder::Refresh() {
    for (const Binding& b : _bindings) b.setter(FieldValue(b.field));
}

QVariant KvFieldBinder::FieldValue(const QString& field) const {
    if (!_table || !_table->Active() || _table->RecordCount() < 1 || _table->FieldIndex(field) < 0) return QVariant();
    return _table->ValueAt(0, field);
}
