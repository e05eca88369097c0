// The data folder and the shared text helpers. The folder is looked up
// through QStandardPaths on every call, so a change of HOME (as in the tests)
// takes effect at once. The only state is FormatUnixTime's per-thread memory
// of the local zone's offsets, which a change of TZ empties.

#include "shell/KvGlobal.h"

#include <stdlib.h>
#include <string.h>
#include <uuid/uuid.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>
#include <algorithm>
#include <string>
#include <vector>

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

namespace {

// Local time is UTC plus an offset that changes only at the zone's
// transitions. Asking the system for every time re-reads the zone each
// call, which dominates printing a long list; so the offset is asked once
// per stretch between two transitions and remembered.
struct ZoneSpan {
    qint64 from;  // first second of the stretch
    qint64 to;    // first second after it
    int offset;   // seconds east of UTC
};

struct ZoneMemory {
    bool known = false;
    bool tzSet = false;
    std::string tz;               // TZ when the stretches were found
    std::vector<ZoneSpan> spans;  // the most recently found first
};

constexpr qint64 kFirst = 0;              // the seconds FormatUnixTime takes
constexpr qint64 kEnd = qint64(1) << 32;  // one past the last of them
constexpr size_t kSpansKept = 16;

// The offset as the system gives it: what the text has always shown.
int SystemOffset(qint64 t) { return QDateTime::fromSecsSinceEpoch(t).offsetFromUtc(); }

// The stretch around t. Its bounds come from the zone's transitions; the
// offset at t and at both ends is the system's own, so a stretch is only
// kept when the system agrees with the transitions found. Otherwise it is
// the one second asked for.
ZoneSpan FindSpan(qint64 t) {
    const int offset = SystemOffset(t);
    ZoneSpan span{t, t + 1, offset};
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) return span;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
    if (zone.offsetFromUtc(at) != offset) return span;
    const QTimeZone::OffsetData before = zone.previousTransition(at.addSecs(1));
    const QTimeZone::OffsetData after = zone.nextTransition(at);
    qint64 from = before.atUtc.isValid() ? std::max(before.atUtc.toSecsSinceEpoch(), kFirst) : kFirst;
    qint64 to = after.atUtc.isValid() ? std::min(after.atUtc.toSecsSinceEpoch(), kEnd) : kEnd;
    if (from > t || to <= t) return span;
    if (SystemOffset(from) != offset || SystemOffset(to - 1) != offset) return span;
    return {from, to, offset};
}

int LocalOffset(qint64 t) {
    thread_local ZoneMemory memory;
    // A new TZ is a new zone.
    const char* tz = getenv("TZ");
    if (!memory.known || memory.tzSet != (tz != nullptr) || (tz && memory.tz != tz)) {
        memory.known = true;
        memory.tzSet = tz != nullptr;
        memory.tz = tz ? tz : "";
        memory.spans.clear();
    }
    for (const ZoneSpan& s : memory.spans)
        if (s.from <= t && t < s.to) return s.offset;
    const ZoneSpan span = FindSpan(t);
    if (memory.spans.size() >= kSpansKept) memory.spans.pop_back();
    memory.spans.insert(memory.spans.begin(), span);
    return span.offset;
}

void Digits(char16_t* at, qint64 value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char16_t>(u'0' + value % 10);
}

}  // namespace

QString FormatUnixTime(quint32 seconds) {
    const qint64 local = static_cast<qint64>(seconds) + LocalOffset(seconds);
    // Days since 1970 to a civil date (proleptic Gregorian).
    qint64 days = local / 86400;
    qint64 rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char16_t text[19] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0',
                         u' ', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    Digits(text, year, 4);
    Digits(text + 5, month, 2);
    Digits(text + 8, day, 2);
    Digits(text + 11, rest / 3600, 2);
    Digits(text + 14, rest / 60 % 60, 2);
    Digits(text + 17, rest % 60, 2);
    return QString(reinterpret_cast<const QChar*>(text), 19);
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
