// KvListRow: one record's row of the record list, in clear, as an operation
// that wrote the record hands it to the list (a CSV import gives the rows it
// inserted, so the open list takes them without reading the file again).
// The fields are those of the list query: nothing secret travels in it.
#pragma once

#include <QString>

struct KvListRow {
    qint64 id = 0;
    QString title;
    QString url;
    QString tags;
    QString passwordTip;
    QString passwordChecksum;
    qint64 favorited = 0;
    qint64 createdAt = 0;
    qint64 visitedAt = 0;
};
