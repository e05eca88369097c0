// TKvDataMigration: the CSV dialect of the notebook's export file, written
// and read by hand because it is Kivero's own: every field quoted, "" for a
// quote, one space after a trailing backslash, and a record ends at a CR LF
// outside quotes (a quoted field keeps its own line breaks).
//
// Both directions stream: neither holds the notebook or the file whole.
// Export reads the encoded rows a batch at a time, decodes them on the
// workers (KvWorkers) and writes the lines in order into a device, the
// three overlapping; for a file that is a QSaveFile, which only replaces
// the target once every write and the sync have succeeded. Import first
// checks the file is UTF-8 text, a block at a time, then reads it again as
// bytes (every byte the parser looks for is ASCII, so it never splits a
// character), cuts it into records and fields, checks and encodes each
// record and inserts it inside one transaction that is committed only
// after the last record: any failure leaves the notebook untouched. The
// parsing runs on a thread of its own and the checking and encoding of a
// batch of records on the workers; the connection and the inserts stay on
// the calling thread, in the file's order.
//
// The reader also takes ordinary CSV: unquoted fields run to the next comma
// with the blanks around them dropped, and a bare LF ends a line as CR LF
// does. What it cannot read exactly (an unterminated quote, text after a
// closing quote, a CR alone) refuses the file instead of guessing.
#include "storage/KvDataMigration.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "shell/KvProgress.h"
#include "storage/KvBatchQueue.h"
#include "storage/KvConnection.h"
#include "storage/KvInputCheck.h"
#include "storage/KvRecordCodec.h"
#include "storage/KvRecordColumns.h"
#include "storage/KvSchema.h"
#include "storage/KvWorkers.h"

namespace {

const char* const kColumnLine = "created time,title,url,favorited,mask,tip,login,password,content,tags";
const QByteArray kFirstColumn = "created time";

// The record id comes last so that the columns of the file keep their
// places; it only names a record whose fields do not decode.
const char* const kExportSql =
    "SELECT created_at,title,url,favorited,url_account,url_password,doc,password_checksum,password_tip,tags,id "
    "FROM records ;";

const char* const kImportSql =
    "INSERT INTO records (title,url,doc,url_account,url_password,password_tip,password_checksum,tags,favorited,"
    "created_at,visited_at,synced)  VALUES (:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,0);";

// Records coded on the workers at a time: enough to keep them busy, few
// enough that the batches in flight (about three per stage boundary) stay
// small. 2,048 was a little faster and held a third more memory.
constexpr qsizetype kBatch = 1024;
// An import's records hold their text twice (as read and as encoded) and
// its pace is set by the inserts, not the coding: half the batch.
constexpr qsizetype kImportBatch = kBatch / 2;
// An import reads its file this many bytes at a time.
constexpr qsizetype kReadChunk = 1024 * 1024;

std::atomic<qsizetype> g_batch{0};
std::atomic<qsizetype> g_readChunk{0};

qsizetype BatchRecords(qsizetype usual) {
    const qsizetype n = g_batch.load();
    return n > 0 ? n : usual;
}
qsizetype ReadChunk() {
    const qsizetype n = g_readChunk.load();
    return n > 0 ? n : kReadChunk;
}
// A record needs the fields up to the document; the tags are optional.
constexpr int kMinFields = 9;
// An older layout starts with a column line of eleven columns and no header.
constexpr int kColumnLineOnlyFields = 11;
namespace Col = KvRecordColumns;

// A file that cannot be imported as it is; the message names the line.
class CsvRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file could not be read to its end; the system's reason.
class CsvReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(int line, const QString& reason) {
    throw CsvRefusal(QStringLiteral("line %1: %2").arg(line).arg(reason).toStdString());
}

void LogException(const std::exception& e) {
    KvLog::Log(QStringLiteral("Excpetion occures : ") + QString::fromUtf8(e.what()));
}

// A blank as the comma-text rule sees it: any code up to 32.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The system's reason texts for a full disk or quota, as Qt reports them.

bool IsDiskFull(const QString& reason) {
    return reason == qt_error_string(ENOSPC) || reason == qt_error_string(EDQUOT);
}

// ---------------------------------------------------------------- export

// A device may take part of the bytes; the rest goes after it until the
// device fails or takes nothing.
bool WriteAll(QIODevice& device, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<qsizetype>(n);
    }
    return true;
}

// A read transaction from Begin to End (or the end of its life), unless the
// connection already is in a transaction of its own.
class ReadTransaction {
public:
    explicit ReadTransaction(SQLite::Database& db) : _db(db) {}
    ~ReadTransaction() { End(); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    void Begin() {
        if (sqlite3_get_autocommit(_db.getHandle()) == 0) return;
        _db.exec("BEGIN");
        _open = true;
    }
    // Only read: ending it cannot lose anything.
    void End() {
        if (!_open) return;
        _open = false;
        if (sqlite3_exec(_db.getHandle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(_db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    SQLite::Database& _db;
    bool _open = false;
};

struct StoredRow {
    qint64 created = 0;
    qint64 favorited = 0;
    qint64 id = 0;
    std::string title, url, account, password, doc, mask, tip, tags;
};

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A field that does not decode: which record and which field.
class DecodeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Undecodable(qint64 id, const char* field) {
    throw DecodeFailure(QStringLiteral("record %1: the %2 does not decode with the record key")
                            .arg(id)
                            .arg(QLatin1String(field))
                            .toStdString());
}

void AppendField(QByteArray& line, const QString& text, bool first = false) {
    if (!first) line += ',';
    line += '"';
    line += text.toUtf8();
    line += '"';
}

void AppendNumber(QByteArray& line, qint64 value, bool first = false) {
    if (!first) line += ',';
    line += '"';
    line += QByteArray::number(value);
    line += '"';
}

// The field as EscapeCsvField and AppendField together would write it, done
// on the UTF-8 bytes in one pass: every quote doubled and, with backslash,
// one space after a trailing backslash (and the spaces after it). Quotes,
// spaces and backslashes are ASCII, so the bytes decide as the text would.
void AppendEscaped(QByteArray& line, const QString& text, bool backslash = true) {
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    line += ",\"";
    while (p < end) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (quote == nullptr) {
            line.append(p, end - p);
            break;
        }
        line.append(p, quote + 1 - p);
        line += '"';
        p = quote + 1;
    }
    if (backslash) {
        const char* q = utf8.constData() + utf8.size();
        while (q > utf8.constData() && q[-1] == ' ') --q;
        if (q > utf8.constData() && q[-1] == '\\') line += ' ';
    }
    line += '"';
}

QString DoubleQuotes(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return out;
}

// One record line with its CR LF. Throws DecodeFailure when a stored field
// does not decode with the record key: a damaged value is never written as
// an empty or raw field.
QByteArray FormatRow(const StoredRow& r, const KvRecordCodec& codec) {
    const bool locked = !r.mask.empty();
    QString title, url, tip, tags, account, password, doc;
    const auto decodeTitle = [&](const std::string& stored, Col::Index i) {
        return codec.DecodeTitleKept(FromStd(stored), Col::Of(i).name);
    };
    const auto decodeContent = [&](const std::string& stored, Col::Index i) {
        return codec.DecodeContentKept(FromStd(stored), codec.Key(), Col::Of(i).compressed, Col::Of(i).name);
    };
    try {
        title = decodeTitle(r.title, Col::Title);
        url = decodeTitle(r.url, Col::Url);
        tip = decodeTitle(r.tip, Col::Hint);
        tags = decodeTitle(r.tags, Col::Tags);
        if (locked) {
            account = FromStd(r.account);
            password = FromStd(r.password);
            doc = FromStd(r.doc);
        } else {
            account = decodeContent(r.account, Col::Account);
            password = decodeContent(r.password, Col::AccountPassword);
            doc = decodeContent(r.doc, Col::Document);
        }
    } catch (const KvCodecError& e) {
        Undecodable(r.id, e.Field());
    }
    QByteArray line;
    line.reserve(static_cast<qsizetype>(r.doc.size() + r.title.size() + 256));
    AppendNumber(line, r.created, true);
    AppendEscaped(line, title);
    AppendEscaped(line, url);
    AppendNumber(line, r.favorited);
    AppendField(line, FromStd(r.mask));
    AppendEscaped(line, tip);
    AppendEscaped(line, account);
    AppendEscaped(line, password, false);
    AppendEscaped(line, doc);
    AppendEscaped(line, tags);
    line += "\r\n";
    return line;
}

// The path a write to path lands on: symbolic links followed (also one that
// points to no file yet), the folder made canonical.
QString LandingPath(const QString& path) {
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops) {
        const QString target = info.symLinkTarget();
        if (target.isEmpty()) break;
        info = QFileInfo(target);
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

bool SameInode(const QString& a, const QString& b) {
    struct stat sa = {};
    struct stat sb = {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---------------------------------------------------------------- import

// The fields of one record as read: the first ten, undone of their quoting,
// how many there were in all, and the line the record starts on.
struct RawRecord {
    std::array<QByteArray, 10> fields;
    int count = 0;
    int line = 0;
    bool blank = false;  // a line with nothing on it

    void Add(QByteArray&& field) {
        if (count < 10) fields[static_cast<size_t>(count)] = std::move(field);
        ++count;
    }
};

// Cuts the file's text into records and fields, counting physical lines.
// A record ends at CR LF or LF outside quotes; a quoted field runs to its
// closing quote, "" standing for one quote; an unquoted field runs to the
// next comma, the blanks around it dropped; a comma at the end of the line
// adds an empty last field.
class CsvReader {
public:
    // Reads device from where it stands, chunk bytes at a time (at least
    // 4); a byte-order mark at its start is no part of the first line.
    CsvReader(QIODevice& device, qsizetype chunk) : _device(device), _chunk(std::max<qsizetype>(chunk, 4)) { Point(0); }

    // How far into the file the reader has come, in bytes.
    qint64 Offset() const { return _base + (_p - _buf.constData()); }

    // The next record that is not a blank line; false at the end. Only
    // what is in memory is parsed: a record that reaches the end of it
    // (or a refusal met there) is read again once more of the file is in,
    // so records and refusals are the same whatever the piece size.
    bool Next(RawRecord& record) {
        for (;;) {
            if (_p == _end && !More(_p)) return false;
            const char* const mark = _p;
            const int markLine = _line;
            bool refused = false;
            try {
                record = RawRecord();
                ReadRecord(record);
            } catch (const CsvRefusal&) {
                if (_eof || _end - _p > 1) throw;
                refused = true;
            }
            if (refused || (!_eof && _end - _p <= 1)) {
                const qsizetype markAt = mark - _buf.constData();
                _line = markLine;
                // Past the end of the file the same bytes give the same
                // answer again, now final.
                More(_buf.constData() + markAt);
                continue;
            }
            if (!record.blank) return true;
        }
    }

private:
    // Drops what lies before keep, reads more after what is left, and puts
    // the reader at keep. False when the file had nothing more.
    bool More(const char* keep) {
        const qsizetype kept = keep - _buf.constData();
        _buf.remove(0, kept);
        _base += kept;
        if (_eof) {
            Point(0);
            return false;
        }
        // A record longer than a piece doubles what is read, so reading it
        // again and again stays linear in its size.
        const qsizetype want = std::max(_chunk, _buf.size());
        const qsizetype old = _buf.size();
        _buf.resize(old + want);
        qsizetype got = 0;
        while (got < want) {
            const qint64 n = _device.read(_buf.data() + old + got, want - got);
            if (n < 0) throw CsvReadFailure(_device.errorString().toStdString());
            if (n == 0) {
                _eof = true;
                break;
            }
            got += static_cast<qsizetype>(n);
        }
        _buf.resize(old + got);
        Point(0);
        if (_base == 0 && !_bomSeen && _buf.startsWith("\xEF\xBB\xBF")) _p += 3;
        if (_base == 0 && (_buf.size() >= 3 || _eof)) _bomSeen = true;
        return got > 0 || _p < _end;
    }

    void Point(qsizetype at) {
        _p = _buf.constData() + at;
        _end = _buf.constData() + _buf.size();
    }

    void ReadRecord(RawRecord& record) {
        record.line = _line;
        bool quotedAny = false;
        for (;;) {
            SkipInlineBlanks();
            if (_p < _end && *_p == '"') {
                quotedAny = true;
                record.Add(QuotedField());
            } else {
                record.Add(UnquotedField());
            }
            if (_p < _end && *_p == ',') {
                ++_p;
                continue;
            }
            break;
        }
        EndLine();
        record.blank = !quotedAny && record.count == 1 && record.fields[0].isEmpty();
    }

    void SkipInlineBlanks() {
        while (_p < _end && IsBlank(*_p) && !IsLineEnd(*_p)) ++_p;
    }

    QByteArray QuotedField() {
        const int startLine = _line;
        ++_p;
        QByteArray field;
        const char* start = _p;
        for (;;) {
            if (_p == _end) Refuse(startLine, QStringLiteral("unterminated quoted field"));
            if (*_p == '"') {
                if (_p + 1 < _end && _p[1] == '"') {
                    field.append(start, _p + 1 - start);
                    _p += 2;
                    start = _p;
                    continue;
                }
                break;
            }
            if (*_p == '\n') ++_line;
            ++_p;
        }
        field.append(start, _p - start);
        ++_p;  // the closing quote
        SkipInlineBlanks();
        if (_p < _end && *_p != ',' && !IsLineEnd(*_p)) {
            // Most often a quote left open earlier that took the next
            // record's opening quote as its end.
            const QString reason = QStringLiteral("text after the closing quote of a field");
            if (_line == startLine) Refuse(_line, reason);
            Refuse(
                _line,
                reason + QStringLiteral(" (is the quoted field that opens on line %1 unterminated?)").arg(startLine));
        }
        return field;
    }

    QByteArray UnquotedField() {
        const char* start = _p;
        while (_p < _end && *_p != ',' && !IsLineEnd(*_p)) ++_p;
        const char* stop = _p;
        while (stop > start && IsBlank(stop[-1])) --stop;
        return QByteArray(start, stop - start);
    }

    // At the end of the text, or past CR LF or LF. A CR alone would glue
    // lines together (or split a record) without a sign, so it is refused.
    void EndLine() {
        if (_p == _end) return;
        if (*_p == '\r') {
            if (_p + 1 == _end || _p[1] != '\n')
                Refuse(_line, QStringLiteral("a line ends with CR alone; lines must end with CR LF or LF"));
            ++_p;
        }
        ++_p;  // the LF
        ++_line;
    }

    QIODevice& _device;
    const qsizetype _chunk;
    QByteArray _buf;
    qint64 _base = 0;  // the file offset of _buf's first byte
    const char* _p = nullptr;
    const char* _end = nullptr;
    bool _eof = false;
    bool _bomSeen = false;
    int _line = 1;
};

// A row ready for the insert statement.
struct ImportRow {
    bool skip = false;
    std::string title, url, doc, account, password, tip, mask, tags;
    qint64 favorited = 0, created = 0;
    KvListRow list;  // the row the open list shows for it, in clear
};

qint64 WholeNumber(QByteArray text, const QString& what, int line) {
    text.replace('"', QByteArray());
    text = text.trimmed();
    const char* first = text.constData();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.isEmpty() || ec != std::errc() || ptr != last)
        Refuse(line, QStringLiteral("the %1 is not a whole number").arg(what));
    return value;
}

// Empty, or the form of a stored password mask.
bool IsMask(const QByteArray& mask) {
    return mask.isEmpty() || Col::IsMaskForm(std::string_view(mask.constData(), static_cast<size_t>(mask.size())));
}

// Takes off the one space that export puts after a trailing backslash.
QString Unescape(QString text) {
    qsizetype i = text.size();
    while (i > 0 && text.at(i - 1) == QLatin1Char(' ')) --i;
    if (i < text.size() && i > 0 && text.at(i - 1) == QLatin1Char('\\')) text.chop(1);
    return text;
}

// Blank at both ends only: such a document counts as empty.
bool IsBlankText(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 32) return false;
    return true;
}

// The whole file was checked as UTF-8 before parsing, but it is read again
// for the parse: a file changed in between is refused here, never stored
// with replacement characters.
QString FromBytes(const QByteArray& bytes, int line) {
    if (!QByteArrayView(bytes).isValidUtf8() || bytes.contains('\0'))
        Refuse(line, QStringLiteral("the file is not valid UTF-8 text"));
    return QString::fromUtf8(bytes);
}
std::string Std(const QString& text) { return text.toStdString(); }

// listed: the caller shows the list and wants the row it gets in clear.
ImportRow MakeRow(const RawRecord& r, int columns, const KvRecordCodec& codec, bool listed) {
    if (r.count < kMinFields)
        Refuse(r.line, QStringLiteral("%1 field(s); a record needs at least %2").arg(r.count).arg(kMinFields));
    const auto& f = r.fields;
    ImportRow row;
    row.created = WholeNumber(f[0], QStringLiteral("created time"), r.line);
    if (row.created < 0) Refuse(r.line, QStringLiteral("the created time is negative"));
    row.favorited = WholeNumber(f[3], QStringLiteral("favorite mark"), r.line) != 0 ? 1 : 0;
    if (!IsMask(f[4]))
        Refuse(r.line, QStringLiteral("the mask is not a password mask (empty, or %1 characters of A-Z a-z 0-9 - _)")
                           .arg(Col::kMaskLength));
    row.mask = f[4].toStdString();
    const bool locked = !row.mask.empty();

    QString title = Unescape(FromBytes(f[1], r.line));
    const QString url = Unescape(FromBytes(f[2], r.line));
    const QString tip = Unescape(FromBytes(f[5], r.line));
    // A locked record's secret fields are enciphered with its own password
    // and kept exactly; the backslash rule never applies to their alphabet.
    const QString account = locked ? FromBytes(f[6], r.line) : Unescape(FromBytes(f[6], r.line));
    const QString password = FromBytes(f[7], r.line);
    QString content = locked ? FromBytes(f[8], r.line) : Unescape(FromBytes(f[8], r.line));
    const QString tags = (columns >= 10 && r.count >= 10) ? Unescape(FromBytes(f[9], r.line)) : QString();

    QString reason = KvInputCheck::CheckCoded(title, QLatin1String(Col::Of(Col::Title).name));
    if (reason.isEmpty()) reason = KvInputCheck::CheckRecord(content, url, account, password, tags, tip);
    if (!reason.isEmpty()) Refuse(r.line, reason);

    // Blanks only decide whether there is a document; a kept document keeps
    // them (an indented first line stays indented).
    if (IsBlankText(content)) content = title;
    if (IsBlankText(content)) {
        row.skip = true;
        return row;
    }
    if (!locked && title.isEmpty()) title = KvEncrypt::GetTitleFromDoc(content);
    if (listed) row.list = {0, title, url, tags, tip, QString::fromStdString(row.mask), row.favorited, row.created, 0};
    // A text the library cannot encode is an error, never an empty field.
    try {
        row.title = Std(codec.EncodeTitle(title));
        row.url = Std(codec.EncodeTitle(url));
        row.tip = Std(codec.EncodeTitle(tip));
        row.tags = Std(codec.EncodeTitle(tags));
        if (locked) {
            row.doc = Std(content);
            row.account = Std(account);
            row.password = Std(password);
        } else {
            row.doc = Std(codec.EncodeContent(content, codec.Key(), true));
            row.account = Std(codec.EncodeContent(account, codec.Key(), false));
            row.password = Std(codec.EncodeContent(password, codec.Key(), false));
        }
    } catch (const KvCodecError& e) {
        throw std::runtime_error(
            QStringLiteral("line %1: %2").arg(r.line).arg(QString::fromUtf8(e.what())).toStdString());
    }
    return row;
}

// Binds one encoded row to the import statement and runs it.
void InsertRow(SQLite::Statement& insert, const int (&p)[11], const ImportRow& row, qint64 now) {
    insert.bindNoCopy(p[0], row.title);
    insert.bindNoCopy(p[1], row.url);
    insert.bindNoCopy(p[2], row.doc);
    insert.bindNoCopy(p[3], row.account);
    insert.bindNoCopy(p[4], row.password);
    insert.bindNoCopy(p[5], row.tip);
    insert.bindNoCopy(p[6], row.mask);
    insert.bindNoCopy(p[7], row.tags);
    insert.bind(p[8], static_cast<int64_t>(row.favorited));
    insert.bind(p[9], static_cast<int64_t>(row.created));
    insert.bind(p[10], static_cast<int64_t>(now));
    insert.exec();
    insert.reset();
}

// A record mapped from another program's export: the same checks as a row
// of Kivero's own file, encoded with the record key (it has no record
// password). Its title is the document's, as for any saved record.
ImportRow MakeMappedRow(const KvImportRecord& r, const KvRecordCodec& codec, qint64 now) {
    QString reason = KvInputCheck::CheckRecord(r.doc, r.url, r.account, r.password, r.tags, QString());
    if (reason.isEmpty() && IsBlankText(r.doc)) reason = QStringLiteral("the record has no text to keep");
    if (!reason.isEmpty()) throw CsvRefusal((r.Place() + QStringLiteral(": ") + reason).toStdString());
    ImportRow row;
    const QString title = KvEncrypt::GetTitleFromDoc(r.doc);
    row.favorited = r.favorite ? 1 : 0;
    row.created = now;
    row.list = {0, title, r.url, r.tags, QString(), QString(), row.favorited, row.created, 0};
    try {
        row.title = Std(codec.EncodeTitle(title));
        row.url = Std(codec.EncodeTitle(r.url));
        row.tip = Std(codec.EncodeTitle(QString()));
        row.tags = Std(codec.EncodeTitle(r.tags));
        row.doc = Std(codec.EncodeContent(r.doc, codec.Key(), true));
        row.account = Std(codec.EncodeContent(r.account, codec.Key(), false));
        row.password = Std(codec.EncodeContent(r.password, codec.Key(), false));
    } catch (const KvCodecError& e) {
        throw std::runtime_error((r.Place() + QStringLiteral(": ") + QString::fromUtf8(e.what())).toStdString());
    }
    return row;
}

// The file must be UTF-8 text without NUL; the refusal names the first line
// that is not. The file is read in blocks cut after a line end (never inside
// a character), and each block in pieces of about 256 KiB checked on the
// workers, so each decoded copy stays small however large the file is;
// only the first refused piece is looked at line by line. Returns the
// file's size in bytes.
qint64 CheckText(QIODevice& file) {
    constexpr qsizetype kPiece = 256 * 1024;
    const qsizetype block = ReadChunk();
    QByteArray bytes;
    qint64 linesBefore = 0;  // line ends before bytes' first byte
    qint64 total = 0;
    for (bool eof = false; !eof;) {
        const qsizetype old = bytes.size();
        bytes.resize(old + block);
        qsizetype got = 0;
        while (got < block) {
            const qint64 n = file.read(bytes.data() + old + got, block - got);
            if (n < 0) throw CsvReadFailure(file.errorString().toStdString());
            if (n == 0) {
                eof = true;
                break;
            }
            got += static_cast<qsizetype>(n);
        }
        bytes.resize(old + got);
        total += got;
        // A line longer than what is read so far waits for more.
        const qsizetype usable = eof ? bytes.size() : bytes.lastIndexOf('\n') + 1;
        if (usable == 0) continue;

        std::vector<std::pair<qsizetype, qsizetype>> pieces;  // start, end
        for (qsizetype start = 0; start < usable;) {
            qsizetype end = start + kPiece < usable ? bytes.indexOf('\n', start + kPiece) : -1;
            end = end < 0 || end >= usable ? usable : end + 1;
            pieces.emplace_back(start, end);
            start = end;
        }
        const auto piece = [&](size_t i) {
            return QByteArray::fromRawData(bytes.constData() + pieces[i].first, pieces[i].second - pieces[i].first);
        };
        std::vector<char> refused(pieces.size(), 0);
        std::vector<qint64> lineEnds(pieces.size(), 0);
        KvWorkers::For(static_cast<qsizetype>(pieces.size()), [&](qsizetype i) {
            const QByteArray bytesOf = piece(static_cast<size_t>(i));
            QString text;
            refused[static_cast<size_t>(i)] =
                KvInputCheck::DecodeUtf8(bytesOf, QStringLiteral("the file"), text).isEmpty() ? 0 : 1;
            lineEnds[static_cast<size_t>(i)] = bytesOf.count('\n');
        });
        const auto first = std::find(refused.begin(), refused.end(), 1);
        if (first != refused.end()) {
            const size_t bad = static_cast<size_t>(first - refused.begin());
            qint64 line = 1 + linesBefore;
            for (size_t i = 0; i < bad; ++i) line += lineEnds[i];
            const QByteArray text = piece(bad);
            QString decoded;
            for (qsizetype from = 0; from < text.size(); ++line) {
                qsizetype to = text.indexOf('\n', from);
                if (to < 0) to = text.size();
                const QByteArray one = QByteArray::fromRawData(text.constData() + from, to - from);
                const QString reason = KvInputCheck::DecodeUtf8(one, QStringLiteral("this line"), decoded);
                if (!reason.isEmpty()) Refuse(static_cast<int>(line), reason);
                from = to + 1;
            }
            Refuse(static_cast<int>(line), QStringLiteral("the file is not valid UTF-8 text"));
        }
        for (const qint64 n : lineEnds) linesBefore += n;
        bytes.remove(0, usable);
    }
    return total;
}

}  // namespace

bool TKvDataMigration::Ready() {
    if (_db_connection && _codec.HasKey()) return true;
    _detail = QStringLiteral("no notebook is open");
    KvLog::Log(QStringLiteral("csv: no open notebook"));
    return false;
}

KvActionResult TKvDataMigration::Fail(KvActionResult code, const QString& detail) {
    _detail = detail;
    KvLog::Log(QStringLiteral("csv: ") + detail);
    return code;
}

void TKvDataMigration::SetBatching(qsizetype records, qsizetype readBytes) {
    g_batch = std::max<qsizetype>(records, 0);
    g_readChunk = std::max<qsizetype>(readBytes, 0);
}

QString TKvDataMigration::EscapeCsvField(const QString& text) {
    QString out = DoubleQuotes(text);
    qsizetype i = out.size();
    while (i > 0 && out.at(i - 1) == QLatin1Char(' ')) --i;
    if (i > 0 && out.at(i - 1) == QLatin1Char('\\')) out += QLatin1Char(' ');
    return out;
}

bool TKvDataMigration::IsNotebookFile(const QString& path) const {
    const char* name = sqlite3_db_filename(_db_connection->getHandle(), "main");
    if (name == nullptr || *name == '\0') return false;  // an in-memory database
    const QString notebook = QFile::decodeName(name);
    const QString target = LandingPath(path);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString file = notebook + QLatin1String(suffix);
        if (target == LandingPath(file) || SameInode(path, file)) return true;
    }
    return false;
}

KvActionResult TKvDataMigration::Export(const QString& path, int& count) {
    count = 0;
    if (!Ready()) return KVR_INVALID_INPUT;
    if (IsNotebookFile(path))
        return Fail(KVR_INVALID_PATH,
                    QStringLiteral("%1 is the open notebook or one of its journal files; export elsewhere").arg(path));

    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    // Unbuffered: the export hands over large pieces itself, and each
    // write's failure then carries the system's own reason (a buffered file
    // that wrote part of a piece reports none).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString reason = file.errorString();
        return Fail(IsDiskFull(reason) ? KVR_DISK_FULL : KVR_INVALID_PATH,
                    QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    // The file holds passwords and documents in clear: a new one is the
    // owner's alone. An existing one keeps the permissions it was given.
    if (!existed) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Every byte reaches the disk before the rename: QSaveFile syncs but
    // does not report a failed sync, which on some file systems is where a
    // full disk shows.
    const Commit commit = [&file]() -> QString {
        if (::fsync(file.handle()) != 0) return qt_error_string(errno);
        if (!file.commit()) return file.errorString();
        return QString();
    };
    // Without a commit, QSaveFile drops its temporary file and the target
    // stays as it was.
    return Export(file, path, commit, count);
}

KvActionResult TKvDataMigration::Export(QIODevice& device, const QString& name, const Commit& commit, int& count) {
    count = 0;
    _detail.clear();
    if (!Ready()) return KVR_INVALID_INPUT;

    SQLite::Database& db = *_db_connection;
    // The count in the header and the rows that follow come from one read
    // transaction, so they agree even when another process writes.
    ReadTransaction snapshot(db);
    qint64 total = 0;
    try {
        snapshot.Begin();
        total = db.execAndGet("SELECT count(*) FROM records").getInt64();
    } catch (const std::exception& e) {
        LogException(e);
        return Fail(KvSqliteResultCode(e),
                    QStringLiteral("cannot read the notebook: %1").arg(QString::fromUtf8(e.what())));
    }
    const auto writeFailed = [&]() {
        const QString reason = device.errorString();
        return Fail(IsDiskFull(reason) ? KVR_DISK_FULL : KVR_INVALID_PATH,
                    QStringLiteral("cannot write %1: %2").arg(name, reason));
    };
    const QByteArray header =
        QStringLiteral("kivero,version:%1, %2 items\r\n").arg(KvSchema::kDbVersion).arg(total).toUtf8() + kColumnLine +
        "\r\n";
    if (!WriteAll(device, header)) return writeFailed();

    // Three stages overlap: this thread, which owns the connection, reads
    // batch N+1 while the coder decodes batch N on the workers and the
    // writer writes batch N-1. Each queue holds one batch, so memory stays
    // a few batches whatever the notebook's size. The first stage to fail
    // stops the others.
    struct Coded {
        QByteArray bytes;
        qsizetype records = 0;
    };
    KvBatchQueue<std::vector<StoredRow>> toCode(1);
    KvBatchQueue<Coded> toWrite(1);
    const auto stopAll = [&] {
        toCode.Stop();
        toWrite.Stop();
    };
    std::exception_ptr codeFailure;
    bool writeFailure = false;
    std::atomic<qint64> written{0};

    std::thread coder([&] {
        std::vector<StoredRow> rows;
        std::vector<QByteArray> lines;
        try {
            while (toCode.Pop(rows)) {
                const qsizetype n = static_cast<qsizetype>(rows.size());
                lines.assign(rows.size(), QByteArray());
                KvWorkers::For(n, [&](qsizetype i) {
                    lines[static_cast<size_t>(i)] = FormatRow(rows[static_cast<size_t>(i)], _codec);
                });
                rows = std::vector<StoredRow>();
                qsizetype size = 0;
                for (const QByteArray& line : lines) size += line.size();
                Coded piece;
                piece.bytes.reserve(size);
                for (QByteArray& line : lines) {
                    piece.bytes += line;
                    line = QByteArray();
                }
                piece.records = n;
                if (!toWrite.Push(std::move(piece))) break;
            }
        } catch (...) {
            codeFailure = std::current_exception();
            stopAll();
        }
        toWrite.Close();
    });
    std::promise<void> writerDone;
    std::future<void> writerEnded = writerDone.get_future();
    std::thread writer([&] {
        Coded piece;
        while (toWrite.Pop(piece)) {
            if (!WriteAll(device, piece.bytes)) {
                writeFailure = true;
                stopAll();
                break;
            }
            written += piece.records;
            piece = Coded();
        }
        writerDone.set_value();
    });

    std::exception_ptr readFailure;
    qint64 read = 0;
    try {
        const size_t batch = static_cast<size_t>(BatchRecords(kBatch));
        SQLite::Statement q(db, kExportSql);
        std::vector<StoredRow> rows;
        rows.reserve(batch);
        for (bool going = true; going && q.executeStep();) {
            KvProgress::Tick();
            StoredRow r;
            r.created = q.getColumn(0).getInt64();
            r.title = q.getColumn(1).getString();
            r.url = q.getColumn(2).getString();
            r.favorited = q.getColumn(3).getInt64();
            r.account = q.getColumn(4).getString();
            r.password = q.getColumn(5).getString();
            r.doc = q.getColumn(6).getString();
            r.mask = q.getColumn(7).getString();
            r.tip = q.getColumn(8).getString();
            r.tags = q.getColumn(9).getString();
            r.id = q.getColumn(10).getInt64();
            rows.push_back(std::move(r));
            ++read;
            if (rows.size() < batch) continue;
            KvProgress::SetCounts(written.load(), total);
            going = toCode.Push(std::move(rows));
            rows = std::vector<StoredRow>();
            rows.reserve(batch);
        }
        if (!rows.empty()) toCode.Push(std::move(rows));
    } catch (...) {
        readFailure = std::current_exception();
        stopAll();
    }
    toCode.Close();
    // The waiter keeps turning while the last batches are coded and written.
    while (writerEnded.wait_for(std::chrono::milliseconds(KvProgress::kIntervalMs)) != std::future_status::ready) {
        KvProgress::SetCounts(written.load(), total);
        KvProgress::Tick();
    }
    writer.join();
    coder.join();
    snapshot.End();

    try {
        if (readFailure) std::rethrow_exception(readFailure);
        if (codeFailure) std::rethrow_exception(codeFailure);
    } catch (const DecodeFailure& e) {
        return Fail(KVR_LOCAL_DB_ERROR, QString::fromUtf8(e.what()) + QStringLiteral("; nothing was exported"));
    } catch (const std::exception& e) {
        LogException(e);
        if (readFailure)
            return Fail(KvSqliteResultCode(e),
                        QStringLiteral("cannot read the notebook: %1").arg(QString::fromUtf8(e.what())));
        return Fail(KVR_LOCAL_DB_ERROR, QStringLiteral("export failed: %1").arg(QString::fromUtf8(e.what())));
    }
    if (writeFailure) return writeFailed();
    if (read != total)
        return Fail(KVR_LOCAL_DB_ERROR, QStringLiteral("the notebook changed while it was read; nothing was exported"));
    KvProgress::SetCounts(total, total);
    const QString reason = commit ? commit() : QString();
    if (!reason.isEmpty())
        return Fail(IsDiskFull(reason) ? KVR_DISK_FULL : KVR_INVALID_PATH,
                    QStringLiteral("cannot write %1: %2").arg(name, reason));
    count = static_cast<int>(total);
    return KVR_SUCCESS;
}

int TKvDataMigration::ImportRows(QIODevice& file, std::vector<KvListRow>* added) {
    CsvReader reader(file, ReadChunk());

    RawRecord header;
    if (!reader.Next(header)) Refuse(1, QStringLiteral("the file is empty"));
    RawRecord columnLine;
    if (header.count == kColumnLineOnlyFields && header.fields[0] == kFirstColumn) {
        // The older layout: an eleven-column line first, without the header.
        columnLine = header;
    } else {
        if (header.count < 2 || header.fields[0] != "kivero" || !header.fields[1].startsWith("version"))
            Refuse(header.line > 0 ? header.line : 1,
                   QStringLiteral("no \"kivero,version\" header line; this is not a notebook's CSV export"));
        if (!reader.Next(columnLine)) Refuse(header.line + 1, QStringLiteral("the column line is missing"));
    }
    if (columnLine.fields[0] != kFirstColumn)
        Refuse(columnLine.line, QStringLiteral("the column line must follow the header (it starts with \"%1\")")
                                    .arg(QString::fromLatin1(kFirstColumn)));
    const int columns = columnLine.count;
    KvLog::Log(QStringLiteral("csv import coumns :%1").arg(columns));
    if (columns < kMinFields)
        Refuse(columnLine.line,
               QStringLiteral("the column line has %1 column(s); at least %2 are needed").arg(columns).arg(kMinFields));

    const qint64 now = KvClock::Now();
    const qint64 fileSize = file.size();
    SQLite::Database& db = *_db_connection;
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, kImportSql);
    const int p[] = {insert.getIndex(":p2"),  insert.getIndex(":p3"),  insert.getIndex(":p4"), insert.getIndex(":p5"),
                     insert.getIndex(":p6"),  insert.getIndex(":p7"),  insert.getIndex(":p8"), insert.getIndex(":p9"),
                     insert.getIndex(":p10"), insert.getIndex(":p11"), insert.getIndex(":p12")};

    // Three stages overlap: the parser cuts batch N+1 out of the file while
    // the coder checks and encodes batch N on the workers and this thread,
    // which owns the connection, inserts batch N-1 in the file's order. A
    // refusal the parser meets inside a batch travels after the records
    // read before it, which are checked first: the file is refused at the
    // same place as when read one by one, and no batch that holds a failure
    // is inserted.
    struct Parsed {
        std::vector<RawRecord> records;
        std::exception_ptr failure;
        qint64 offset = 0;
    };
    struct Coded {
        std::vector<ImportRow> rows;
        std::exception_ptr failure;
        qint64 offset = 0;
    };
    KvBatchQueue<Parsed> toCode(1);
    KvBatchQueue<Coded> toInsert(1);
    const auto stopAll = [&] {
        toCode.Stop();
        toInsert.Stop();
    };
    const qsizetype batchSize = BatchRecords(kImportBatch);

    std::thread parser([&] {
        for (bool more = true; more;) {
            Parsed batch;
            batch.records.reserve(static_cast<size_t>(batchSize));
            try {
                for (RawRecord record; static_cast<qsizetype>(batch.records.size()) < batchSize;) {
                    if (!reader.Next(record)) {
                        more = false;
                        break;
                    }
                    batch.records.push_back(std::move(record));
                }
            } catch (...) {
                batch.failure = std::current_exception();
                more = false;
            }
            batch.offset = reader.Offset();
            if (!toCode.Push(std::move(batch))) break;
        }
        toCode.Close();
    });
    std::thread coder([&] {
        Parsed in;
        while (toCode.Pop(in)) {
            Coded out;
            out.offset = in.offset;
            try {
                out.rows.assign(in.records.size(), ImportRow());
                KvWorkers::For(static_cast<qsizetype>(in.records.size()), [&](qsizetype i) {
                    out.rows[static_cast<size_t>(i)] =
                        MakeRow(in.records[static_cast<size_t>(i)], columns, _codec, added != nullptr);
                });
                out.failure = in.failure;
            } catch (...) {
                out.failure = std::current_exception();
                out.rows.clear();
            }
            in = Parsed();
            const bool failed = static_cast<bool>(out.failure);
            if (!toInsert.Push(std::move(out)) || failed) {
                toCode.Stop();
                break;
            }
        }
        toInsert.Close();
    });

    int inserted = 0;
    std::vector<KvListRow> rows;
    std::exception_ptr failure;
    try {
        Coded batch;
        while (toInsert.Pop(batch, [] { KvProgress::Tick(); })) {
            if (batch.failure) {
                failure = batch.failure;
                break;
            }
            for (ImportRow& row : batch.rows) {
                if (row.skip) continue;
                InsertRow(insert, p, row, now);
                ++inserted;
                if (added) {
                    row.list.id = db.getLastInsertRowid();
                    row.list.visitedAt = now;
                    rows.push_back(std::move(row.list));
                }
            }
            KvProgress::SetCounts(batch.offset, fileSize);
            KvProgress::Tick();
            batch = Coded();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) stopAll();
    parser.join();
    coder.join();
    // The transaction rolls back as it goes: nothing of the file stays.
    if (failure) std::rethrow_exception(failure);

    KvProgress::SetCounts(fileSize, fileSize);
    // The notebook has changes to sync; in the same transaction, so the mark
    // and the records arrive together.
    if (inserted > 0) db.exec("UPDATE config SET synced=0;");
    transaction.commit();
    // Handed out only once the file holds them.
    if (added) *added = std::move(rows);
    return inserted;
}

KvActionResult TKvDataMigration::Import(const QString& path, int& count, std::vector<KvListRow>* added) {
    count = 0;
    if (added) added->clear();
    _detail.clear();
    if (!Ready()) return KVR_INVALID_INPUT;

    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Fail(KVR_INVALID_PATH, QStringLiteral("cannot open %1: %2")
                                          .arg(path, file.error() == QFileDevice::NoError ? QStringLiteral("not a file")
                                                                                          : file.errorString()));
    try {
        // The file is read twice, a piece at a time: once to check it is
        // text, once to parse and insert it. Neither holds it whole.
        if (CheckText(file) == 0) Refuse(1, QStringLiteral("the file is empty"));
        if (!file.seek(0)) throw CsvReadFailure(file.errorString().toStdString());
        count = ImportRows(file, added);
        return KVR_SUCCESS;
    } catch (const CsvRefusal& e) {
        return Fail(KVR_INVALID_INPUT, QString::fromUtf8(e.what()));
    } catch (const CsvReadFailure& e) {
        return Fail(KVR_INVALID_PATH, QStringLiteral("cannot read %1: %2").arg(path, QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        LogException(e);
        return Fail(KvSqliteResultCode(e),
                    QStringLiteral("cannot add the records: %1").arg(QString::fromUtf8(e.what())));
    }
}

int TKvDataMigration::InsertMapped(const std::vector<KvImportRecord>& records, std::vector<KvListRow>* added) {
    const qint64 now = KvClock::Now();
    // Every record is checked and encoded before the first is written.
    std::vector<ImportRow> encoded(records.size());
    KvWorkers::For(static_cast<qsizetype>(records.size()), [&](qsizetype i) {
        encoded[static_cast<size_t>(i)] = MakeMappedRow(records[static_cast<size_t>(i)], _codec, now);
    });
    SQLite::Database& db = *_db_connection;
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, kImportSql);
    const int p[] = {insert.getIndex(":p2"),  insert.getIndex(":p3"),  insert.getIndex(":p4"), insert.getIndex(":p5"),
                     insert.getIndex(":p6"),  insert.getIndex(":p7"),  insert.getIndex(":p8"), insert.getIndex(":p9"),
                     insert.getIndex(":p10"), insert.getIndex(":p11"), insert.getIndex(":p12")};
    std::vector<KvListRow> rows;
    for (ImportRow& row : encoded) {
        InsertRow(insert, p, row, now);
        if (added) {
            row.list.id = db.getLastInsertRowid();
            row.list.visitedAt = now;
            rows.push_back(std::move(row.list));
        }
    }
    if (!encoded.empty()) db.exec("UPDATE config SET synced=0;");
    transaction.commit();
    if (added) *added = std::move(rows);
    return static_cast<int>(encoded.size());
}

KvActionResult TKvDataMigration::ImportRecords(const std::vector<KvImportRecord>& records, const QString& name,
                                               int& count, std::vector<KvListRow>* added) {
    count = 0;
    if (added) added->clear();
    _detail.clear();
    if (!Ready()) return KVR_INVALID_INPUT;
    try {
        count = InsertMapped(records, added);
        return KVR_SUCCESS;
    } catch (const CsvRefusal& e) {
        return Fail(KVR_INVALID_INPUT, QStringLiteral("%1: %2").arg(name, QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        LogException(e);
        return Fail(KvSqliteResultCode(e),
                    QStringLiteral("cannot add the records: %1").arg(QString::fromUtf8(e.what())));
    }
}
