// A temporary HOME for tests of the shell: the Documents folder, the data
// folder below it and the device-identifier file all follow HOME, so each
// test gets a fresh user. XDG_CONFIG_HOME points inside it too, so no
// user-dirs.dirs of the real user can move the Documents folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

class TestHome {
public:
    explicit TestHome(bool withDocuments = true)
        : _oldHome(qgetenv("HOME")), _oldConfig(qgetenv("XDG_CONFIG_HOME")), _oldApp(qgetenv("APP_NAME")) {
        qputenv("HOME", _dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (_dir.path() + QStringLiteral("/.config")).toUtf8());
        qunsetenv("XDG_DOCUMENTS_DIR");
        qunsetenv("APP_NAME");
        if (withDocuments) QDir().mkpath(Documents());
    }
    ~TestHome() {
        Restore("HOME", _oldHome);
        Restore("XDG_CONFIG_HOME", _oldConfig);
        Restore("APP_NAME", _oldApp);
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString Path() const { return _dir.path(); }
    QString Documents() const { return _dir.path() + QStringLiteral("/Documents"); }
    QString DataDir() const { return Documents() + QStringLiteral("/kivero"); }

    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool WriteAll(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

private:
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir _dir;
    QByteArray _oldHome;
    QByteArray _oldConfig;
    QByteArray _oldApp;
};
