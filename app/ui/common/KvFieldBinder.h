// KvFieldBinder: one-way bindings from fields of a single-row in-memory
// table (the open notebook's configuration row) to widgets.
//
// Each binding is a field name and a setter; the binder calls every setter
// once when bound and again whenever the table's data changes or is reset,
// so a change of the row shows at once. It never writes the table. A field
// the table lacks, or a table without a row (no notebook open), gives the
// setter an empty value, which every setter treats as "nothing to show".
#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <vector>

class KvMemTable;

class KvFieldBinder : public QObject {
    Q_OBJECT
public:
    using Setter = std::function<void(const QVariant&)>;

    KvFieldBinder(KvMemTable* table, QObject* parent = nullptr);

    // Binds the field to the setter and calls it with the field's value now.
    void Bind(const QString& field, Setter setter);
    // Calls every setter with its field's current value.
    void Refresh();
    // The field's value in the table's first row; empty without a row.
    QVariant FieldValue(const QString& field) const;

private:
    struct Binding {
        QString field;
        Setter setter;
    };
    KvMemTable* _table;
    std::vector<Binding> _bindings;
};
