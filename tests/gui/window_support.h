// Small helpers the window's own tests share: the program's log captured in
// a file, and the settings read back.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "shell/KvLog.h"

// Points the log at a file of its own for the test; the window's creation
// (KvLog::Init) picks it up. The sink goes back to empty afterwards.
class LogCapture {
public:
    LogCapture() : _path(_dir.path() + QStringLiteral("/kivero.log")) {
        qputenv("KIVERO_LOG", _path.toUtf8());
        KvLog::Init();
    }
    ~LogCapture() {
        qunsetenv("KIVERO_LOG");
        KvLog::Init();
    }
    QStringList Lines() const {
        QFile f(_path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // How many lines end with the text (lines may carry a time stamp first).
    int Count(const QString& text) const {
        int n = 0;
        for (const QString& line : Lines())
            if (line.endsWith(text)) ++n;
        return n;
    }

private:
    QTemporaryDir _dir;
    QString _path;
};
