// The device-identifier file. The file is written through QSaveFile, so a
// reader never sees a half-written identifier and a failed write leaves no
// file behind; two first calls racing both succeed and the later rename wins.

#include "shell/MacDeviceIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>

#include "shell/KvGlobal.h"
#include "shell/KvLog.h"

namespace MacDeviceIdentifier {

namespace {

QString TrimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

QString ErrorId() { return QStringLiteral("Err_") + QString::number(QRandomGenerator::global()->bounded(1000000)); }

}  // namespace

QString DeviceIdFilePath() {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return QString();
    QString app = qEnvironmentVariable("APP_NAME");
    if (app.isEmpty()) app = QStringLiteral("kivero");
    return home + QStringLiteral("/.") + app + QStringLiteral("_device_id.txt");
}

QString ReadOrCreateDeviceId() {
    const QString path = DeviceIdFilePath();
    if (path.isEmpty()) {
        KvLog::Log(QStringLiteral("Device id: HOME is not set"));
        return ErrorId();
    }

    const QFileInfo info(path);
    if (info.exists()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            KvLog::Log(QStringLiteral("Device id: cannot read ") + path);
            return ErrorId();
        }
        // The UTF-8 decoder drops a byte-order mark at the start.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString id = TrimControl(decoder(file.readAll()));
        if (!id.isEmpty()) return id;
    }

    QString id = KvGlobal::NewGuidString();
    id.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));

    if (!QDir().mkpath(info.absolutePath())) {
        KvLog::Log(QStringLiteral("Device id: cannot create folder ") + info.absolutePath());
        return ErrorId();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(id.toUtf8()) != id.size() || !file.commit()) {
        KvLog::Log(QStringLiteral("Device id: cannot write ") + path);
        return ErrorId();
    }
    return id;
}

}  // namespace MacDeviceIdentifier
