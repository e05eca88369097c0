// A temporary HOME, so each test gets a fresh user: the Documents folder,
// the data folder below it and the device-identifier file all follow HOME.
// XDG_CONFIG_HOME points inside it too, so no user-dirs.dirs of the real
// user can move the Documents folder; XDG_DOCUMENTS_DIR and APP_NAME are
// cleared for the same reason.
//
// TestHome sets this up for the test's own process and puts the earlier
// values back when it goes. Environment() gives the same settings for a
// program the test starts (the command-line runner), so a child sees the
// same kind of user as the code tested in-process.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "test_files.h"

class TestHome {
public:
    explicit TestHome(bool withDocuments = true)
        : _oldHome(qgetenv("HOME")),
          _oldConfig(qgetenv("XDG_CONFIG_HOME")),
          _oldDocuments(qgetenv("XDG_DOCUMENTS_DIR")),
          _oldApp(qgetenv("APP_NAME")) {
        qputenv("HOME", _dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", ConfigDir(_dir.path()).toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
        qunsetenv("APP_NAME");
        if (withDocuments) QDir().mkpath(Documents());
    }
    ~TestHome() {
        Restore("HOME", _oldHome);
        Restore("XDG_CONFIG_HOME", _oldConfig);
        Restore("XDG_DOCUMENTS_DIR", _oldDocuments);
        Restore("APP_NAME", _oldApp);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString Path() const { return _dir.path(); }
    QString Documents() const { return _dir.path() + QStringLiteral("/Documents"); }
    QString DataDir() const { return Documents() + QStringLiteral("/kivero"); }

    // The environment entries ("NAME=value") that make home the user's home
    // for a child process. The child's environment is built from nothing, so
    // what the constructor clears is simply left out.
    static std::vector<std::string> Environment(const QString& home) {
        return {"HOME=" + home.toStdString(), "XDG_CONFIG_HOME=" + ConfigDir(home).toStdString()};
    }

    static QByteArray ReadAll(const QString& path) { return KvTestFiles::Read(path); }
    static bool WriteAll(const QString& path, const QByteArray& bytes) { return KvTestFiles::Write(path, bytes); }

private:
    static QString ConfigDir(const QString& home) { return home + QStringLiteral("/.config"); }
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir _dir;
    QByteArray _oldHome;
    QByteArray _oldConfig;
    QByteArray _oldDocuments;
    QByteArray _oldApp;
};
