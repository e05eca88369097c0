// Whole-file reads and writes for tests, the one copy the fixtures share.
// A read of a file that cannot be opened gives an empty array, so a test
// comparing bytes fails on the comparison with both sides shown; a write
// reports whether every byte reached the file, so a fixture that must not go
// on after a short write can stop.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace KvTestFiles {

inline QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

}  // namespace KvTestFiles
