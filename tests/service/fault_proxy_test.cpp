// A sync spoiled on the way: the built kivero-cli syncs through the fault
// proxy in front of the built kivero-service. Whatever goes wrong (the
// request never arrives, the answer never comes, comes in part or garbled,
// a gateway answers 502, the answer is later than the client waits),
// kivero-cli reports a failure and never success, and the next sync on a
// clean line puts both sides right: every record once, no copy of an edit
// the service already holds.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <thread>

#include "cli_device.h"
#include "fault_proxy.h"
#include "service_process.h"

namespace {

struct FaultCase {
    const char* name;
    std::vector<std::string> args;  // the proxy's, besides --to and --counts
    const char* counted;            // the count the fault shows in
    bool syncFails;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SpoiledSync : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SpoiledSync, IsAFailureAndTheNextSyncPutsItRight) {
    const FaultCase& fault = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServiceProcess service(dir.path().toStdString());
    ASSERT_GT(service.Port(), 0) << service.Log();
    ASSERT_TRUE(service.AddUser(kAccount.toStdString(), "Ann", kPassword.toStdString()));

    Device a(QStringLiteral("a"), service.BaseUrl());
    a.Create();
    a.Add("v1");
    a.Login();
    const QString made = a.Ok({QStringLiteral("notebook-create"), QStringLiteral("Home")});
    const QString notebook = made.section(u'\t', 0, 0);
    a.Ok({QStringLiteral("bind"), notebook});

    // A new record and an edit of a synced one go through the proxy.
    a.Add("v2");
    a.Edit(a.IdOf(QStringLiteral("v1")), "v3");
    std::vector<std::string> args = fault.args;
    args.insert(args.end(), {"--rate", "100", "--only", "/b/user/records/sync"});
    FaultProxy proxy(dir.path().toStdString(), service.Port(), args);
    ASSERT_GT(proxy.Port(), 0) << proxy.Log();
    a.UseService(proxy.BaseUrl());
    const CliResult spoiled = a.Run({QStringLiteral("sync")});
    EXPECT_EQ(proxy.Counts()[fault.counted], 1);
    if (fault.syncFails) {
        EXPECT_NE(spoiled.status, 0) << Cat(spoiled).toStdString();
        EXPECT_FALSE(spoiled.out.contains(QStringLiteral("Synced with"))) << Cat(spoiled).toStdString();
        EXPECT_FALSE(spoiled.err.isEmpty());
    } else {
        EXPECT_EQ(spoiled.status, 0) << Cat(spoiled).toStdString();
    }
    // A request the proxy holds back may reach the service after the client
    // gave up; let it land before the clean sync.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    a.UseService(service.BaseUrl());
    a.Sync();
    Device b(QStringLiteral("b"), service.BaseUrl());
    b.Create();
    b.Login();
    b.Ok({QStringLiteral("bind"), notebook});
    // Every record once on both sides; the edit the service already held
    // when it came again is no conflict, so no copy of it either.
    for (Device* d : {&a, &b}) {
        std::multiset<QString> titles;
        for (const Row& r : d->Rows()) titles.insert(r.title);
        EXPECT_EQ(titles, (std::multiset<QString>{QStringLiteral("v2"), QStringLiteral("v3")}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpoiledSync,
    ::testing::Values(FaultCase{"CutBeforeForwarding", {"--faults", "cut-before"}, "cut-before", true},
                      FaultCase{"CutAfterTheServiceAnswered", {"--faults", "cut-after"}, "cut-after", true},
                      FaultCase{"TruncatedAnswer", {"--faults", "truncate"}, "truncate", true},
                      FaultCase{"CorruptedAnswer", {"--faults", "corrupt"}, "corrupt", true},
                      FaultCase{"GatewayAnswers502", {"--faults", "502"}, "502", true},
                      FaultCase{"ShortDelay", {"--faults", "delay", "--delay-ms", "300-300"}, "delay", false},
                      // Later than the client's read time-out for a sync (6 s).
                      FaultCase{"AnswerLaterThanTheClientWaits",
                                {"--faults", "delay", "--delay-ms", "6500-6500"}, "delay", true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
