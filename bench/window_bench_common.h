// What the window benchmarks share: milliseconds from a timer's
// nanoseconds, the process's peak resident memory, and one figure printed
// as "name value" per line for the driver that collects them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <cstdio>

namespace KvWindowBench {

inline double Ms(qint64 ns) { return static_cast<double>(ns) / 1e6; }

// Peak resident memory of this process in KiB (VmHWM); -1 when unknown.
inline long PeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

inline void Figure(const char* name, double value) { std::printf("%s %.3f\n", name, value); }

}  // namespace KvWindowBench
