// The service client (TdmNet, as the window uses it) against the built
// kivero-service on loopback: a feedback message the service refuses is the
// call's failure with the service's own words, and a sync says what it did.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "service_process.h"
#include "shell/KvEncryptApi.h"
#include "sync/dmNet.h"
#include "test_home.h"
#include "test_notebook.h"

namespace {

// Each test gets its own service in a fresh temporary directory, with Ann registered.
// KIVERO_SERVICE_URL points the client at that service until TearDown removes it.
class ServiceClient : public ::testing::Test {
protected:
    void SetUp() override {
        // QCoreApplication keeps argc and argv for its whole life, so they are static. It is made
        // only when none exists, and is kept for later tests.
        static int argc = 1;
        static char name[] = "service_client_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<ServiceProcess>(dir.path().toStdString());
        // A port of zero or less means the service did not come up. Its log is printed to show
        // why.
        ASSERT_GT(service->Port(), 0) << service->Log();
        ASSERT_TRUE(service->AddUser("ann@example.org", "Ann", "correct horse"));
        qputenv("KIVERO_SERVICE_URL", QByteArray::fromStdString(service->BaseUrl()));
    }
    void TearDown() override { qunsetenv("KIVERO_SERVICE_URL"); }

    // A new notebook file signed in as Ann, with its client.
    struct Device {
        // Members are destroyed in reverse order, so `net`, which is bound to the notebook's
        // database, goes before `book`.
        TestNotebook book;
        TdmNet net;
    };
    // Order matters: the notebook is created and bound, then the captcha is fetched, then the
    // login is sent with the service's fixed captcha in lower case. KVR_SELECT_NOTEBOOK means Ann
    // is signed in but no notebook is open yet.
    std::unique_ptr<Device> SignedIn(const QString& name) {
        auto d = std::make_unique<Device>();
        EXPECT_EQ(d->book.CreateAndOpen(QDir(home.Path()).filePath(name)), KVR_SUCCESS);
        d->net.Bind(&d->book.Db());
        QByteArray picture;
        QString message;
        EXPECT_EQ(d->net.GetCaptcha(QStringLiteral("ann@example.org"), picture, message), KVR_SUCCESS);
        EXPECT_EQ(d->net.Login(QStringLiteral("ann@example.org"), QStringLiteral("correct horse"),
                               QString::fromLatin1(ServiceProcess::kCaptcha).toLower(), message),
                  KVR_SELECT_NOTEBOOK)
            << message.toStdString();
        return d;
    }

    TestHome home;
    QTemporaryDir dir;
    // Declared after `dir`, so the service is destroyed before its temporary directory is removed.
    std::unique_ptr<ServiceProcess> service;
};

}  // namespace

TEST_F(ServiceClient, ARefusedFeedbackMessageIsTheCallsFailure) {
    auto a = SignedIn(QStringLiteral("a.kvdbx"));
    QString message;
    // 4000 characters are accepted and 4001 are refused, with the service's own sentence passed
    // back in `message`. The single stored comment shows that the refused one was not kept.
    EXPECT_EQ(a->net.SendComments(QString(4000, u'x'), message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(a->net.SendComments(QString(4001, u'x'), message), KVR_SHOW_ERROR);
    EXPECT_EQ(message, QStringLiteral("The message is longer than 4000 characters."));
    ASSERT_EQ(a->net.GetComments(message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(a->net.FDMemTableComments()->RecordCount(), 1);
}

TEST_F(ServiceClient, EachSyncSaysWhatItDid) {
    auto a = SignedIn(QStringLiteral("a.kvdbx"));
    qint64 one = 0, two = 0;
    ASSERT_EQ(a->book.AddRecord(one, QStringLiteral("One"), QString()), KVR_SUCCESS);
    ASSERT_EQ(a->book.AddRecord(two, QStringLiteral("Two"), QString()), KVR_SUCCESS);
    QString message;
    ASSERT_EQ(a->net.CreateNotebook(QStringLiteral("Home"), QString(), message), KVR_SUCCESS) << message.toStdString();
    const qint64 notebook = a->net.FDMemTableNotebooks()->AsInt(QStringLiteral("id"));
    ASSERT_EQ(a->net.OpenNotebook(notebook, QString(), message), KVR_SUCCESS) << message.toStdString();
    // The two records added before the notebook was opened are sent by this first sync.
    ASSERT_EQ(a->net.DoSync(message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(a->net.LastSyncSummary().sent, 2);
    EXPECT_EQ(a->net.LastSyncSummary().received, 0);

    // A second device on the same account opens the same notebook id and receives those two
    // records, with no conflicts.
    auto b = SignedIn(QStringLiteral("b.kvdbx"));
    ASSERT_EQ(b->net.OpenNotebook(notebook, QString(), message), KVR_SUCCESS) << message.toStdString();
    ASSERT_EQ(b->net.DoSync(message), KVR_SUCCESS) << message.toStdString();
    EXPECT_EQ(b->net.LastSyncSummary().sent, 0);
    EXPECT_EQ(b->net.LastSyncSummary().received, 2);
    EXPECT_EQ(b->net.LastSyncSummary().conflicts, 0);

    // A failed sync leaves the summary at zero.
    service.reset();
    EXPECT_EQ(b->net.DoSync(message), KVR_SHOW_ERROR);
    EXPECT_EQ(b->net.LastSyncSummary().received, 0);
}
