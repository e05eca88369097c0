// A notebook file on its own device (its own HOME), changed with the built
// kivero-cli and synced with a service, as the end-to-end tests and the soak
// drive it. Every device signs in as the same account.
#pragma once

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

#include "cli_runner.h"
#include "service_process.h"

namespace {

const QByteArray kAccount = "ann@example.org";
const QByteArray kPassword = "correct horse";
const QString kConflictSuffix = QStringLiteral(" - Conflicted item");

// One row of `ls`: id, kind, title, tags.
struct Row {
    qint64 id = 0;
    QString title, tags;
    bool locked = false;
};

// A notebook file on its own device (HOME), talking to the service.
class Device {
public:
    Device(const QString& name, const std::string& serviceUrl) : _cli(_home.path()) {
        UseService(serviceUrl);
        _file = _home.filePath(name + QStringLiteral(".kvdbx"));
    }
    // Later runs talk to the service at url (such as a proxy in front of it).
    void UseService(const std::string& url) {
        _cli = CliRunner(_home.path());
        _cli.SetEnv(QStringLiteral("KIVERO_SERVICE_URL"), QString::fromStdString(url));
    }
    CliResult Run(QStringList args, const QByteArray& input = QByteArray()) const {
        args.insert(1, _file);
        return _cli.Run(args, input);
    }
    // Runs and expects success.
    QString Ok(const QStringList& args, const QByteArray& input = QByteArray()) const {
        const CliResult r = Run(args, input);
        EXPECT_EQ(r.status, 0) << args.join(u' ').toStdString() << "\n" << Cat(r).toStdString();
        return r.out;
    }
    void Create() const { _cli.Run({QStringLiteral("create"), _file}); }
    void Login() const {
        Ok({QStringLiteral("login"), QStringLiteral("--captcha-file"), _home.filePath(QStringLiteral("captcha.png"))},
           kAccount + '\n' + kPassword + '\n' + QByteArray(ServiceProcess::kCaptcha).toLower() + '\n');
    }
    qint64 Add(const QByteArray& doc) const { return Ok({QStringLiteral("add")}, doc).trimmed().toLongLong(); }
    void Edit(qint64 id, const QByteArray& doc) const { Ok({QStringLiteral("edit"), QString::number(id)}, doc); }
    void Remove(qint64 id) const { Ok({QStringLiteral("rm"), QString::number(id), QStringLiteral("--yes")}); }
    void Sync() const { Ok({QStringLiteral("sync")}); }
    const QString& File() const { return _file; }
    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        for (const QString& line : Ok({QStringLiteral("ls")}).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList cells = line.split(u'\t');
            if (cells.size() < 4) continue;
            rows.push_back({cells[0].toLongLong(), cells[2], cells[3], cells[1].contains(QStringLiteral("locked"))});
        }
        return rows;
    }
    // The local id of the record titled title (0 when none or several).
    qint64 IdOf(const QString& title) const {
        qint64 id = 0;
        int n = 0;
        for (const Row& r : Rows())
            if (r.title == title) id = r.id, ++n;
        return n == 1 ? id : 0;
    }
    // `show` without its id line (local ids differ between files).
    QString Show(qint64 id, const QByteArray& input = QByteArray()) const {
        QString out = Ok({QStringLiteral("show"), QString::number(id)}, input);
        out.remove(QRegularExpression(QStringLiteral("^id: .*\\n"), QRegularExpression::MultilineOption));
        return out;
    }

private:
    QTemporaryDir _home;
    CliRunner _cli;
    QString _file;
};

}  // namespace
