// The storage targets' shared setup and walk; see the header.
#include "fuzz_notebook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/KvEncryptApi.h"
#include "storage/KvDataConfig.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"

namespace KvFuzzNotebook {

namespace {

// Removed when the process exits normally; a crashed run leaves it behind
// with the file that crashed it.
std::unique_ptr<QTemporaryDir> g_home;

// Aborts on a failure of the harness's own setup, with a message unlike that of KvFuzz::Broken, so
// it is not mistaken for a finding.
[[noreturn]] void SetupFailed(const char* what) {
    std::fprintf(stderr, "fuzz setup failed: %s\n", what);
    std::abort();
}

// NewRecord must come first, so the fields are set on a fresh current record. The returned id is
// read from the record table after the save, and callers use it to find, tag or lock the record.
qint64 AddRecord(TdmDb& dm, const QString& doc, const QString& url, const QString& account, const QString& password) {
    TKvDb& db = dm.Db();
    db.NewRecord();
    dm.FDMemTableRecord->SetValue(QStringLiteral("doc"), doc);
    dm.FDMemTableRecord->SetValue(QStringLiteral("url"), url);
    dm.FDMemTableRecord->SetValue(QStringLiteral("url_account"), account);
    dm.FDMemTableRecord->SetValue(QStringLiteral("url_password"), password);
    if (db.SaveRecord() != KVR_SUCCESS) SetupFailed("a record of the valid notebook was not saved");
    return dm.FDMemTableRecord->AsInt(QStringLiteral("id"));
}

bool LocateId(TdmDb& dm, qint64 id) {
    KvMemTable& headers = *dm.FDMemTableHeaders;
    // Header rows are read by zero-based index, while LocatePosition takes a one-based position.
    // For example, an id in the first row matches at ValueAt(0) and is located with
    // LocatePosition(1).
    for (int i = 1; i <= headers.RecordCount(); ++i)
        if (headers.ValueAt(i - 1, QStringLiteral("id")).toLongLong() == id) return dm.Db().LocatePosition(i);
    // No header row carries the id.
    return false;
}

// Holds a plain record, a record with link, account and password, a long record that is later
// locked, and a record that is saved twice.
QByteArray MakeValidNotebook() {
    const QString path = PathOf(QStringLiteral("valid.kvdbx"));
    {
        TdmDb dm;
        TKvDb& db = dm.Db();
        if (db.CreateDb(path) != KVR_SUCCESS || db.OpenDb(path, QString()) != KVR_SUCCESS)
            SetupFailed("the valid notebook was not created");
        AddRecord(dm, QStringLiteral("Shopping\nmilk, bread"), QString(), QString(), QString());
        const qint64 link =
            AddRecord(dm, QStringLiteral("# Mail\nthe usual account"), QStringLiteral("https://mail.example.org/inbox"),
                      QStringLiteral("me@example.org"), QStringLiteral("s3cret pass"));
        const qint64 locked = AddRecord(dm, QStringLiteral("Bank\nPIN 1234\n") + QString(300, u'x'), QString(),
                                        QStringLiteral("acct"), QStringLiteral("pw"));
        const qint64 edited = AddRecord(dm, QStringLiteral("Draft one"), QString(), QString(), QString());
        // The record is found again and fetched, so the second save below writes over a record
        // that was already saved.
        if (!LocateId(dm, edited) || db.FetchRecord(QString()) != KVR_SUCCESS)
            SetupFailed("a record of the valid notebook did not open");
        dm.FDMemTableRecord->SetValue(QStringLiteral("doc"), QStringLiteral("Draft two, with ünïcödé 文字"));
        db.SaveRecord();
        for (const QString& tag : {QStringLiteral("work"), QStringLiteral("home")})
            if (db.AddTag(link, tag) != KVR_SUCCESS) SetupFailed("a tag was not written");
        // With an empty old password and "rp" as the new one, the walk's retry with "rp" can open
        // this record.
        if (db.UpdateRecordPassword(locked, QString(), QStringLiteral("rp"), QStringLiteral("usual")) != KVR_SUCCESS)
            SetupFailed("the record password was not set");
        // The facade is closed before the file is read, so the bytes hold everything written.
        db.CloseDb();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) SetupFailed("the valid notebook cannot be read");
    return f.readAll();
}

}  // namespace

void Init() {
    // A second call returns here, so the environment and folder are set only once.
    if (g_home) return;
    g_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kivero-fuzz-XXXXXX"));
    if (!g_home->isValid()) SetupFailed("no work folder");
    // The data folder, settings and device identity all follow HOME.
    qputenv("HOME", g_home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (g_home->path() + QStringLiteral("/.config")).toUtf8());
    qunsetenv("KIVERO_LOG");
    QDir().mkpath(g_home->path() + QStringLiteral("/Documents"));
    if (!KvEncrypt::Load()) SetupFailed("libkvencrypt.so not found beside the program");
}

// Init must have run first, since g_home is empty until then.
QString PathOf(const QString& name) { return g_home->filePath(name); }

const QByteArray& ValidNotebook() {
    // Built on the first call only, which again needs Init to have run.
    static const QByteArray bytes = MakeValidNotebook();
    return bytes;
}

QString DecodeConfigDocument(const QString& stored) {
    // Both directions use the configuration key of the empty password with compression on. Only
    // the encode flag differs.
    return KvEncrypt::EncodeRecordContent(stored, TKvDataConfig::GetConfigKey(QString()), false, true);
}

QString EncodeConfigDocument(const QString& document) {
    return KvEncrypt::EncodeRecordContent(document, TKvDataConfig::GetConfigKey(QString()), true, true);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Truncate drops the tail of an earlier, longer input. True only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool Walk(const QString& path) {
    TdmDb dm;
    TKvDb& db = dm.Db();
    // A file that does not open is not walked any further.
    if (db.OpenDb(path, QString()) != KVR_SUCCESS) return false;
    for (int view = kvViewAll; view < kvViewCount; ++view)
        db.SetView(view, view == kvViewTitleSearch ? QStringLiteral("a") : QString());
    // Going back to the view of all records means the row count below covers every record.
    db.SetView(kvViewAll, QString());
    const int rows = dm.FDMemTableHeaders->RecordCount();
    for (int i = 1; i <= rows; ++i) {
        if (!db.LocatePosition(i)) continue;
        db.Records().GetTitle();
        db.Records().GetUrl();
        db.Records().GetTags();
        // A record refused with the empty password is tried once more with "rp".
        if (db.FetchRecord(QString()) == KVR_INVALID_PWD) db.FetchRecord(QStringLiteral("rp"));
        int copies = 0;
        db.GetBackups(db.Records().GetId(), copies);
        // At most the first three history copies are visited. For example, with copies = 5, rows
        // 1, 2 and 3 are visited.
        for (int c = 1; c <= copies && c <= 3; ++c) dm.FDMemTableBackups->SetRecNo(c);
    }
    db.CloseDb();
    return true;
}

}  // namespace KvFuzzNotebook
