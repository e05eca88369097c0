// The service client's tests share one world: a temporary HOME (the
// settings file with its "Network" flag lives there), a real notebook file
// opened through the storage module with the real libkvencrypt.so, a
// scripted HTTP service on loopback that the client is pointed at through
// KIVERO_SERVICE_URL, and the client itself bound to the notebook.
//
// Queued calls need an application object on the test's thread; one is made
// for the whole process the first time a fixture starts.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <memory>
#include <string>

#include "scripted_service.h"
#include "shell/KvEncryptApi.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "sync/dmNet.h"
#include "test_home.h"
#include "test_notebook.h"

// Sets an environment variable for the life of the object, then puts the
// earlier value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : _name(name), _old(qgetenv(name)) {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (_old.isNull())
            qunsetenv(_name);
        else
            qputenv(_name, _old);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    QByteArray _old;
};

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "net_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A token as the service issues them: longer than 100 characters.
inline QString LongToken(char fill = 't', int length = 120) { return QString(length, QLatin1Char(fill)); }

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(KvEncrypt::Load()) << "libkvencrypt.so not found beside the test";
        serviceEnv = std::make_unique<ScopedEnv>("KIVERO_SERVICE_URL", service.BaseUrl());
        OpenFreshNotebook();
    }
    void TearDown() override {
        if (net) net->WaitForTasks();
        net.reset();
        book.reset();
    }

    // A new notebook file and a new client bound to it (the earlier ones go).
    void OpenFreshNotebook() {
        if (net) net->WaitForTasks();
        net.reset();
        book = std::make_unique<TestNotebook>();
        const QString path = QDir(home.Path()).filePath(QStringLiteral("notes%1.kvdbx").arg(++notebooks));
        ASSERT_EQ(book->CreateAndOpen(path), KVR_SUCCESS);
        net = std::make_unique<TdmNet>();
        net->Bind(&book->Db());
    }

    KvMemTable& Config() { return book->Config(); }
    TKvDataConfig& Cfg() { return KvDbInner::Config(book->Db()); }

    // Signs the notebook in as user 7 with the given token.
    void SignIn(const QString& token = LongToken()) {
        QString message;
        ASSERT_EQ(Cfg().Login(7, token, QStringLiteral("ann"), message), KVR_SELECT_NOTEBOOK);
    }
    // Signs in and binds the notebook to service notebook 5, keeping its
    // own key mask, and marks it fully synced.
    void SignInAndBind(const QString& token = LongToken()) {
        SignIn(token);
        ASSERT_EQ(Cfg().OnOpoenNotebook(token, Config().AsString(KvField::Kvsession), QStringLiteral("Work"),
                                        QStringLiteral("uuid-of-work"), 5),
                  KVR_SUCCESS);
        Cfg().SetSyncFlag(false);
    }

    // Runs what background tasks queued back to this thread.
    static void RunQueued() { QCoreApplication::sendPostedEvents(); }

    TestHome home;
    ScriptedService service;
    std::unique_ptr<ScopedEnv> serviceEnv;
    std::unique_ptr<TestNotebook> book;
    std::unique_ptr<TdmNet> net;
    int notebooks = 0;
};

// A sign-in answer: status, token header and the user.
inline void ScriptSignIn(ScriptedService& service, const std::string& path, int status,
                         const std::string& token = std::string(120, 't')) {
    service.Answer("POST", path, status, R"({"nickname":"ann","user_id":7})", "application/json",
                   {{"Authorization", token}});
}
