// The soak: five notebook files on one service notebook, changed with the
// built kivero-cli by a seeded random mix of adds, edits, tag changes,
// record passwords, deletions and syncs, every sync through the fault proxy
// (delays, cuts before and after the service did the work, truncated and
// garbled answers, 502s). Then every file syncs twice on a clean line and a
// sixth file reads the notebook afresh.
//
// Every record holds one line "vN" (its title), a new N for each version
// written, so each version is known by its title; a version's record (its
// line of descent) is the record it was an edit of. At the end:
// - lost: a version nobody edited or deleted that no file holds, as itself
//   or as a conflict copy;
// - doubled: a record held twice by one file (two versions of one line, or
//   one version twice), conflict copies apart;
// - every file holds the same synced records, and so does the fresh file;
// - a sync the proxy spoiled never reports success, and a sync it left
//   alone never fails.
//
//   KV_SOAK_OPS (default 600), KV_SOAK_SEED (default fixed), KV_SOAK_RATE
//   (percent of requests spoiled, default 30), KV_SOAK_FAULTS (kinds, default
//   all). tests/service/soak runs it long.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "cli_device.h"
#include "fault_proxy.h"
#include "service_process.h"

namespace {

const QByteArray kRecordPassword = "rec pw";
const char* const kFailingKinds[] = {"cut-before", "cut-after", "truncate", "corrupt", "502"};

long Failing(const std::map<std::string, long>& counts) {
    long n = 0;
    for (const char* kind : kFailingKinds)
        if (auto it = counts.find(kind); it != counts.end()) n += it->second;
    return n;
}

QString EnvText(const char* name, const QString& fallback) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
}

TEST(Soak, FiveClientsThroughEveryFaultLoseAndDoubleNothing) {
    const int ops = EnvText("KV_SOAK_OPS", QStringLiteral("600")).toInt();
    const unsigned seed = EnvText("KV_SOAK_SEED", QStringLiteral("20261218")).toUInt();
    const QString rate = EnvText("KV_SOAK_RATE", QStringLiteral("30"));
    const QString faults = EnvText("KV_SOAK_FAULTS", QStringLiteral("delay,cut-before,cut-after,truncate,corrupt,502"));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", operations " + std::to_string(ops));
    std::printf("soak: seed %u, %d operations, %s%% of requests spoiled (%s)\n", seed, ops, qPrintable(rate),
                qPrintable(faults));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServiceProcess service(dir.path().toStdString());
    ASSERT_GT(service.Port(), 0) << service.Log();
    ASSERT_TRUE(service.AddUser(kAccount.toStdString(), "Ann", kPassword.toStdString()));
    FaultProxy proxy(dir.path().toStdString(), service.Port(),
                     {"--seed", std::to_string(seed), "--rate", rate.toStdString(), "--faults", faults.toStdString(),
                      "--delay-ms", "20-400"});
    ASSERT_GT(proxy.Port(), 0) << proxy.Log();

    // Signing in and binding go straight to the service; the work goes
    // through the proxy.
    std::vector<std::unique_ptr<Device>> devices;
    QString notebook;
    for (int i = 0; i < 5; ++i) {
        auto d = std::make_unique<Device>(QStringLiteral("c%1").arg(i), service.BaseUrl());
        d->Create();
        d->Login();
        if (i == 0) notebook = d->Ok({QStringLiteral("notebook-create"), QStringLiteral("Home")}).section(u'\t', 0, 0);
        d->Ok({QStringLiteral("bind"), notebook});
        d->UseService(proxy.BaseUrl());
        devices.push_back(std::move(d));
    }
    ASSERT_FALSE(HasFailure());

    std::mt19937 rng(seed);
    int next = 0;
    auto newVersion = [&] { return QStringLiteral("v%1").arg(++next); };
    std::set<QString> written, superseded, deleted;
    std::map<QString, QString> lineOf;  // version -> the first version of its record
    auto version = [](QString title) {
        if (title.endsWith(kConflictSuffix)) title.chop(kConflictSuffix.size());
        return title;
    };
    // A new version v written over row: the same record, unless the row is
    // a conflict copy (an edited copy travels as a record of its own).
    auto supersede = [&](const Row& row, const QString& v) {
        written.insert(v);
        superseded.insert(version(row.title));
        lineOf[v] = row.title.endsWith(kConflictSuffix) ? v : lineOf[version(row.title)];
    };
    auto input = [](const Row& row, const QString& v) {
        return (row.locked ? kRecordPassword + '\n' : QByteArray()) + v.toUtf8();
    };
    const QStringList tags = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    int syncsOk = 0, syncsFailed = 0, successDespiteFault = 0, failedWithoutFault = 0;

    std::vector<std::optional<std::vector<Row>>> lists(devices.size());
    for (int step = 0; step < ops && !HasFailure(); ++step) {
        const size_t which = rng() % devices.size();
        Device& d = *devices[which];
        auto& list = lists[which];
        const int op = static_cast<int>(rng() % 100);
        if (op < 25) {  // sync
            const long before = Failing(proxy.Counts());
            const CliResult r = d.Run({QStringLiteral("sync")});
            const bool spoiled = Failing(proxy.Counts()) != before;
            if (r.status == 0) ++syncsOk;
            else ++syncsFailed;
            if (r.status == 0 && spoiled) {
                ++successDespiteFault;
                ADD_FAILURE() << "a spoiled sync reported success\n" << Cat(r).toStdString();
            }
            if (r.status != 0 && !spoiled) {
                ++failedWithoutFault;
                ADD_FAILURE() << "a sync failed with nothing spoiled\n" << Cat(r).toStdString();
            }
            list.reset();
            continue;
        }
        if (!list) list = d.Rows();
        std::vector<Row>& rows = *list;
        if (op < 45 || rows.empty()) {  // add
            const QString v = newVersion();
            rows.push_back({d.Add(v.toUtf8()), v, QString()});
            written.insert(v);
            lineOf[v] = v;
            continue;
        }
        const size_t pick = rng() % rows.size();
        Row& row = rows[pick];
        if (op >= 87) {  // delete
            d.Remove(row.id);
            deleted.insert(version(row.title));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(pick));
            continue;
        }
        const QString v = newVersion();
        if (op < 65) {  // edit
            d.Edit(row.id, input(row, v));
            supersede(row, v);
            row.title = v;
        } else if (op < 77) {  // tag change
            d.Ok({QStringLiteral("edit"), QString::number(row.id), QStringLiteral("--tag"), tags[rng() % 3]},
                 input(row, v));
            supersede(row, v);
            list.reset();
        } else {  // record password set or removed, and a new version under it
            if (row.locked)
                d.Ok({QStringLiteral("lock"), QString::number(row.id)}, kRecordPassword + "\n\n\n");
            else
                d.Ok({QStringLiteral("lock"), QString::number(row.id)}, kRecordPassword + '\n' + kRecordPassword + '\n');
            row.locked = !row.locked;
            d.Edit(row.id, input(row, v));
            supersede(row, v);
            row.title = v;
        }
    }
    const std::map<std::string, long> injected = proxy.Counts();

    // Clean syncs, then a fresh file reads the notebook.
    for (auto& d : devices) d->UseService(service.BaseUrl());
    for (int round = 0; round < 2; ++round)
        for (auto& d : devices) d->Sync();
    auto fresh = std::make_unique<Device>(QStringLiteral("fresh"), service.BaseUrl());
    fresh->Create();
    fresh->Login();
    fresh->Ok({QStringLiteral("bind"), notebook});
    devices.push_back(std::move(fresh));

    std::vector<std::multiset<QString>> synced(devices.size());
    std::set<QString> present, doubled;
    int copies = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::map<QString, QString> records;  // line of descent -> version held
        const std::vector<Row> rows = devices[i]->Rows();
        std::set<QString> titles;
        for (const Row& r : rows) titles.insert(r.title);
        for (const Row& r : rows) {
            present.insert(version(r.title));
            if (r.title.endsWith(kConflictSuffix)) {
                ++copies;
                // A copy of a version the file also holds as itself: one
                // change taken twice.
                if (titles.count(version(r.title))) {
                    doubled.insert(version(r.title));
                    ADD_FAILURE() << "file " << i << " holds " << r.title.toStdString() << " beside "
                                  << version(r.title).toStdString();
                }
                continue;
            }
            synced[i].insert(r.title + u'|' + r.tags);
            const QString line = lineOf.count(r.title) ? lineOf[r.title] : r.title;
            if (!records.emplace(line, r.title).second) {
                doubled.insert(line);
                ADD_FAILURE() << "file " << i << " holds the record " << line.toStdString() << " twice, as "
                              << records[line].toStdString() << " and " << r.title.toStdString();
            }
        }
    }
    for (size_t i = 1; i < devices.size(); ++i) EXPECT_EQ(synced[0], synced[i]) << "file " << i;
    int kept = 0, lost = 0;
    for (const QString& v : written) {
        if (superseded.count(v) || deleted.count(v)) continue;
        ++kept;
        if (!present.count(v)) {
            ++lost;
            ADD_FAILURE() << v.toStdString() << " was written, never edited or deleted, and is gone";
        }
    }
    std::printf("operations %d: %d syncs ok, %d failed; %zu versions written, %d kept to the end, %zu records "
                "synced, %d conflict copies\n",
                ops, syncsOk, syncsFailed, written.size(), kept, synced[0].size(), copies);
    std::printf("faults injected (of %ld requests):", injected.count("requests") ? injected.at("requests") : 0L);
    for (const auto& [kind, n] : injected)
        if (kind != "requests" && kind != "clean") std::printf(" %s %ld", kind.c_str(), n);
    std::printf("\nrecords lost: %d, records doubled: %zu, spoiled syncs reported as success: %d, clean syncs "
                "failed: %d\n",
                lost, doubled.size(), successDespiteFault, failedWithoutFault);
    EXPECT_GT(kept, 0);
}

}  // namespace
