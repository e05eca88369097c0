// KvHeaderLoader: turns the rows of the list query into decoded rows of the
// list table (FDMemTableHeaders).
//
// Decoding titles, addresses, tags and hints is most of the cost of opening
// a large notebook, so each row is decoded as it is stepped, straight from
// the statement's UTF-8 columns: the record key is converted once per load,
// empty columns never reach the library, and a tag list seen before is not
// decoded again. Everything runs on the caller's thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>
#include <vector>

struct sqlite3_stmt;
class KvMemTable;

class KvHeaderLoader {
public:
    // The statement's columns: id, title, url, tags, password_checksum,
    // password_tip, favorited, created_at, visited_at.
    KvHeaderLoader(const QString& recordKey, const KvMemTable& headers);
    ~KvHeaderLoader();
    KvHeaderLoader(const KvHeaderLoader&) = delete;
    KvHeaderLoader& operator=(const KvHeaderLoader&) = delete;

    // Decodes the statement's current row.
    void Add(sqlite3_stmt* row);
    // The decoded rows in the order added.
    std::vector<QVector<QVariant>> Finish();

private:
    // Column k of the texts (title, url, tags, password_checksum,
    // password_tip) from its n > 0 bytes of code.
    QString Text(int k, const char* code, int n);

    QByteArray _key;  // the record key as UTF-8, wiped by the destructor
    int _fields = 0;
    int _pos[10] = {};
    QHash<QByteArray, QString> _tags;  // tag lists repeat across records
    std::vector<QVector<QVariant>> _rows;
};
