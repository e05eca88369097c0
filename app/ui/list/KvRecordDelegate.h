// KvRecordDelegate: paints one item of the record list straight from a row
// of the headers table (icon, title, creation time, "more" button or check
// box, tag chips) and the tag list's items from the tags table. Nothing is
// made per row ahead of time: an item is read and drawn only when it is on
// screen, so a list of 100,000 records costs what the visible rows cost.
//
// The positions come from KvRecordItemLayout, which the page's click
// handling uses too, so what is drawn is what is hit.
#pragma once

#include <QSet>
#include <QStyledItemDelegate>

class KvMemTable;

class KvRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The table is the list's model; checked holds the ids of the items
    // checked in multi-select mode and is owned by the page.
    KvRecordDelegate(const KvMemTable& table, const QSet<qint64>& checked, QObject* parent = nullptr);

    void SetMultiSelect(bool on) { _multiSelect = on; }
    bool MultiSelect() const { return _multiSelect; }
    // The record open beside the list (0: none): its row is highlighted.
    void SetOpenId(qint64 id) { _openId = id; }
    qint64 OpenId() const { return _openId; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Field values of an item by field index (the table's field roles).
    static QVariant Field(const QModelIndex& index, int field);

private:
    const QSet<qint64>& _checked;
    bool _multiSelect = false;
    qint64 _openId = 0;
    int _id, _title, _tags, _createdAtStr, _imageIndex;
};

// An item of the tag list: the tag's name, and its count at the right.
class KvTagItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    KvTagItemDelegate(const KvMemTable& table, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int _name, _number;
};
