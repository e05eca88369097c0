// The bulk paths (CSV export and import, the notebook check, the sync
// document and answer, re-encoding under a new record key) with one worker
// and with many: the same files, documents, stored codes and refusals, byte
// for byte, on a notebook with locked records, damaged records and empty
// fields.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "notebook_dump.h"
#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDataMigration.h"
#include "storage/KvNotebookCheck.h"
#include "storage/KvRecordCodec.h"
#include "storage/KvWorkers.h"
#include "test_files.h"
#include "test_home.h"
#include "test_notebook.h"

using Json = nlohmann::ordered_json;
using KvNotebookDump::Dump;

namespace {

constexpr int kMany = 8;
const QString kLock = QStringLiteral("its own password");

std::string Std(const QString& s) { return s.toStdString(); }

// Runs f with the given number of workers.
template <class F>
auto With(int workers, F f) {
    KvWorkers::SetCount(workers);
    auto result = f();
    KvWorkers::SetCount(0);
    return result;
}

class Bulk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        KvClock::Set(1700000000);
        path = home.Path() + QStringLiteral("/bulk.kvdbx");
        ASSERT_EQ(nb.CreateAndOpen(path), KVR_SUCCESS);
        codec.SetKey(nb.RecordKey());
        // A dozen kinds of record: empty fields, quotes, a trailing
        // backslash, text beyond ASCII, a long document, two locked ones.
        const QString longDoc = QStringLiteral("Long\n") + QStringLiteral("a line that repeats, ").repeated(300);
        const struct {
            QString doc, url, account, password;
            bool locked;
        } kinds[] = {
            {QStringLiteral("Mail\nbody"), QStringLiteral("https://mail.example"), QStringLiteral("me"),
             QStringLiteral("pw"), false},
            {QStringLiteral("Only a document"), QString(), QString(), QString(), false},
            {QStringLiteral("Quotes \"here\"\nand a backslash\\"), QString(), QStringLiteral("a\"b"),
             QStringLiteral("c\\"), false},
            {QStringLiteral("Grüße, 東京 🙂\nmore"), QStringLiteral("https://xn--e1a.example"), QString(),
             QStringLiteral("пароль"), false},
            {longDoc, QString(), QStringLiteral("long"), QString(), false},
            {QStringLiteral("Bank\npin 1234"), QStringLiteral("https://bank.example"), QStringLiteral("acct"),
             QStringLiteral("secret"), true},
            {QStringLiteral("Diary"), QString(), QString(), QString(), true},
        };
        for (const auto& k : kinds) {
            qint64 id = 0;
            ASSERT_EQ(nb.AddRecord(id, k.doc, k.url, k.account, k.password), KVR_SUCCESS);
            if (!k.locked) continue;
            ASSERT_GT(nb.Locate(id), 0);
            ASSERT_EQ(nb.Db().FetchRecord(QString()), KVR_SUCCESS);
            ASSERT_EQ(KvDbInner::Records(nb.Db()).UpdateRecordPassword(QString(), kLock, QStringLiteral("hint")),
                      KVR_SUCCESS);
        }
        // Copies of them, coded as they are, until there are far more
        // records than one slice of work.
        while (nb.Sql().execAndGet("SELECT count(*) FROM records").getInt64() < 400)
            nb.Sql().exec(
                "INSERT INTO records (title,url,doc,url_account,url_password,password_tip,password_checksum,tags,"
                "favorited,created_at,visited_at,synced) SELECT title,url,doc,url_account,url_password,password_tip,"
                "password_checksum,tags,favorited,created_at+id,visited_at,0 FROM records");
        records = static_cast<int>(nb.Sql().execAndGet("SELECT count(*) FROM records").getInt64());
    }
    void TearDown() override {
        KvWorkers::SetCount(0);
        TKvDataMigration::SetBatching(0, 0);
        KvClock::Reset();
    }

    void Set(qint64 id, const char* column, const std::string& value) {
        SQLite::Statement q(nb.Sql(), std::string("UPDATE records SET ") + column + "=? WHERE id=?");
        q.bind(1, value);
        q.bind(2, static_cast<int64_t>(id));
        ASSERT_EQ(q.exec(), 1);
    }
    // Copies of the records until there are at least n: enough for the
    // paths that read in chunks of 2,048 rows to meet several.
    void Grow(int n) {
        while (nb.Sql().execAndGet("SELECT count(*) FROM records").getInt64() < n)
            nb.Sql().exec(
                "INSERT INTO records (title,url,doc,url_account,url_password,password_tip,password_checksum,tags,"
                "favorited,created_at,visited_at,synced) SELECT title,url,doc,url_account,url_password,"
                "password_tip,password_checksum,tags,favorited,created_at+id,visited_at,0 FROM records");
        records = static_cast<int>(nb.Sql().execAndGet("SELECT count(*) FROM records").getInt64());
    }
    // Two damaged records far apart: the one with the lower id is named.
    void Damage() {
        Set(250, "doc", "AAAA");
        Set(333, "title", "ZZ");
    }

    QString Export(int workers) {
        const QString file = home.Path() + QStringLiteral("/out%1.csv").arg(workers);
        int count = 0;
        const KvActionResult r = With(workers, [&] { return nb.Db().ExportCsv(file, count); });
        return r == KVR_SUCCESS ? QString::fromUtf8(TestHome::ReadAll(file))
                                : QStringLiteral("failed: ") + nb.Db().LastDetail();
    }
    QString Document(int workers) {
        QString doc;
        const KvActionResult r = With(workers, [&] { return nb.Db().GetClientUpdateJsonString(doc); });
        return r == KVR_SUCCESS ? doc : QStringLiteral("failed: ") + nb.Db().LastDetail();
    }
    QStringList Findings(int workers) {
        auto store = nb.Store();
        KvNotebookCheck check(*store, TKvDataConfig::GetConfigKey(QString()));
        With(workers, [&] { return check.Run(); });
        return check.Findings();
    }
    // The notebook file after f ran on a copy of it, opened afresh.
    std::string After(int workers, const std::function<KvActionResult(TestNotebook&)>& f) {
        const QString copy = home.Path() + QStringLiteral("/copy%1.kvdbx").arg(workers);
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(path, copy));
        {
            TestNotebook other;
            EXPECT_EQ(other.Open(copy), KVR_SUCCESS);
            EXPECT_EQ(With(workers, [&] { return f(other); }), KVR_SUCCESS) << Std(other.Db().LastDetail());
        }
        return Dump(copy);
    }

    TestHome home;
    QString path;
    TestNotebook nb;
    KvRecordCodec codec;
    int records = 0;
};

TEST_F(Bulk, SoundNotebookGivesTheSameBytes) {
    const QString exported = Export(1);
    ASSERT_FALSE(exported.startsWith(QStringLiteral("failed")));
    EXPECT_EQ(Std(exported), Std(Export(kMany)));
    EXPECT_EQ(Std(Document(1)), Std(Document(kMany)));
    EXPECT_TRUE(Findings(1).isEmpty());
    EXPECT_TRUE(Findings(kMany).isEmpty());
}

TEST_F(Bulk, DamagedRecordsAreNamedTheSameWay) {
    Damage();
    const QString exported = Export(kMany);
    EXPECT_TRUE(exported.contains(QStringLiteral("record 250: the document"))) << Std(exported);
    EXPECT_EQ(Std(exported), Std(Export(1)));
    const QString doc = Document(kMany);
    EXPECT_TRUE(doc.startsWith(QStringLiteral("failed: record 250:"))) << Std(doc);
    EXPECT_EQ(Std(doc), Std(Document(1)));
    const QStringList findings = Findings(kMany);
    EXPECT_EQ(findings.join(QLatin1Char('\n')).toStdString(),
              "record 250: the document does not decode\nrecord 333: the title does not decode");
    EXPECT_EQ(findings, Findings(1));
}

TEST_F(Bulk, ImportStoresTheSameCodes) {
    const QString file = home.Path() + QStringLiteral("/in.csv");
    ASSERT_TRUE(TestHome::WriteAll(file, Export(1).toUtf8()));
    const auto import = [&](TestNotebook& b) {
        int count = 0;
        const KvActionResult r = b.Db().ImportCsv(file, count);
        EXPECT_EQ(count, records);
        return r;
    };
    EXPECT_EQ(After(1, import), After(kMany, import));
}

TEST_F(Bulk, ImportRefusesAtTheSameLine) {
    QByteArray text = Export(1).toUtf8();
    // A record late in the file loses its fields; a broken quote follows it.
    const qsizetype late = text.indexOf("\r\n\"", text.size() * 3 / 4) + 2;
    const qsizetype end = text.indexOf("\r\n\"", late) + 2;
    text.replace(late, end - late, "\"1\",\"short\"\r\n");
    text += "\"1\",\"open\r\n";
    const QString file = home.Path() + QStringLiteral("/bad.csv");
    ASSERT_TRUE(TestHome::WriteAll(file, text));
    const std::string before = Dump(path);
    QString details[2];
    for (int i = 0; i < 2; ++i) {
        int count = 0;
        EXPECT_EQ(With(i ? kMany : 1, [&] { return nb.Db().ImportCsv(file, count); }), KVR_INVALID_INPUT);
        details[i] = nb.Db().LastDetail();
    }
    EXPECT_TRUE(details[0].contains(QStringLiteral("field(s); a record needs"))) << Std(details[0]);
    EXPECT_EQ(Std(details[0]), Std(details[1]));
    EXPECT_EQ(Dump(path), before);
}

// Export and import stream in batches of records and read their file in
// pieces: no size of either shows in the file written, the codes stored or
// the line a refusal names, with one worker or many. Pieces of a few bytes
// cut every quoted field, CR LF, "" and the byte-order mark somewhere.
TEST_F(Bulk, BatchAndPieceSizesNeverShow) {
    const QString exported = Export(1);
    ASSERT_FALSE(exported.startsWith(QStringLiteral("failed")));
    const QString good = home.Path() + QStringLiteral("/good.csv");
    ASSERT_TRUE(TestHome::WriteAll(good, "\xEF\xBB\xBF" + exported.toUtf8()));
    const auto import = [&](TestNotebook& b) {
        int count = 0;
        const KvActionResult r = b.Db().ImportCsv(good, count);
        EXPECT_EQ(count, records);
        return r;
    };
    const std::string stored = After(1, import);

    // Refused late in the file: a short record, then (in a second file) a
    // byte that is no UTF-8 after it.
    QByteArray shortRecord = exported.toUtf8();
    const qsizetype late = shortRecord.indexOf("\r\n\"", shortRecord.size() * 3 / 4) + 2;
    shortRecord.replace(late, shortRecord.indexOf("\r\n\"", late) + 2 - late, "\"1\",\"short\"\r\n");
    QByteArray notText = shortRecord;
    notText.insert(notText.indexOf("\r\n\"", late + 20) + 5, "\xFF");
    const QString refused[] = {home.Path() + QStringLiteral("/short.csv"), home.Path() + QStringLiteral("/bytes.csv")};
    ASSERT_TRUE(TestHome::WriteAll(refused[0], shortRecord));
    ASSERT_TRUE(TestHome::WriteAll(refused[1], notText));
    const std::string before = Dump(path);
    const auto refusal = [&](const QString& file) {
        int count = 0;
        EXPECT_EQ(nb.Db().ImportCsv(file, count), KVR_INVALID_INPUT);
        EXPECT_EQ(count, 0);
        return Std(nb.Db().LastDetail());
    };
    const std::string refusals[] = {refusal(refused[0]), refusal(refused[1])};
    EXPECT_NE(refusals[0].find("field(s); a record needs"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[1].find("line "), std::string::npos) << refusals[1];

    const struct {
        qsizetype batch, piece;
        int workers;
    } sizes[] = {{1, 4, 1}, {1, 5, kMany}, {3, 7, kMany}, {3, 64, 1}, {64, 4096, kMany}, {1000, 3, kMany}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(testing::Message() << "batch " << c.batch << ", piece " << c.piece << ", workers " << c.workers);
        TKvDataMigration::SetBatching(c.batch, c.piece);
        EXPECT_EQ(Std(Export(c.workers)), Std(exported));
        EXPECT_EQ(After(c.workers, import), stored);
        KvWorkers::SetCount(c.workers);
        EXPECT_EQ(refusal(refused[0]), refusals[0]);
        EXPECT_EQ(refusal(refused[1]), refusals[1]);
        KvWorkers::SetCount(0);
        EXPECT_EQ(Dump(path), before);
    }
}

TEST_F(Bulk, ReencodingStoresTheSameCodes) {
    const QString newKey = QStringLiteral("a new record key of the service");
    const auto reencode = [&](TestNotebook& b) {
        b.Store()->UpdateRecordsKey(b.RecordKey(), newKey);
        return KVR_SUCCESS;
    };
    EXPECT_EQ(After(1, reencode), After(kMany, reencode));
}

// Across the chunks the check and the re-encoding read (2,048 rows), the
// findings keep the order of the rows, and a re-encoding stops at the
// first damaged row with the notebook left as it was.
TEST_F(Bulk, DamageAcrossChunksIsNamedInOrder) {
    Grow(5000);
    ASSERT_GT(records, 4502);
    Set(4502, "doc", "AAAA");
    Set(2100, "url", "ZZ");
    const QStringList findings = Findings(kMany);
    EXPECT_EQ(findings.join(QLatin1Char('\n')).toStdString(),
              "record 2100: the link does not decode\nrecord 4502: the document does not decode");
    EXPECT_EQ(findings, Findings(1));

    const std::string before = Dump(path);
    std::string refusals[2];
    for (int i = 0; i < 2; ++i) {
        try {
            With(i ? kMany : 1, [&] {
                nb.Store()->UpdateRecordsKey(nb.RecordKey(), QStringLiteral("another key"));
                return 0;
            });
        } catch (const std::exception& e) {
            refusals[i] = e.what();
        }
    }
    EXPECT_NE(refusals[0].find("record 2100: the stored link does not decode"), std::string::npos) << refusals[0];
    EXPECT_EQ(refusals[0], refusals[1]);
    EXPECT_EQ(Dump(path), before);
}

TEST_F(Bulk, ReencodingManyChunksStoresTheSameCodes) {
    Grow(5000);
    const auto reencode = [&](TestNotebook& b) {
        b.Store()->UpdateRecordsKey(b.RecordKey(), QStringLiteral("a new record key of the service"));
        return KVR_SUCCESS;
    };
    EXPECT_EQ(After(1, reencode), After(kMany, reencode));
}

// Stored values that read differently as bytes and as text: a content code
// behind a byte order mark (which the text drops, so the record opens) and
// a title with a byte that is no UTF-8. The check judges them as the record
// store reads them, with any number of workers.
TEST_F(Bulk, TheCheckReadsStoredBytesAsTheStoreDoes) {
    SQLite::Statement q(nb.Sql(), "SELECT doc, title FROM records WHERE id=3");
    ASSERT_TRUE(q.executeStep());
    const std::string code = q.getColumn(0).getString();
    const std::string title = q.getColumn(1).getString();
    q.reset();
    ASSERT_FALSE(code.empty());
    Set(3, "doc", "\xEF\xBB\xBF" + code);
    Set(5, "title", title.substr(0, 2) + "\xFF");
    const QStringList findings = Findings(kMany);
    EXPECT_EQ(findings.join(QLatin1Char('\n')).toStdString(), "record 5: the title does not decode");
    EXPECT_EQ(findings, Findings(1));
}

// Damage SQLite finds itself (an index that no longer matches its table)
// comes first, the same with the integrity check beside the records'
// decoding as with it on the notebook's own connection.
TEST_F(Bulk, FileDamageComesFirstWithAnyNumberOfWorkers) {
    Set(2, "doc", "AAAA");
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        const int version = db.execAndGet("PRAGMA schema_version").getInt();
        db.exec("PRAGMA writable_schema=ON");
        db.exec("UPDATE sqlite_schema SET sql='CREATE INDEX records_idx_sid ON records (created_at)' "
                "WHERE name='records_idx_sid'");
        db.exec("PRAGMA schema_version=" + std::to_string(version + 1));
    }
    const QStringList many = Findings(kMany);
    ASSERT_GE(many.size(), 2);
    EXPECT_TRUE(many.first().startsWith(QStringLiteral("file: "))) << Std(many.first());
    EXPECT_EQ(Std(many.last()), "record 2: the document does not decode");
    EXPECT_EQ(many, Findings(1));
}

// An answer of 300 service records, two of them spoiled: the refusal names
// the one a reading in order meets first, with any number of workers.
TEST_F(Bulk, AnswersAreRefusedAtTheFirstFault) {
    const auto record = [&](int64_t sid) {
        Json r;
        r["sid"] = sid;
        r["created_at"] = 1600000000;
        r["favorited"] = 0;
        r["tags"] = "";
        r["title"] = Std(codec.EncodeTitle(QStringLiteral("service %1").arg(sid)));
        r["url"] = "";
        r["password_checksum"] = "";
        r["password_tip"] = "";
        r["url_account"] = "";
        r["url_password"] = "";
        r["doc"] = Std(codec.EncodeContent(QStringLiteral("service %1").arg(sid), codec.Key(), true));
        return r;
    };
    // A title code of the right form that decodes to no storable text
    // under this notebook's key (a lone byte that is no UTF-8).
    std::string undecodable;
    for (int b = 0; b < 256 && undecodable.empty(); ++b) {
        const QString code = QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        const QString text = codec.DecodeTitle(code);
        if (text.isEmpty() || codec.EncodeTitle(text) != code) undecodable = Std(code);
    }
    ASSERT_FALSE(undecodable.empty());
    const struct {
        int badTitle, badShape;
        const char* named;
    } cases[] = {
        {120, 250, "server_updates[120].url"},
        {250, 120, "server_updates[120].favorited"},
        {200, 200, "server_updates[200].url"},  // the url comes before the doc
        {-1, 299, "server_updates[299].doc"},
    };
    const std::string before = Dump(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        Json updates = Json::array();
        for (int i = 0; i < 300; ++i) {
            Json r = record(1000 + i);
            if (i == c.badTitle) r["url"] = undecodable;
            if (i == c.badShape) (c.badShape == 299 || c.badShape == c.badTitle ? r["doc"] : r["favorited"]) = 7;
            updates.push_back(std::move(r));
        }
        Json answer;
        answer["is_writeable"] = true;
        answer["synced_at"] = 1700000000;
        answer["server_deletes"] = "";
        answer["conflict_records"] = "";
        answer["server_updates"] = std::move(updates);
        answer["synced_client_records"] = "";
        const QByteArray text = QByteArray::fromStdString(answer.dump());
        QString details[2];
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(With(i ? kMany : 1, [&] { return nb.Db().SetServerUpdateJsonString(text); }), KVR_SUCCESS);
            details[i] = nb.Db().LastDetail();
        }
        EXPECT_TRUE(details[0].contains(QLatin1String(c.named))) << Std(details[0]);
        EXPECT_EQ(Std(details[0]), Std(details[1]));
        EXPECT_EQ(Dump(path), before);
    }
}

}  // namespace
