// The benchmarks' notebook: records as a user would have them (documents of
// about 2 KB with commas, quotes and line breaks, one record in ten locked,
// links with an account and a password that need quoting in CSV, tags on
// half, one history copy each), made once in bench-data/ beside the programs
// and reused by later runs and by every benchmark program, so that the
// storage and CSV figures are taken on the same 100,000 records.
//
// The rows are written with plain SQL under the notebook's own record key:
// going through the record store would make building the file the slowest
// part of a first run.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/dmDb.h"
#include "test_notebook.h"

namespace KvBench {

constexpr int kBig = 100000;
constexpr int kSmall = 1000;

// bench-data/ next to the folder of the running program.
inline QString DataDir() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QString dir = QFileInfo(QString::fromLocal8Bit(exe, n > 0 ? n : 0)).absolutePath() + "/../bench-data";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

inline QString NotebookPath(int records) { return DataDir() + QStringLiteral("/notebook-%1.kvdbx").arg(records); }

// A file and its rollback journal.
inline void RemoveFile(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

// Text of about n characters from a fixed vocabulary with numbers, commas,
// quotes and line breaks mixed in, so that it compresses and escapes about
// as real notes do.
inline QString Words(std::mt19937& rng, int n) {
    static const char* vocab[] = {"account", "meeting", "server",  "password", "garden", "invoice", "travel",
                                  "kitchen", "project", "weekend", "library",  "review", "budget",  "coffee",
                                  "ticket",  "printer", "doctor",  "holiday",  "music",  "contract"};
    QString s;
    s.reserve(n + 16);
    std::uniform_int_distribution<int> word(0, 19), num(0, 999999);
    while (s.size() < n) {
        s += QString::fromLatin1(vocab[word(rng)]);
        const int r = num(rng);
        if (r % 7 == 0)
            s += QStringLiteral(" %1\r\n").arg(r);
        else if (r % 11 == 0)
            s += QStringLiteral(", \"quoted\" ");
        else
            s += QLatin1Char(' ');
    }
    return s;
}

// Makes the notebook of the given size unless a complete one is there;
// returns its path.
inline QString EnsureNotebook(int records) {
    const QString path = NotebookPath(records);
    if (QFileInfo::exists(path)) {
        int found = -1;
        try {
            SQLite::Database check(path.toStdString(), SQLite::OPEN_READONLY);
            found = check.execAndGet("SELECT COUNT(*) FROM records").getInt();
        } catch (const std::exception&) {
        }
        if (found == records) return path;
        RemoveFile(path);
    }
    std::fprintf(stderr, "building %s (%d records), once...\n", qPrintable(path), records);
    TestNotebook made;
    if (made.CreateAndOpen(path) != KVR_SUCCESS) std::abort();
    const QString key = made.RecordKey();
    made.Db().CloseDb();

    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction t(db);
    SQLite::Statement ins(
        db,
        "INSERT INTO records (created_at,visited_at,synced,favorited,tags,title,url,"
        "password_checksum,password_tip,url_account,url_password,doc) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    SQLite::Statement copy(db,
                           "INSERT INTO record_backups (rid,created_at,title,url,password_tip,url_account,"
                           "url_password,doc,password_checksum) SELECT id,created_at,title,url,password_tip,"
                           "url_account,url_password,doc,password_checksum FROM records WHERE id=?");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pct(0, 99), tagPick(0, 39);
    const QString lockMask = KvEncrypt::CreatePasswordMask(QStringLiteral("record-pw"));
    const std::string tip = KvEncrypt::EncodeRecordTitle(QStringLiteral("the usual"), key, true).toStdString();
    auto title = [&](const QString& s) { return KvEncrypt::EncodeRecordTitle(s, key, true).toStdString(); };
    const qint64 start = 1500000000;
    for (int i = 0; i < records; ++i) {
        const bool locked = pct(rng) < 10;
        const bool link = pct(rng) < 40;
        const QString contentKey = locked ? QStringLiteral("record-pw") : key;
        auto content = [&](const QString& s, bool compressed) {
            return KvEncrypt::EncodeRecordContent(s, contentKey, true, compressed).toStdString();
        };
        const QString doc = Words(rng, 60) + QStringLiteral("\r\n") + Words(rng, 2000);
        QStringList tags;
        if (i % 2 == 0)
            for (int k = 0, n = 1 + pct(rng) % 3; k < n; ++k) tags << QStringLiteral("tag%1").arg(tagPick(rng));
        ins.reset();
        // Visits scattered over the creation span; the product is taken in 64
        // bits, as i * 7919 passes the int range above 271,000 records.
        const int64_t n = i, span = static_cast<int64_t>(records) * 60;
        ins.bind(1, static_cast<int64_t>(start + n * 60));
        ins.bind(2, static_cast<int64_t>(start + (n * 7919) % span));
        ins.bind(3, 1);
        ins.bind(4, pct(rng) < 5 ? 1 : 0);
        ins.bind(5, tags.isEmpty() ? std::string() : title(tags.join(u',')));
        ins.bind(6, title(KvEncrypt::GetTitleFromDoc(doc)));
        ins.bind(7, link ? title(QStringLiteral("https://site%1.example/login").arg(i)) : std::string());
        ins.bind(8, locked ? lockMask.toStdString() : std::string());
        ins.bind(9, locked ? tip : std::string());
        ins.bind(10, link ? content(QStringLiteral("user%1@example.com").arg(i), false) : std::string());
        ins.bind(11, link ? content(QStringLiteral("pw\"%1\\").arg(i), false) : std::string());
        ins.bind(12, content(doc, true));
        ins.exec();
        copy.reset();
        copy.bind(1, static_cast<int64_t>(db.getLastInsertRowid()));
        copy.exec();
    }
    db.exec("UPDATE config SET synced=0");
    t.commit();
    return path;
}

}  // namespace KvBench
