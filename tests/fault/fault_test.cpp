// Storage under a failing disk. Each operation a user can start on a
// notebook runs again and again on a fresh copy of a small real notebook
// (real SQLite file, real libkvencrypt.so), with the 1st, 2nd, 3rd, ... write,
// sync or lock under it failing, once or from then on, until the
// operation no longer reaches the failing call. After each run the notebook
// is closed and reopened as a user would, and must:
// - pass SQLite's integrity check and open with its master password;
// - hold exactly what it held before the operation, or exactly what the same
//   operation leaves on a sound disk, compared field by field, decoded;
// - agree with what the operation said: a reported failure changed nothing,
//   a reported success holds the whole change, and a failed write or sync
//   that the operation needed is never reported as success;
// - be shown as it is: the open notebook's list and keys are what the file
//   holds, and an operation that failed succeeds when tried again on the
//   same open notebook once the disk is sound.
// A failed lock may still end in success, with the whole change: SQLite's
// busy handler retries it, or it was taken only to read the list again once
// the change was in.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KvFaultVfs.h"
#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvDataMigration.h"
#include "storage/KvWorkers.h"
#include "storage/dmDb.h"
#include "test_notebook.h"

namespace {

using KvFaultVfs::Kind;

constexpr qint64 kStart = 1700000000;
// More calls than any of these small operations makes; a loop that gets
// here means the count never stops growing.
constexpr int kMostCalls = 400;

const QString kMaster1 = QStringLiteral("master one");
const QString kMaster2 = QStringLiteral("master two");
const QString kLock1 = QStringLiteral("record one");
const QString kLock2 = QStringLiteral("record two");

// The template notebook's records, by id.
constexpr qint64 kMail = 1;     // three history copies, two tags
constexpr qint64 kBank = 2;     // locked with kLock1
constexpr qint64 kOldNote = 3;  // favourite, known to the service

// One open notebook (the shared test notebook, opened with a master
// password) and the folder where its operations put their files.
class Book : public TestNotebook {
public:
    Book(const QString& path, const QString& folder, const QString& master) : folder(folder) {
        opened = Open(path, master);
    }

    QString Position(qint64 id) { return QString::number(Locate(id)); }

    TdmDb& dm = Module();
    KvActionResult opened = KVR_UNKNOWN_ERROR;
    QString folder;
};

// An operation: what sets it up (run on a sound disk) and what runs under
// the fault. The master passwords are those the notebook has before and
// after it. A store call bypasses the module's list, which then has nothing
// to keep in step.
struct Operation {
    const char* name;
    QString masterBefore, masterAfter;
    std::function<void(Book&)> prepare;
    std::function<KvActionResult(Book&)> act;
    bool storeCall = false;
};

void OpenRecord(Book& b, qint64 id, const QString& password) {
    ASSERT_GT(b.Locate(id), 0);
    ASSERT_EQ(b.Db().FetchRecord(password), KVR_SUCCESS);
}

void SetMaster(Book& b, const QString& password) {
    ASSERT_EQ(b.Db().ChangeMasterPassword(QString(), password), KVR_SUCCESS);
}

const QByteArray kCsv =
    "kivero,version:22, 2 items\r\n"
    "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n"
    "\"1600000000\",\"Router\",\"http://192.168.0.1\",\"1\",\"\",\"\",\"admin\",\"secret\",\"Router\nadmin page\","
    "\"home,net\"\r\n"
    "\"1600000100\",\"Recipe\",\"\",\"0\",\"\",\"\",\"\",\"\",\"Recipe\nflour, water\",\"\"\r\n";

// A file of 300 records, some with an account, a password or tags.
const QByteArray& ManyRecordsCsv() {
    static const QByteArray text = [] {
        QByteArray t =
            "kivero,version:22, 300 items\r\n"
            "created time,title,url,favorited,mask,tip,login,password,content,tags\r\n";
        for (int i = 0; i < 300; ++i) {
            const QByteArray n = QByteArray::number(i);
            t += "\"" + QByteArray::number(1600000000 + i) + "\",\"Note " + n + "\",\"" +
                 (i % 3 ? "https://site" + n + ".example" : QByteArray()) + "\",\"" + QByteArray::number(i % 2) +
                 "\",\"\",\"\",\"" + (i % 4 ? "user" + n : QByteArray()) + "\",\"" + (i % 5 ? "pw" + n : QByteArray()) +
                 "\",\"Note " + n + "\nline two of " + n + "\",\"" + (i % 7 ? QByteArray("a,b") : QByteArray()) +
                 "\"\r\n";
        }
        return t;
    }();
    return text;
}

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"SaveNewRecord", QString(), QString(),
         [](Book& b) {
             b.Db().NewRecord();
             b.Record().SetValue(QStringLiteral("doc"), QStringLiteral("Shop\nlist"));
             b.Record().SetValue(QStringLiteral("url"), QStringLiteral("https://shop.example"));
             b.Record().SetValue(QStringLiteral("url_account"), QStringLiteral("buyer"));
             b.Record().SetValue(QStringLiteral("url_password"), QStringLiteral("cart"));
         },
         [](Book& b) { return b.Db().SaveRecord(); }},
        {"SaveExistingRecord", QString(), QString(),
         [](Book& b) {
             OpenRecord(b, kMail, QString());
             b.Record().SetValue(QStringLiteral("doc"), QStringLiteral("Mail\nv4"));
             b.Record().SetValue(QStringLiteral("url_password"), QStringLiteral("pw4"));
         },
         [](Book& b) { return b.Db().SaveRecord(); }},
        {"SaveLockedRecord", QString(), QString(),
         [](Book& b) {
             OpenRecord(b, kBank, kLock1);
             b.Record().SetValue(QStringLiteral("doc"), QStringLiteral("Bank\nnew pin"));
         },
         [](Book& b) { return b.Db().SaveRecord(); }},
        {"AddTag", QString(), QString(), [](Book& b) { ASSERT_GT(b.Locate(kMail), 0); },
         [](Book& b) {
             KvActionResult r = KVR_UNKNOWN_ERROR;
             KvDbInner::Records(b.Db()).AddTag(QStringLiteral("urgent"), r);
             return r;
         }},
        {"RemoveTag", QString(), QString(), [](Book& b) { ASSERT_GT(b.Locate(kMail), 0); },
         [](Book& b) {
             KvActionResult r = KVR_UNKNOWN_ERROR;
             KvDbInner::Records(b.Db()).RemoveTag(QStringLiteral("work"), r);
             return r;
         }},
        {"MarkFavourite", QString(), QString(), nullptr,
         [](Book& b) { return b.Db().DoBatch({b.Position(kMail)}, kvBatchFavorite); }},
        {"ToggleFavourite", QString(), QString(), nullptr,
         [](Book& b) { return b.Store()->HeaderResetFavorite(kOldNote); }, true},
        {"SetRecordPassword", QString(), QString(), [](Book& b) { ASSERT_GT(b.Locate(kMail), 0); },
         [](Book& b) { return KvDbInner::Records(b.Db()).UpdateRecordPassword(QString(), kLock2, QStringLiteral("new hint")); }},
        {"ChangeRecordPassword", QString(), QString(), [](Book& b) { ASSERT_GT(b.Locate(kBank), 0); },
         [](Book& b) { return KvDbInner::Records(b.Db()).UpdateRecordPassword(kLock1, kLock2, QStringLiteral("new hint")); }},
        {"RemoveRecordPassword", QString(), QString(), [](Book& b) { ASSERT_GT(b.Locate(kBank), 0); },
         [](Book& b) { return KvDbInner::Records(b.Db()).UpdateRecordPassword(kLock1, QString(), QString()); }},
        {"SetMasterPassword", QString(), kMaster2, nullptr,
         [](Book& b) { return b.Db().ChangeMasterPassword(QString(), kMaster2); }},
        {"ChangeMasterPassword", kMaster1, kMaster2, [](Book& b) { SetMaster(b, kMaster1); },
         [](Book& b) { return b.Db().ChangeMasterPassword(kMaster1, kMaster2); }},
        {"RemoveMasterPassword", kMaster1, QString(), [](Book& b) { SetMaster(b, kMaster1); },
         [](Book& b) { return b.Db().ChangeMasterPassword(kMaster1, QString()); }},
        {"ImportCsv", QString(), QString(),
         [](Book& b) {
             QFile f(b.folder + QStringLiteral("/in.csv"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(f.write(kCsv), kCsv.size());
         },
         [](Book& b) {
             int count = 0;
             return b.Db().ImportCsv(b.folder + QStringLiteral("/in.csv"), count);
         }},
        // Enough records that their coding is shared out among four
        // workers while this thread inserts them.
        {"ImportCsvOnWorkers", QString(), QString(),
         [](Book& b) {
             QFile f(b.folder + QStringLiteral("/many.csv"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(f.write(ManyRecordsCsv()), ManyRecordsCsv().size());
         },
         [](Book& b) {
             int count = 0;
             KvWorkers::SetCount(4);
             const KvActionResult r = b.Db().ImportCsv(b.folder + QStringLiteral("/many.csv"), count);
             KvWorkers::SetCount(0);
             return r;
         }},
        // The same file in batches of seven records read 512 bytes at a
        // time: a fault meets the import with batches being parsed, coded
        // and inserted at once.
        {"ImportCsvInSmallBatches", QString(), QString(),
         [](Book& b) {
             QFile f(b.folder + QStringLiteral("/many.csv"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(f.write(ManyRecordsCsv()), ManyRecordsCsv().size());
         },
         [](Book& b) {
             int count = 0;
             KvWorkers::SetCount(4);
             TKvDataMigration::SetBatching(7, 512);
             const KvActionResult r = b.Db().ImportCsv(b.folder + QStringLiteral("/many.csv"), count);
             TKvDataMigration::SetBatching(0, 0);
             KvWorkers::SetCount(0);
             return r;
         }},
        {"DeleteRecords", QString(), QString(), nullptr,
         [](Book& b) {
             return b.Db().DoBatch({b.Position(kOldNote), b.Position(kMail)}, kvBatchDelete);
         }},
        {"DeleteRecord", QString(), QString(), nullptr, [](Book& b) { return b.Store()->HeaderDelete(kOldNote); },
         true},
        {"RestoreFromHistory", QString(), QString(), [](Book& b) { ASSERT_GT(b.Locate(kMail), 0); },
         // The history as the user opens it, and its oldest copy, "v1". A
         // history that could not be read says why.
         [](Book& b) {
             int count = 0;
             const KvActionResult r = KvDbInner::Records(b.Db()).GetBackups(count);
             if (r != KVR_SUCCESS) return r;
             if (count != 3) return KvActionResult{KVR_UNKNOWN_ERROR};
             return KvDbInner::Records(b.Db()).RestoreFromBackups(3);
         }},
    };
    return ops;
}

// A fault, and the result an operation it defeats must report: a full disk
// and a lock held by another program have messages of their own.
struct Fault {
    const char* name;
    Kind kind;
    int code;
    bool persistent;
    KvActionResult reported;
};

// Truncation is left out: with the rollback journal deleted at commit, these
// operations never truncate a file.
const Fault kFaults[] = {
    {"WriteFailsOnce", Kind::Write, SQLITE_IOERR_WRITE, false, KVR_LOCAL_DB_ERROR},
    {"DiskStaysFull", Kind::Write, SQLITE_FULL, true, KVR_DISK_FULL},
    {"SyncFailsOnce", Kind::Sync, SQLITE_IOERR_FSYNC, false, KVR_LOCAL_DB_ERROR},
    {"SyncStaysBroken", Kind::Sync, SQLITE_IOERR_FSYNC, true, KVR_LOCAL_DB_ERROR},
    {"LockBusyOnce", Kind::Lock, SQLITE_BUSY, false, KVR_DB_LOCKED},
    {"LockStaysBusy", Kind::Lock, SQLITE_BUSY, true, KVR_DB_LOCKED},
};

// --- reading a notebook back -------------------------------------------------

QString Text(SQLite::Statement& q, int i) { return QString::fromUtf8(q.getColumn(i).getText()); }
QString Title(const QString& code, const QString& key) {
    return code.isEmpty() ? QString() : KvEncrypt::EncodeRecordTitle(code, key, false);
}
QString Content(const QString& code, const QString& key, bool compressed) {
    return code.isEmpty() ? QString() : KvEncrypt::EncodeRecordContent(code, key, false, compressed);
}

// Which of the test's record passwords a mask belongs to, and the key its
// secret fields are under.
QString LockOf(const QString& mask, const QString& recordKey, QString& key) {
    key = recordKey;
    if (mask.isEmpty()) return QStringLiteral("none");
    for (const QString& p : {kLock1, kLock2})
        if (KvEncrypt::CheckPasswordWithMask(p, mask)) {
            key = p;
            return p;
        }
    key.clear();
    return QStringLiteral("unknown");
}

// The secret fields in columns 5 (account), 6 (password), 7 (document) of the
// statement's current row, decoded.
QString Secrets(SQLite::Statement& q, const QString& key) {
    if (key.isEmpty()) return QStringLiteral("<no key>");
    return QStringLiteral(" account=%1 password=%2 doc=%3")
        .arg(Content(Text(q, 5), key, false), Content(Text(q, 6), key, false), Content(Text(q, 7), key, true));
}

// Everything a user could find in the open notebook, decoded, one line per
// item. Masks are random, so a lock is named by the password that opens it.
std::vector<std::string> Dump(Book& b, const QString& master) {
    std::vector<std::string> out;
    auto add = [&out](QString line) {
        out.push_back(line.replace(QLatin1Char('\n'), QStringLiteral("\\n")).toStdString());
    };
    KvMemTable& cfg = *b.dm.FDMemTableConfig;
    const QString recordKey = KvEncrypt::GetClientRecordKeyFromMask(cfg.AsString(QStringLiteral("kvsession")));
    add(QStringLiteral("master password: '%1'").arg(master));
    QString line = QStringLiteral("config:");
    for (const char* f : {"kvsession", "synced_at", "user_id", "notebook_id", "notebook_uuid", "kvtoken",
                          "notebook_title", "nickname", "block_checksum"})
        line += QStringLiteral(" %1=%2").arg(QString::fromLatin1(f), cfg.AsString(QString::fromLatin1(f)));
    add(line);
    SQLite::Database& db = b.dm.FDConnectionData.Db();
    {
        SQLite::Statement q(db, "SELECT db_ver,synced,created_at FROM config");
        while (q.executeStep())
            add(QStringLiteral("config row: version=%1 synced=%2 created=%3").arg(Text(q, 0), Text(q, 1), Text(q, 2)));
    }
    {
        SQLite::Statement q(db,
                            "SELECT id,title,url,tags,password_tip,url_account,url_password,doc,password_checksum,"
                            "sid,created_at,visited_at,synced,favorited FROM records ORDER BY id");
        while (q.executeStep()) {
            QString key;
            const QString lock = LockOf(Text(q, 8), recordKey, key);
            add(QStringLiteral("record %1: sid=%2 created=%3 visited=%4 synced=%5 favourite=%6 title=%7 url=%8 "
                               "tags=%9")
                    .arg(Text(q, 0), Text(q, 9), Text(q, 10), Text(q, 11), Text(q, 12), Text(q, 13),
                         Title(Text(q, 1), recordKey), Title(Text(q, 2), recordKey), Title(Text(q, 3), recordKey)) +
                QStringLiteral(" hint=%1 lock=%2").arg(Title(Text(q, 4), recordKey), lock) + Secrets(q, key));
        }
    }
    {
        SQLite::Statement q(db,
                            "SELECT id,title,url,rid,password_tip,url_account,url_password,doc,password_checksum,"
                            "created_at FROM record_backups ORDER BY id");
        while (q.executeStep()) {
            QString key;
            const QString lock = LockOf(Text(q, 8), recordKey, key);
            add(QStringLiteral("copy %1 of %2: created=%3 title=%4 url=%5 hint=%6 lock=%7")
                    .arg(Text(q, 0), Text(q, 3), Text(q, 9), Title(Text(q, 1), recordKey), Title(Text(q, 2), recordKey),
                         Title(Text(q, 4), recordKey), lock) +
                Secrets(q, key));
        }
    }
    {
        SQLite::Statement q(db, "SELECT sid FROM deletes ORDER BY rowid");
        while (q.executeStep()) add(QStringLiteral("deleted on the service: %1").arg(Text(q, 0)));
    }
    return out;
}

// What the open module shows: the list rows' stored fields and the
// configuration row's keys, which must always be what the file holds.
std::vector<std::string> Shown(Book& b) {
    std::vector<std::string> out;
    KvMemTable& cfg = *b.dm.FDMemTableConfig;
    out.push_back(
        QStringLiteral("master mask=%1 session=%2")
            .arg(cfg.AsString(QStringLiteral("db_password_checksum")), cfg.AsString(QStringLiteral("kvsession")))
            .toStdString());
    KvMemTable& list = b.Headers();
    for (const KvMemRow* row : list.AllRowsInOrder()) {
        QString line = QStringLiteral("row");
        for (const char* f : {"id", "title", "url", "tags", "password_checksum", "password_tip", "favorited",
                              "created_at", "visited_at"})
            line += QStringLiteral(" %1=%2").arg(QString::fromLatin1(f),
                                                 list.RowValue(*row, QString::fromLatin1(f)).toString());
        out.push_back(line.toStdString());
    }
    std::sort(out.begin() + 1, out.end());
    return out;
}

struct Reading {
    std::vector<std::string> state;  // Dump of the file
    std::vector<std::string> shown;  // Shown by a module that just opened it
};

// Opens the notebook as a user would, with the master password it had
// before the operation, else with the one the operation gave it, and reads
// it back.
Reading Reopen(const QString& path, const QString& folder, const Operation& op) {
    for (const QString& master : {op.masterBefore, op.masterAfter}) {
        Book b(path, folder, master);
        if (b.opened == KVR_INVALID_PWD) continue;
        if (b.opened != KVR_SUCCESS) return {{"open failed: " + KvActionResultName(b.opened).toStdString()}, {}};
        return {Dump(b, master), Shown(b)};
    }
    return {{"neither master password opens it"}, {}};
}

std::string IntegrityCheck(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement q(db, "PRAGMA integrity_check");
    std::string all;
    while (q.executeStep()) all += q.getColumn(0).getString() + ";";
    return all;
}

// The lines of one dump that the other lacks, for a readable failure.
std::string Diff(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::string out;
    for (const std::string& l : got)
        if (std::find(want.begin(), want.end(), l) == want.end()) out += "\n  found:    " + l;
    for (const std::string& l : want)
        if (std::find(got.begin(), got.end(), l) == got.end()) out += "\n  expected: " + l;
    return out.empty() ? std::string("(same lines, another order)") : out;
}

// The notebook every run starts from: three records, one with history
// copies and tags, one locked, one favourite that the service knows.
void MakeTemplate(const QString& path, const QString& folder) {
    KvClock::Set(kStart - 1000);
    {
        TdmDb maker;
        ASSERT_EQ(maker.Db().CreateDb(path), KVR_SUCCESS);
    }
    Book b(path, folder, QString());
    ASSERT_EQ(b.opened, KVR_SUCCESS);
    auto add = [&b](const QString& doc, const QString& url, const QString& account, const QString& password) {
        b.Db().NewRecord();
        b.Record().SetValue(QStringLiteral("doc"), doc);
        b.Record().SetValue(QStringLiteral("url"), url);
        b.Record().SetValue(QStringLiteral("url_account"), account);
        b.Record().SetValue(QStringLiteral("url_password"), password);
        ASSERT_EQ(b.Db().SaveRecord(), KVR_SUCCESS);
        KvClock::Advance(60);
    };
    add(QStringLiteral("Mail\nv1"), QStringLiteral("https://mail.example"), QStringLiteral("me"),
        QStringLiteral("pw1"));
    for (const char* doc : {"Mail\nv2", "Mail\nv3"}) {
        OpenRecord(b, kMail, QString());
        b.Record().SetValue(QStringLiteral("doc"), QString::fromLatin1(doc));
        ASSERT_EQ(b.Db().SaveRecord(), KVR_SUCCESS);
        KvClock::Advance(60);
    }
    ASSERT_GT(b.Locate(kMail), 0);
    ASSERT_TRUE(KvDbInner::Records(b.Db()).AddTag(QStringLiteral("work")));
    ASSERT_TRUE(KvDbInner::Records(b.Db()).AddTag(QStringLiteral("mail")));
    add(QStringLiteral("Bank\nold pin"), QString(), QStringLiteral("holder"), QStringLiteral("1234"));
    ASSERT_GT(b.Locate(kBank), 0);
    ASSERT_EQ(KvDbInner::Records(b.Db()).UpdateRecordPassword(QString(), kLock1, QStringLiteral("the usual")), KVR_SUCCESS);
    add(QStringLiteral("Old note"), QString(), QString(), QString());
    ASSERT_EQ(b.Db().DoBatch({b.Position(kOldNote)}, kvBatchFavorite), KVR_SUCCESS);
    b.dm.FDConnectionData.Db().exec("UPDATE records SET sid=42, synced=1 WHERE id=3");
}

}  // namespace

class FaultTest : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {
protected:
    static void SetUpTestSuite() { KvFaultVfs::SyncToDisk(false); }
    static void TearDownTestSuite() { KvClock::Reset(); }

    void SetUp() override {
        ASSERT_TRUE(KvFaultVfs::Install()) << "SQLite refused the fault-injecting VFS";
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        ASSERT_TRUE(_dir.isValid());
        _folder = _dir.path();
        _template = _dir.filePath(QStringLiteral("template.kvdbx"));
        _work = _dir.filePath(QStringLiteral("work.kvdbx"));
        MakeTemplate(_template, _folder);
    }

    // A fresh copy of the template, opened and set up for the operation on a
    // sound disk.
    std::unique_ptr<Book> Start(const Operation& op) {
        for (const QString& suffix : {QString(), QStringLiteral("-journal")}) QFile::remove(_work + suffix);
        EXPECT_TRUE(QFile::copy(_template, _work));
        KvClock::Set(kStart);
        auto b = std::make_unique<Book>(_work, _folder, QString());
        EXPECT_EQ(b->opened, KVR_SUCCESS);
        if (op.prepare) op.prepare(*b);
        return b;
    }

    // Reads the file through another module; it must hold want, and the
    // open module must show what the file holds.
    void ExpectFile(Book& open, const Operation& op, const std::vector<std::string>& want, const char* what) {
        const std::vector<std::string> shown = Shown(open);
        const Reading now = Reopen(_work, _folder, op);
        EXPECT_TRUE(now.state == want) << what << Diff(now.state, want);
        if (!op.storeCall) {
            EXPECT_TRUE(now.shown == shown)
                << what << ", the open notebook shows what the file does not hold" << Diff(shown, now.shown);
        }
    }

    QTemporaryDir _dir;
    QString _folder, _template, _work;
};

TEST_P(FaultTest, LeavesTheNotebookAsBeforeOrAsAfter) {
    const Operation& op = Operations()[std::get<0>(GetParam())];
    const Fault& fault = kFaults[std::get<1>(GetParam())];

    Start(op).reset();
    const std::vector<std::string> before = Reopen(_work, _folder, op).state;
    {
        auto b = Start(op);
        ASSERT_EQ(op.act(*b), KVR_SUCCESS) << "on a sound disk";
    }
    const std::vector<std::string> after = Reopen(_work, _folder, op).state;
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(before, after) << "the operation changes nothing";

    for (int nth = 1; nth <= kMostCalls; ++nth) {
        SCOPED_TRACE(::testing::Message() << "the " << KvFaultVfs::KindName(fault.kind) << " call " << nth
                                          << (fault.persistent ? " and every one after it" : "") << " failed");
        auto b = Start(op);
        ASSERT_FALSE(HasFailure());
        KvFaultVfs::Arm(fault.kind, nth, fault.code, fault.persistent);
        const KvActionResult r = op.act(*b);
        KvFaultVfs::Disarm();
        const bool hit = KvFaultVfs::Failures() > 0;
        if (!hit) {
            // The operation no longer reaches the failing call: done.
            EXPECT_EQ(r, KVR_SUCCESS);
            ExpectFile(*b, op, after, "unhurt");
        } else if (r == KVR_SUCCESS) {
            // Writes and syncs are made for the change alone; a lock may also
            // be taken to read the list again once the change is in.
            EXPECT_TRUE(fault.kind == Kind::Lock) << "a failed write or sync was reported as success";
            ExpectFile(*b, op, after, "reported as done");
        } else {
            EXPECT_EQ(KvActionResultName(r).toStdString(), KvActionResultName(fault.reported).toStdString());
            ExpectFile(*b, op, before, ("reported " + KvActionResultName(r).toStdString()).c_str());
            // The user tries again once the disk is sound: memory and file
            // must still agree on keys, digests and rows for that to work.
            EXPECT_EQ(op.act(*b), KVR_SUCCESS) << "tried again on a sound disk";
            ExpectFile(*b, op, after, "tried again");
        }
        b.reset();
        EXPECT_EQ(IntegrityCheck(_work), "ok;");
        if (HasFailure() || !hit) return;
    }
    FAIL() << "still reaching the failing call after " << kMostCalls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Storage, FaultTest,
                         ::testing::Combine(::testing::Range<size_t>(0, Operations().size()),
                                            ::testing::Range<size_t>(0, std::size(kFaults))),
                         [](const ::testing::TestParamInfo<FaultTest::ParamType>& info) {
                             return std::string(Operations()[std::get<0>(info.param)].name) + "_" +
                                    kFaults[std::get<1>(info.param)].name;
                         });

// A new notebook is made whole or not at all: a creation that failed leaves
// no file behind to be taken for a notebook, and its name free for the next
// try.
class CreateFaultTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvFaultVfs::Install()) << "SQLite refused the fault-injecting VFS";
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        ASSERT_TRUE(_dir.isValid());
        KvFaultVfs::SyncToDisk(false);
    }
    QTemporaryDir _dir;
};

TEST_P(CreateFaultTest, LeavesANotebookOrNoFile) {
    const Fault& fault = kFaults[GetParam()];
    for (int nth = 1; nth <= kMostCalls; ++nth) {
        SCOPED_TRACE(::testing::Message() << "the " << KvFaultVfs::KindName(fault.kind) << " call " << nth
                                          << (fault.persistent ? " and every one after it" : "") << " failed");
        const QString path = _dir.filePath(QStringLiteral("new%1.kvdbx").arg(nth));
        TdmDb dm;
        KvFaultVfs::Arm(fault.kind, nth, fault.code, fault.persistent);
        const KvActionResult r = dm.Db().CreateDb(path);
        KvFaultVfs::Disarm();
        const bool hit = KvFaultVfs::Failures() > 0;
        if (hit && r != KVR_SUCCESS) {
            EXPECT_EQ(KvActionResultName(r).toStdString(), KvActionResultName(fault.reported).toStdString());
            for (const QString& suffix : {QString(), QStringLiteral("-journal")})
                EXPECT_FALSE(QFile::exists(path + suffix)) << (path + suffix).toStdString() << " left behind";
            EXPECT_EQ(dm.Db().CreateDb(path), KVR_SUCCESS) << "tried again on a sound disk";
        } else {
            EXPECT_EQ(r, KVR_SUCCESS);
            EXPECT_TRUE(!hit || fault.kind == Kind::Lock) << "a failed write or sync was reported as success";
        }
        EXPECT_EQ(dm.Db().OpenDb(path, QString()), KVR_SUCCESS);
        EXPECT_EQ(IntegrityCheck(path), "ok;");
        if (HasFailure() || !hit) return;
    }
    FAIL() << "still reaching the failing call after " << kMostCalls << " calls";
}

INSTANTIATE_TEST_SUITE_P(Storage, CreateFaultTest, ::testing::Range<size_t>(0, std::size(kFaults)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kFaults[info.param].name; });

// An export only reads the notebook. When it cannot (another program holds
// the lock), it says so and leaves the earlier export at the target as it was.
TEST(ExportFaultTest, ALockedNotebookKeepsTheEarlierExport) {
    ASSERT_TRUE(KvFaultVfs::Install()) << "SQLite refused the fault-injecting VFS";
    ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
    KvFaultVfs::SyncToDisk(false);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notebook = dir.filePath(QStringLiteral("book.kvdbx"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    MakeTemplate(notebook, dir.path());
    ASSERT_FALSE(::testing::Test::HasFailure());
    Book b(notebook, dir.path(), QString());
    ASSERT_EQ(b.opened, KVR_SUCCESS);
    int count = 0;
    ASSERT_EQ(b.Db().ExportCsv(out, count), KVR_SUCCESS);
    auto read = [&out] {
        QFile f(out);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    const QByteArray earlier = read();
    // A record the earlier export lacks, so that an export written anyway shows.
    b.Db().NewRecord();
    b.Record().SetValue(QStringLiteral("doc"), QStringLiteral("Added later"));
    ASSERT_EQ(b.Db().SaveRecord(), KVR_SUCCESS);

    for (const Fault& fault : kFaults) {
        if (fault.kind != Kind::Lock) continue;
        for (int nth = 1; nth <= kMostCalls; ++nth) {
            SCOPED_TRACE(::testing::Message() << fault.name << " at lock call " << nth);
            KvFaultVfs::Arm(fault.kind, nth, fault.code, fault.persistent);
            const KvActionResult r = b.Db().ExportCsv(out, count);
            KvFaultVfs::Disarm();
            if (KvFaultVfs::Failures() == 0 || r == KVR_SUCCESS) {
                EXPECT_EQ(r, KVR_SUCCESS);
                EXPECT_EQ(count, 4);
                QFile f(out);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(f.write(earlier), earlier.size());
                if (KvFaultVfs::Failures() == 0) break;
                continue;
            }
            EXPECT_EQ(KvActionResultName(r).toStdString(), KvActionResultName(fault.reported).toStdString());
            EXPECT_EQ(count, 0);
            EXPECT_EQ(read(), earlier);
            if (::testing::Test::HasFailure()) return;
        }
    }
}
