// The two background tasks: the start-up report and the synced-flag check.
// They run on the client's thread pool and hand their one effect on the
// notebook (the synced mark) back to the owning thread with a queued call,
// which these tests run by hand (RunQueued) to see what happens before and
// after it.
#include <gtest/gtest.h>

#include <QDir>

#include "net_fixture.h"
#include "shell/KvAppConfig.h"

TEST_F(NetTest, TheReportWaitsUntilTheServiceHasAnsweredOnce) {
    service.Answer("POST", "/b/noauth/client", 200, "{}");
    ASSERT_FALSE(TKvAppConfig::GetVisitFlag());  // a fresh installation
    net->DoReportTask(QStringLiteral("1.0.0"));
    net->WaitForTasks();
    EXPECT_TRUE(service.Requests().empty());

    TKvAppConfig::SetVisitFlag();
    net->DoReportTask(QStringLiteral("1.0.0"));
    net->WaitForTasks();
    ASSERT_EQ(service.Requests().size(), 1u);
    const ScriptedRequest report = service.LastRequest();
    EXPECT_EQ(report.path, "/b/noauth/client");
    EXPECT_EQ(report.Param("uuid").size(), 22u);
    EXPECT_EQ(report.Param("version"), "1.0.0");
    EXPECT_EQ(report.Param("from"), "10");
    EXPECT_EQ(report.Param("os"), "2");
    EXPECT_FALSE(report.HasHeader("Authorization"));
}

TEST_F(NetTest, TheSyncedFlagTaskMarksTheNotebookOnlyThroughTheQueuedCall) {
    struct Case {
        int counts;
        qint64 syncedAfter;
    };
    for (const Case c : {Case{3, 0}, Case{0, 1}}) {
        OpenFreshNotebook();
        SignInAndBind();
        service.Answer("GET", "/b/user/records/synced/0", 200, "{\"counts\":" + std::to_string(c.counts) + "}");
        service.ClearRequests();
        ASSERT_EQ(Config().AsInt(KvField::Synced), 1);
        net->DoGetSyncedFlagTask();
        net->WaitForTasks();
        ASSERT_EQ(service.Requests().size(), 1u) << c.counts;
        EXPECT_EQ(service.LastRequest().Header("Authorization"), LongToken().toStdString());
        EXPECT_EQ(Config().AsInt(KvField::Synced), 1) << "changed from the task's thread";
        EXPECT_TRUE(TKvAppConfig::GetVisitFlag());
        RunQueued();
        EXPECT_EQ(Config().AsInt(KvField::Synced), c.syncedAfter) << c.counts;
    }
}

TEST_F(NetTest, TheSyncedFlagTaskAsksOnlyForASyncedBoundNotebook) {
    service.Answer("GET", "/b/user/records/synced/0", 200, R"({"counts":3})");
    SignIn();  // signed in, no notebook bound
    Cfg().SetSyncFlag(false);
    net->DoGetSyncedFlagTask();
    net->WaitForTasks();
    SignInAndBind();
    Cfg().SetSyncFlag(true);  // changes not yet sent
    net->DoGetSyncedFlagTask();
    net->WaitForTasks();
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(NetTest, TheSyncedFlagLeavesAClosedOrChangedNotebookAlone) {
    service.Answer("GET", "/b/user/records/synced/0", 200, R"({"counts":3})");
    enum class Then { OpenAnother, Unbind, Unload };
    for (const Then then : {Then::OpenAnother, Then::Unbind, Then::Unload}) {
        OpenFreshNotebook();
        SignInAndBind();
        net->DoGetSyncedFlagTask();
        net->WaitForTasks();
        switch (then) {
            case Then::OpenAnother: {
                const QString other = QDir(home.Path()).filePath(QStringLiteral("other%1.kvdbx").arg(notebooks));
                ASSERT_EQ(book->CreateAndOpen(other), KVR_SUCCESS);
                SignInAndBind();  // bound to the same service notebook, another file
                break;
            }
            case Then::Unbind:
                net->Bind(nullptr);
                break;
            case Then::Unload:
                Cfg().Unload();
                break;
        }
        const qint64 before = Config().AsInt(KvField::Synced);
        RunQueued();
        EXPECT_EQ(Config().AsInt(KvField::Synced), before) << static_cast<int>(then);
        net->Bind(&book->Db());
    }
}

TEST_F(NetTest, TheSyncedFlagAskedDirectlyMarksTheNotebookAtOnce) {
    SignInAndBind();
    service.Answer("GET", "/b/user/records/synced/0", 200, R"({"counts":3})");
    QString message;
    EXPECT_EQ(net->GetSyncedFlag(message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(Config().AsInt(KvField::Synced), 0);
    EXPECT_TRUE(TKvAppConfig::GetVisitFlag());
}
