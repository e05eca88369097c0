// Sync end to end: notebook files changed with the built kivero-cli and
// synced through the built kivero-service on loopback, with nothing scripted
// in between. Each file has its own HOME (its own device) and signs in as
// the same account.
//
// The story of two notebooks: A's records reach B exactly although B had its
// own record key; an edit on both sides keeps both versions; a deletion
// travels; an edit beats a deletion. Then a seeded random run of three
// clients (KV_E2E_STEPS steps, KV_E2E_SEED seed) checks that nothing a client
// wrote is lost and that all three end with the same records.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include <sqlite3.h>

#include "cli_device.h"
#include "kvencrypt.h"
#include "service_process.h"

namespace {

// The first column of every row of sql on the SQLite file path (or the
// service's PostgreSQL database).
std::vector<std::string> Column(const std::string& path, const char* sql) {
    if (path.rfind("postgresql://", 0) == 0) return TestPgColumn(path, sql);
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(st, 0);
                out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<ServiceProcess>(dir.path().toStdString());
        ASSERT_GT(service->Port(), 0) << service->Log();
        ASSERT_TRUE(service->AddUser(kAccount.toStdString(), "Ann", kPassword.toStdString()));
    }
    std::unique_ptr<Device> NewDevice(const QString& name) {
        auto d = std::make_unique<Device>(name, service->BaseUrl());
        d->Create();
        return d;
    }
    // A signed in and bound to a new service notebook; its id.
    qint64 BindFirst(Device& a) {
        a.Login();
        const QString made = a.Ok({QStringLiteral("notebook-create"), QStringLiteral("Home")});
        const qint64 id = made.section(u'\t', 0, 0).toLongLong();
        EXPECT_GT(id, 0) << made.toStdString();
        a.Ok({QStringLiteral("bind"), QString::number(id)});
        return id;
    }
    void BindAlso(Device& b, qint64 id) {
        b.Login();
        b.Ok({QStringLiteral("bind"), QString::number(id)});
    }

    void RandomRun(ServiceProcess* second);

    QTemporaryDir dir;
    std::unique_ptr<ServiceProcess> service;
};

TEST_F(EndToEnd, TwoNotebooksShareRecordsExactly) {
    auto a = NewDevice(QStringLiteral("a")), b = NewDevice(QStringLiteral("b"));
    const qint64 plan = a->Add("Plan\nthe first draft\n\n* one\n* two");
    a->Ok({QStringLiteral("add"), QStringLiteral("--url"), QStringLiteral("https://bank.example"),
           QStringLiteral("--login"), QStringLiteral("ann"), QStringLiteral("--tag"), QStringLiteral("money")},
          "# Bank card\nPIN is in the safe. \xE2\x82\xAC \xF0\x9F\x94\x91");
    const qint64 locked = a->Add("Diary\nsecret thoughts");
    a->Ok({QStringLiteral("lock"), QString::number(locked), QStringLiteral("--hint"), QStringLiteral("the usual")},
          "pet name\npet name\n");
    b->Add("Own note of B\nwritten before binding");

    const qint64 notebook = BindFirst(*a);
    BindAlso(*b, notebook);  // B takes the notebook's record key and re-encodes its own record
    a->Sync();               // and A receives B's

    for (const QString& title : {QStringLiteral("Plan"), QStringLiteral("Bank card"), QStringLiteral("Own note of B")}) {
        SCOPED_TRACE(title.toStdString());
        const qint64 ida = a->IdOf(title), idb = b->IdOf(title);
        ASSERT_GT(ida, 0);
        ASSERT_GT(idb, 0);
        EXPECT_EQ(a->Show(ida), b->Show(idb));
    }
    // The locked record opens on B with the same record password.
    const qint64 lockedOnB = b->IdOf(QStringLiteral("Diary"));
    ASSERT_GT(lockedOnB, 0);
    const QString shown = b->Show(lockedOnB, "pet name\n");
    EXPECT_TRUE(shown.contains(QStringLiteral("secret thoughts"))) << shown.toStdString();
    EXPECT_EQ(shown, a->Show(locked, "pet name\n"));
    EXPECT_NE(b->Run({QStringLiteral("show"), QString::number(lockedOnB)}, "wrong\n").status, 0);
    EXPECT_GT(plan, 0);
    EXPECT_TRUE(b->Ok({QStringLiteral("notebooks")}).contains(QStringLiteral("Home")));
}

// A new notebook comes with its record key mask: every file that opens it
// takes that key, so the files of one notebook encode alike from the first
// opening, and the service's mask never changes.
TEST_F(EndToEnd, EveryFileOfANewNotebookTakesTheKeyItWasMadeWith) {
    auto a = NewDevice(QStringLiteral("a")), b = NewDevice(QStringLiteral("b"));
    a->Login();
    const qint64 id = a->Ok({QStringLiteral("notebook-create"), QStringLiteral("Home")}).section(u'\t', 0, 0).toLongLong();
    ASSERT_GT(id, 0);
    const auto masks = Column(service->Db(), "SELECT kvsession FROM notebooks");
    ASSERT_EQ(masks.size(), 1u);
    const std::string key = KvEncrypt::GetClientRecordKeyFromMask(masks[0].c_str());
    ASSERT_FALSE(key.empty()) << "a new notebook has a usable record key mask";

    a->Add("Same title\nfrom a");
    b->Add("Same title\nfrom b");
    a->Ok({QStringLiteral("bind"), QString::number(id)});
    BindAlso(*b, id);
    a->Sync();
    EXPECT_EQ(Column(service->Db(), "SELECT kvsession FROM notebooks"), masks);
    // Each file holds both records, every title coded under the notebook's key.
    const std::string code = KvEncrypt::EncodeRecordTitle("Same title", key.c_str(), true);
    for (const Device* d : {a.get(), b.get()}) {
        const auto titles = Column(d->File().toStdString(), "SELECT title FROM records");
        EXPECT_EQ(titles, std::vector<std::string>(2, code));
    }
}

TEST_F(EndToEnd, FeedbackTravelsBothWays) {
    auto a = NewDevice(QStringLiteral("a"));
    a->Login();
    a->Ok({QStringLiteral("feedback"), QStringLiteral("send"), QStringLiteral("Sync works, thanks")});
    ASSERT_TRUE(service->PostMessage(kAccount.toStdString(), "Glad to hear it"));
    const QString list = a->Ok({QStringLiteral("feedback"), QStringLiteral("list")});
    EXPECT_TRUE(list.contains(QStringLiteral("Sync works, thanks"))) << list.toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("Glad to hear it"))) << list.toStdString();
    EXPECT_LT(list.indexOf(QStringLiteral("Glad to hear it")), list.indexOf(QStringLiteral("Sync works")));
}

TEST_F(EndToEnd, ARefusedFeedbackMessageIsAFailure) {
    auto a = NewDevice(QStringLiteral("a"));
    a->Login();
    const QString longest(4000, u'x');
    a->Ok({QStringLiteral("feedback"), QStringLiteral("send"), longest});
    const CliResult refused = a->Run({QStringLiteral("feedback"), QStringLiteral("send"), longest + u'y'});
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("The message is longer than 4000 characters.")))
        << Cat(refused).toStdString();
    EXPECT_FALSE(refused.out.contains(QStringLiteral("Message sent"))) << Cat(refused).toStdString();
    // Only the accepted message is listed (the list shortens long texts).
    const QString list = a->Ok({QStringLiteral("feedback"), QStringLiteral("list")});
    EXPECT_EQ(list.count(u'\n'), 1) << list.toStdString();
}

// Repeated wrong passwords make the service ask for a wait, and the user
// reads how long. The wait starts at one second, so the attempts go on until
// one lands inside a wait (the first one after the free failures, unless
// the machine is very slow).
TEST_F(EndToEnd, RepeatedWrongPasswordsAreToldHowLongToWait) {
    auto a = NewDevice(QStringLiteral("a"));
    QTemporaryDir scratch;
    auto attempt = [&] {
        return a->Run({QStringLiteral("login"), QStringLiteral("--captcha-file"),
                       scratch.filePath(QStringLiteral("captcha.png"))},
                      kAccount + "\nnot the password\n" + QByteArray(ServiceProcess::kCaptcha) + '\n');
    };
    CliResult told;
    for (int i = 0; i < 12 && !Cat(told).contains(QStringLiteral("Too many attempts")); ++i) {
        told = attempt();
        ASSERT_NE(told.status, 0) << Cat(told).toStdString();
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Too many attempts\\. Try again in \\d+ seconds?\\."))
                    .match(Cat(told))
                    .hasMatch())
        << Cat(told).toStdString();
    EXPECT_FALSE(Cat(told).contains(QStringLiteral("Server error"))) << Cat(told).toStdString();
}

// Each sync says what it sent and received, and how many local versions it
// kept as copies because another device changed the same records.
TEST_F(EndToEnd, SyncSaysWhatItSentReceivedAndKept) {
    auto a = NewDevice(QStringLiteral("a")), b = NewDevice(QStringLiteral("b"));
    a->Add("One\nfirst");
    a->Add("Two\nsecond");
    a->Add("Three\nthird");
    const qint64 notebook = BindFirst(*a);
    b->Login();
    const QString bound = b->Ok({QStringLiteral("bind"), QString::number(notebook)});
    EXPECT_TRUE(bound.contains(QStringLiteral("This sync: sent 0, received 3.\n"))) << bound.toStdString();

    a->Edit(a->IdOf(QStringLiteral("One")), "One\nA's version");
    a->Edit(a->IdOf(QStringLiteral("Two")), "Two\nA's version");
    a->Remove(a->IdOf(QStringLiteral("Three")));
    const QString first = a->Ok({QStringLiteral("sync")});
    EXPECT_TRUE(first.contains(QStringLiteral("This sync: sent 3, received 0.\n"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("both versions"))) << first.toStdString();

    b->Edit(b->IdOf(QStringLiteral("One")), "One\nB's version");
    b->Edit(b->IdOf(QStringLiteral("Two")), "Two\nB's version");
    const QString second = b->Ok({QStringLiteral("sync")});
    // Two versions of A's, and A's deletion.
    EXPECT_TRUE(second.contains(QStringLiteral("This sync: sent 2, received 3.\n"))) << second.toStdString();
    EXPECT_TRUE(
        second.contains(QStringLiteral("2 records were changed on another device too; both versions are kept.\n")))
        << second.toStdString();
    // The line scripts read stays as it was.
    EXPECT_TRUE(
        second.startsWith(QStringLiteral("Synced with service notebook %1 (\"Home\"): 4 records").arg(notebook)))
        << second.toStdString();
    EXPECT_GT(b->IdOf(QStringLiteral("One") + kConflictSuffix), 0);
    EXPECT_GT(b->IdOf(QStringLiteral("Two") + kConflictSuffix), 0);

    const QString quiet = a->Ok({QStringLiteral("sync")});
    EXPECT_TRUE(quiet.contains(QStringLiteral("This sync: sent 0, received 0.\n"))) << quiet.toStdString();
}

TEST_F(EndToEnd, EditsOnBothSidesKeepBothVersions) {
    auto a = NewDevice(QStringLiteral("a")), b = NewDevice(QStringLiteral("b"));
    a->Add("Plan\nthe first draft");
    const qint64 notebook = BindFirst(*a);
    BindAlso(*b, notebook);

    a->Edit(a->IdOf(QStringLiteral("Plan")), "Plan\nA's version");
    b->Edit(b->IdOf(QStringLiteral("Plan")), "Plan\nB's version");
    a->Sync();
    b->Sync();  // later: B keeps its version as a copy

    const qint64 kept = b->IdOf(QStringLiteral("Plan"));
    const qint64 copy = b->IdOf(QStringLiteral("Plan") + kConflictSuffix);
    ASSERT_GT(kept, 0);
    ASSERT_GT(copy, 0) << b->Ok({QStringLiteral("ls")}).toStdString();
    EXPECT_TRUE(b->Show(kept).contains(QStringLiteral("A's version")));
    EXPECT_TRUE(b->Show(copy).contains(QStringLiteral("B's version")));
    a->Sync();
    EXPECT_TRUE(a->Show(a->IdOf(QStringLiteral("Plan"))).contains(QStringLiteral("A's version")));
    // The copy stays on B until it is edited; then it travels too.
    EXPECT_EQ(a->IdOf(QStringLiteral("Plan") + kConflictSuffix), 0);
    b->Edit(copy, "Plan B\nB's version, kept");
    b->Sync();
    a->Sync();
    EXPECT_GT(a->IdOf(QStringLiteral("Plan B")), 0);
}

TEST_F(EndToEnd, DeletionsTravelAndAnEditBeatsADeletion) {
    auto a = NewDevice(QStringLiteral("a")), b = NewDevice(QStringLiteral("b"));
    a->Add("Gone\nto be deleted");
    a->Add("Back\nto be deleted, then edited");
    const qint64 notebook = BindFirst(*a);
    BindAlso(*b, notebook);

    a->Remove(a->IdOf(QStringLiteral("Gone")));
    a->Sync();
    ASSERT_GT(b->IdOf(QStringLiteral("Gone")), 0);
    b->Sync();
    EXPECT_EQ(b->IdOf(QStringLiteral("Gone")), 0);

    // A deletes; B, not knowing, edits: the record survives on both.
    a->Remove(a->IdOf(QStringLiteral("Back")));
    a->Sync();
    b->Edit(b->IdOf(QStringLiteral("Back")), "Back\nedited on B");
    b->Sync();
    const qint64 onB = b->IdOf(QStringLiteral("Back"));
    ASSERT_GT(onB, 0);
    EXPECT_TRUE(b->Show(onB).contains(QStringLiteral("edited on B")));
    a->Sync();
    const qint64 onA = a->IdOf(QStringLiteral("Back"));
    ASSERT_GT(onA, 0);
    EXPECT_TRUE(a->Show(onA).contains(QStringLiteral("edited on B")));
}

// Three clients, random adds, edits, deletes, tag changes and syncs. Every
// record is one line "vN" (its title), so each version written is known by
// its title. A version may be missing at the end only when a later write
// was based on it (an edit of it) or a client deleted it; otherwise it must
// be in some notebook, as itself or as a conflict copy. After two sync
// rounds every notebook holds the same records, apart from conflict copies
// nobody edited, which stay where they were made. With a second service
// process on the same database, each sync goes through either at random.
void EndToEnd::RandomRun(ServiceProcess* second) {
    const int steps = qEnvironmentVariableIsSet("KV_E2E_STEPS") ? qEnvironmentVariableIntValue("KV_E2E_STEPS") : 240;
    const unsigned seed = qEnvironmentVariableIsSet("KV_E2E_SEED") ? qEnvironmentVariableIntValue("KV_E2E_SEED") : 20261217;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", steps " + std::to_string(steps));
    std::mt19937 rng(seed);
    std::vector<std::unique_ptr<Device>> devices;
    for (const char* name : {"c0", "c1", "c2"}) devices.push_back(NewDevice(QString::fromLatin1(name)));
    const qint64 notebook = BindFirst(*devices[0]);
    BindAlso(*devices[1], notebook);
    BindAlso(*devices[2], notebook);

    int next = 0;
    std::set<QString> written;      // every version a client wrote
    std::set<QString> superseded;   // versions a later write was based on
    std::set<QString> deleted;      // versions a client deleted
    auto version = [](QString title) {
        if (title.endsWith(kConflictSuffix)) title.chop(kConflictSuffix.size());
        return title;
    };
    const QStringList tags = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};

    // Each client's list, read again only after a sync or a tag change (the
    // only steps whose effect on the list the test cannot tell itself).
    std::vector<std::optional<std::vector<Row>>> lists(devices.size());
    for (int step = 0; step < steps && !HasFailure(); ++step) {
        const size_t which = rng() % devices.size();
        Device& d = *devices[which];
        auto& list = lists[which];
        const int op = static_cast<int>(rng() % 100);
        if (op < 25) {  // sync
            if (second) d.UseService(rng() % 2 ? second->BaseUrl() : service->BaseUrl());
            d.Sync();
            list.reset();
            continue;
        }
        if (!list) list = d.Rows();
        std::vector<Row>& rows = *list;
        if (op < 45 || rows.empty()) {  // add
            const QString v = QStringLiteral("v%1").arg(++next);
            rows.push_back({d.Add(v.toUtf8()), v, QString()});
            written.insert(v);
            continue;
        }
        const size_t pick = rng() % rows.size();
        Row& row = rows[pick];
        if (op < 70) {  // edit: a new version based on this one
            const QString v = QStringLiteral("v%1").arg(++next);
            d.Edit(row.id, v.toUtf8());
            written.insert(v);
            superseded.insert(version(row.title));
            row.title = v;
        } else if (op < 85) {  // tag change: a new version with a tag
            const QString v = QStringLiteral("v%1").arg(++next);
            d.Ok({QStringLiteral("edit"), QString::number(row.id), QStringLiteral("--tag"), tags[rng() % 3]},
                 v.toUtf8());
            written.insert(v);
            superseded.insert(version(row.title));
            list.reset();
        } else {  // delete
            d.Remove(row.id);
            deleted.insert(version(row.title));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(pick));
        }
    }
    for (int round = 0; round < 2; ++round)
        for (auto& d : devices) d->Sync();

    // What each notebook holds: records with a service id (everything but
    // untouched conflict copies) must agree; every title appears once.
    std::vector<std::multiset<QString>> shared(devices.size());
    std::set<QString> present;
    int copies = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::set<QString> seen;
        for (const Row& r : devices[i]->Rows()) {
            EXPECT_TRUE(seen.insert(r.title).second) << "client " << i << " holds " << r.title.toStdString() << " twice";
            present.insert(version(r.title));
            if (r.title.endsWith(kConflictSuffix)) ++copies;
            else shared[i].insert(r.title + u'|' + r.tags);
        }
    }
    EXPECT_EQ(shared[0], shared[1]);
    EXPECT_EQ(shared[0], shared[2]);
    int kept = 0;
    for (const QString& v : written) {
        if (superseded.count(v) || deleted.count(v)) continue;
        ++kept;
        EXPECT_TRUE(present.count(v)) << v.toStdString() << " was written, never edited or deleted, and is gone";
    }
    EXPECT_GT(kept, 0);
    std::printf("%zu versions written, %d kept to the end, %zu records shared, %d conflict copies\n", written.size(),
                kept, shared[0].size(), copies);
}

TEST_F(EndToEnd, RandomizedThreeClientsLoseNothing) { RandomRun(nullptr); }

// Two service processes on one PostgreSQL database (several processes share
// only that store), the clients' syncs spread over both.
TEST_F(EndToEnd, RandomizedThreeClientsOverTwoProcessesLoseNothing) {
    if (!service->Db().starts_with("postgresql://")) GTEST_SKIP() << "needs the service on PostgreSQL";
    ServiceProcess second(dir.path().toStdString(), service->Db(), "second");
    ASSERT_GT(second.Port(), 0) << second.Log();
    RandomRun(&second);
}

}  // namespace
