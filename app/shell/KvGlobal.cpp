// The data folder and the shared text helpers. Nothing here holds state; the
// folder is looked up through QStandardPaths on every call, so a change of
// HOME (as in the tests) takes effect at once.

#include "shell/KvGlobal.h"

#include <uuid/uuid.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace KvGlobal {

QString AppDataDir() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString dir = QDir::cleanPath(documents + QLatin1Char('/') + QStringLiteral("kivero"));
    if (!QFileInfo(dir).isDir()) {
        // One level only: the Documents folder itself is the desktop's business.
        QDir().mkdir(dir);
    }
    return dir;
}

QString AppDataFile(const QString& name) { return AppDataDir() + QLatin1Char('/') + name; }

QString DefaultNotebookPath() { return AppDataFile(QStringLiteral("default.kvdbx")); }

QString ExtractFileTitle(const QString& path) {
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name;
}

QString FormatUnixTime(quint32 seconds) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds))
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString NormalizeUrl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    const QString url = text.mid(begin, end - begin);
    if (url.isEmpty()) return url;
    const QStringView head = QStringView(url).left(7);
    if (head == QLatin1String("http://") || head == QLatin1String("https:/")) return url;
    return QStringLiteral("http://") + url;
}

QString NewGuidString() {
    uuid_t id;
    uuid_generate_time(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return QLatin1Char('{') + QString::fromLatin1(text) + QLatin1Char('}');
}

}  // namespace KvGlobal
