// A real notebook file for the CSV tests: the shared test notebook, made and
// opened through the storage module and its facade, with the real
// libkvencrypt.so, in a temporary folder. Records are written and read back
// with plain SQL and the library's column encodings, so a test states exactly
// what is stored.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/dmDb.h"
#include "test_files.h"
#include "test_notebook.h"

// One record in clear. A record password makes it locked: account,
// password and document are then enciphered with it.
struct CsvRec {
    qint64 created = 0;
    QString title, url, tip, tags, account, password, doc;
    qint64 favorited = 0;
    QString recordPassword;
    // As read back.
    QString mask;
    qint64 synced = -1, sid = -1, visited = -1;
};

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline void PrintTo(const CsvRec& r, std::ostream* os) {
    *os << "{created " << r.created << ", title \"" << r.title.toStdString() << "\", url \"" << r.url.toStdString()
        << "\", fav " << r.favorited << ", tip \"" << r.tip.toStdString() << "\", tags \"" << r.tags.toStdString()
        << "\", account \"" << r.account.toStdString() << "\", password \"" << r.password.toStdString() << "\", doc \""
        << r.doc.toStdString() << "\"}";
}

class CsvNotebook : public TestNotebook {
public:
    explicit CsvNotebook(const QString& path) {
        EXPECT_EQ(Create(path), KVR_SUCCESS);
        EXPECT_EQ(Open(path), KVR_SUCCESS);
    }

    QString Key() { return RecordKey(); }

    // Stored as if synchronised (synced 1, a service id), so that an import
    // visibly starts them over.
    void Insert(const CsvRec& r) {
        const QString key = Key();
        const QString contentKey = r.recordPassword.isEmpty() ? key : r.recordPassword;
        const QString mask = r.recordPassword.isEmpty() ? QString() : KvEncrypt::CreatePasswordMask(r.recordPassword);
        SQLite::Statement s(Sql(),
                            "INSERT INTO records (created_at,title,url,favorited,password_checksum,password_tip,"
                            "url_account,url_password,doc,tags,synced,sid) VALUES (?,?,?,?,?,?,?,?,?,?,1,7)");
        s.bind(1, static_cast<int64_t>(r.created));
        s.bind(2, Title(r.title, key));
        s.bind(3, Title(r.url, key));
        s.bind(4, static_cast<int64_t>(r.favorited));
        s.bind(5, mask.toStdString());
        s.bind(6, Title(r.tip, key));
        s.bind(7, Content(r.account, contentKey, false));
        s.bind(8, Content(r.password, contentKey, false));
        s.bind(9, Content(r.doc, contentKey, true));
        s.bind(10, Title(r.tags, key));
        s.exec();
    }

    // Every record in id order, decoded with the record key; a locked
    // record's secret fields are left as stored.
    std::vector<CsvRec> Read() {
        const QString key = Key();
        std::vector<CsvRec> out;
        SQLite::Statement q(Sql(),
                            "SELECT created_at,title,url,favorited,password_checksum,password_tip,url_account,"
                            "url_password,doc,tags,synced,sid,visited_at FROM records ORDER BY id");
        while (q.executeStep()) {
            CsvRec r;
            auto text = [&](int i) { return QString::fromUtf8(q.getColumn(i).getText()); };
            r.created = q.getColumn(0).getInt64();
            r.title = KvEncrypt::EncodeRecordTitle(text(1), key, false);
            r.url = KvEncrypt::EncodeRecordTitle(text(2), key, false);
            r.favorited = q.getColumn(3).getInt64();
            r.mask = text(4);
            r.tip = KvEncrypt::EncodeRecordTitle(text(5), key, false);
            const bool locked = !r.mask.isEmpty();
            r.account = locked ? text(6) : KvEncrypt::EncodeRecordContent(text(6), key, false, false);
            r.password = locked ? text(7) : KvEncrypt::EncodeRecordContent(text(7), key, false, false);
            r.doc = locked ? text(8) : KvEncrypt::EncodeRecordContent(text(8), key, false, true);
            r.tags = KvEncrypt::EncodeRecordTitle(text(9), key, false);
            r.synced = q.getColumn(10).getInt64();
            r.sid = q.getColumn(11).getInt64();
            r.visited = q.getColumn(12).getInt64();
            out.push_back(r);
        }
        return out;
    }

    int Count() { return Sql().execAndGet("SELECT COUNT(*) FROM records").getInt(); }
    int ConfigSynced() { return Sql().execAndGet("SELECT synced FROM config").getInt(); }

private:
    static std::string Title(const QString& text, const QString& key) {
        return text.isEmpty() ? std::string() : KvEncrypt::EncodeRecordTitle(text, key, true).toStdString();
    }
    static std::string Content(const QString& text, const QString& key, bool compressed) {
        return text.isEmpty() ? std::string()
                              : KvEncrypt::EncodeRecordContent(text, key, true, compressed).toStdString();
    }
};

inline QByteArray ReadFile(const QString& path) { return KvTestFiles::Read(path); }

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(KvTestFiles::Write(path, bytes)) << path.toStdString();
}
