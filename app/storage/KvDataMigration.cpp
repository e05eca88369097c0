// TKvDataMigration: the CSV dialect of the notebook's export file, written
// and read by hand because it is Kivero's own: every field quoted, "" for a
// quote, one space after a trailing backslash, and a record ends at a CR LF
// outside quotes (a quoted field keeps its own line breaks).
//
// Export reads the encoded rows, decodes them one by one and streams the
// lines into a QSaveFile, which only replaces the target on commit. Import
// reads the file as UTF-8 bytes (every byte the parser looks for is ASCII,
// so it never splits a character), cuts it into record lines and fields,
// encodes each record and inserts it inside one transaction that is
// committed only after the last record: any failure leaves the notebook
// untouched. Everything runs on the calling thread.
#include "storage/KvDataMigration.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <array>
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "storage/KvSchema.h"

namespace {

const char* const kColumnLine = "created time,title,url,favorited,mask,tip,login,password,content,tags";

const char* const kExportSql =
    "SELECT created_at,title,url,favorited,url_account,url_password,doc,password_checksum,password_tip,tags "
    "FROM records ;";

const char* const kImportSql =
    "INSERT INTO records (title,url,doc,url_account,url_password,password_tip,password_checksum,tags,favorited,"
    "created_at,visited_at,synced)  VALUES (:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,0);";

// Field limits on import, in UTF-16 code units.
constexpr qsizetype kTitleLimit = 127;
constexpr qsizetype kUrlLimit = 255;
constexpr qsizetype kShortLimit = 63;  // hint, account, password
constexpr qsizetype kContentLimit = 102400;
constexpr qsizetype kTagsLimit = 255;

// A record line that cannot be imported at all: it ends the import.
class CsvFieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void LogException(const std::exception& e) {
    KvLog::Log(QStringLiteral("Excpetion occures : ") + QString::fromUtf8(e.what()));
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// ---------------------------------------------------------------- export

struct StoredRow {
    qint64 created = 0;
    qint64 favorited = 0;
    std::string title, url, account, password, doc, mask, tip, tags;
};

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString TitleDecode(const std::string& code, const QString& key) {
    return code.empty() ? QString() : KvEncrypt::EncodeRecordTitle(FromStd(code), key, false);
}

QString ContentDecode(const std::string& code, const QString& key, bool compressed, bool& lost) {
    if (code.empty()) return QString();
    QString plain = KvEncrypt::EncodeRecordContent(FromStd(code), key, false, compressed);
    if (plain.isEmpty()) lost = true;
    return plain;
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

QString DoubleQuotes(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return out;
}

// One record line with its CR LF. lost is set when a stored field of an
// unlocked record does not decode with the record key.
QByteArray FormatRow(const StoredRow& r, const QString& key, bool& lost) {
    const bool locked = !r.mask.empty();
    QString account, password, doc;
    if (locked) {
        account = FromStd(r.account);
        password = FromStd(r.password);
        doc = FromStd(r.doc);
    } else {
        account = ContentDecode(r.account, key, false, lost);
        password = ContentDecode(r.password, key, false, lost);
        doc = ContentDecode(r.doc, key, true, lost);
    }
    QByteArray line;
    line.reserve(static_cast<qsizetype>(r.doc.size() + r.title.size() + 256));
    AppendNumber(line, r.created, true);
    AppendField(line, TKvDataMigration::EscapeCsvField(TitleDecode(r.title, key)));
    AppendField(line, TKvDataMigration::EscapeCsvField(TitleDecode(r.url, key)));
    AppendNumber(line, r.favorited);
    AppendField(line, FromStd(r.mask));
    AppendField(line, TKvDataMigration::EscapeCsvField(TitleDecode(r.tip, key)));
    AppendField(line, TKvDataMigration::EscapeCsvField(account));
    AppendField(line, DoubleQuotes(password));
    AppendField(line, TKvDataMigration::EscapeCsvField(doc));
    AppendField(line, TKvDataMigration::EscapeCsvField(TitleDecode(r.tags, key)));
    line += "\r\n";
    return line;
}

// ---------------------------------------------------------------- import

// The fields of one record line as read: the first ten, undone of their
// quoting, and how many there were in all.
struct RawRecord {
    std::array<QByteArray, 10> fields;
    int count = 0;
    int line = 0;  // 1-based record number in the file, for log lines

    void Add(QByteArray&& field) {
        if (count < 10) fields[static_cast<size_t>(count)] = std::move(field);
        ++count;
    }
};

// A row ready for the insert statement.
struct ImportRow {
    bool skip = false;
    std::string title, url, doc, account, password, tip, mask, tags;
    qint64 favorited = 0, created = 0;
};

// Cuts the next record line from [p, end) and splits it into fields with the
// comma-text rule. A record ends at a CR LF outside a quoted field, or at a
// bare LF: a file saved with Unix line ends would otherwise come in as one
// record. Blank record lines are passed over. False when no record is left.
bool NextRecord(const char*& p, const char* end, RawRecord& record) {
    for (;;) {
        record.count = 0;
        bool ended = false;
        bool afterComma = false;
        auto skipBlanks = [&] {
            while (p < end && IsBlank(*p)) {
                // CR LF, or a bare LF as editors on Unix save the file.
                if (*p == '\n') {
                    ++p;
                    ended = true;
                    return;
                }
                ++p;
            }
        };
        while (!ended) {
            skipBlanks();
            if (ended || p == end) {
                // A comma at the very end of the line adds an empty field.
                if (afterComma) record.Add(QByteArray());
                ended = true;
                break;
            }
            afterComma = false;
            QByteArray field;
            if (*p == '"') {
                ++p;
                const char* start = p;
                while (p < end) {
                    if (*p == '"') {
                        if (p + 1 < end && p[1] == '"') {
                            field.append(start, p + 1 - start);
                            p += 2;
                            start = p;
                            continue;
                        }
                        break;
                    }
                    ++p;
                }
                field.append(start, p - start);
                if (p < end) ++p;  // the closing quote
            } else {
                const char* start = p;
                while (p < end && !IsBlank(*p) && *p != ',') ++p;
                field = QByteArray(start, p - start);
            }
            record.Add(std::move(field));
            skipBlanks();
            if (!ended && p < end && *p == ',') {
                ++p;
                afterComma = true;
            }
        }
        if (record.count > 0) return true;
        if (p >= end) return false;
    }
}

qint64 WholeNumber(QByteArray text, const char* what, int line) {
    text.replace('"', QByteArray());
    text = text.trimmed();
    const char* first = text.constData();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (text.isEmpty() || ec != std::errc() || ptr != last)
        throw CsvFieldError(
            QStringLiteral("record %1: %2 is not a whole number").arg(line).arg(QLatin1String(what)).toStdString());
    return value;
}

// At most limit UTF-16 code units, never half of a surrogate pair.
QString Cut(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype n = limit;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

// Takes off the one space that export puts after a trailing backslash.
QString Unescape(QString text) {
    qsizetype i = text.size();
    while (i > 0 && text.at(i - 1) == QLatin1Char(' ')) --i;
    if (i < text.size() && i > 0 && text.at(i - 1) == QLatin1Char('\\')) text.chop(1);
    return text;
}

QString TrimBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32) ++b;
    while (e > b && text.at(e - 1).unicode() <= 32) --e;
    return text.mid(b, e - b);
}

QString FromBytes(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

std::string TitleEncode(const QString& text, const QString& key) {
    return text.isEmpty() ? std::string() : KvEncrypt::EncodeRecordTitle(text, key, true).toStdString();
}

std::string ContentEncode(const QString& text, const QString& key, bool compressed) {
    return text.isEmpty() ? std::string() : KvEncrypt::EncodeRecordContent(text, key, true, compressed).toStdString();
}

ImportRow MakeRow(const RawRecord& r, int columns, const QString& key) {
    ImportRow row;
    if (r.count < 9) {
        row.skip = true;
        return row;
    }
    const auto& f = r.fields;
    row.created = WholeNumber(f[0], "created time", r.line);
    QString title = Cut(Unescape(FromBytes(f[1])), kTitleLimit);
    const QString url = Cut(Unescape(FromBytes(f[2])), kUrlLimit);
    row.favorited = WholeNumber(f[3], "favorited", r.line) != 0 ? 1 : 0;
    row.mask = f[4].toStdString();
    const QString tip = Cut(Unescape(FromBytes(f[5])), kShortLimit);
    const bool locked = !row.mask.empty();
    QString account, password, content;
    if (locked) {
        // Enciphered with the record's own password: cutting would destroy
        // them, and the backslash rule never applies to their alphabet.
        account = FromBytes(f[6]);
        password = FromBytes(f[7]);
        content = TrimBlanks(FromBytes(f[8]));
    } else {
        account = Cut(Unescape(FromBytes(f[6])), kShortLimit);
        password = Cut(FromBytes(f[7]), kShortLimit);
        content = TrimBlanks(Cut(FromBytes(f[8]), kContentLimit));
    }
    const QString tags = (columns >= 10 && r.count >= 10) ? Cut(Unescape(FromBytes(f[9])), kTagsLimit) : QString();

    if (content.isEmpty()) content = title;
    if (content.isEmpty()) {
        row.skip = true;
        return row;
    }
    if (!locked && title.isEmpty()) title = KvEncrypt::GetTitleFromDoc(content);

    row.title = TitleEncode(title, key);
    row.url = TitleEncode(url, key);
    row.tip = TitleEncode(tip, key);
    row.tags = TitleEncode(tags, key);
    if (locked) {
        row.doc = content.toStdString();
        row.account = account.toStdString();
        row.password = password.toStdString();
    } else {
        row.doc = ContentEncode(content, key, true);
        row.account = ContentEncode(account, key, false);
        row.password = ContentEncode(password, key, false);
    }
    return row;
}

}  // namespace

bool TKvDataMigration::Ready() const {
    if (_db_connection && !_record_key.isEmpty()) return true;
    KvLog::Log(QStringLiteral("csv: no open notebook"));
    return false;
}

QString TKvDataMigration::EscapeCsvField(const QString& text) {
    QString out = DoubleQuotes(text);
    qsizetype i = out.size();
    while (i > 0 && out.at(i - 1) == QLatin1Char(' ')) --i;
    if (i > 0 && out.at(i - 1) == QLatin1Char('\\')) out += QLatin1Char(' ');
    return out;
}

KvActionResult TKvDataMigration::Export(const QString& path, int& count) {
    count = 0;
    if (!Ready()) return KVR_INVALID_INPUT;

    std::vector<StoredRow> rows;
    try {
        SQLite::Statement q(*_db_connection, kExportSql);
        while (q.executeStep()) {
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
            rows.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        LogException(e);
        return KVR_LOCAL_DB_ERROR;
    }

    // QSaveFile writes beside the target and renames on commit; until then
    // an earlier file at the path stays as it was.
    const bool existed = QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        KvLog::Log(QStringLiteral("csv export cannot write ") + path + QStringLiteral(" : ") + file.errorString());
        return KVR_INVALID_PATH;
    }
    // The file holds passwords and documents in clear: a new one is the
    // owner's alone. An existing one keeps the permissions it was given.
    if (!existed) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    int lostRows = 0;
    try {
        file.write(
            QStringLiteral("kivero,version:%1, %2 items\r\n").arg(KvSchema::kDbVersion).arg(rows.size()).toUtf8());
        file.write(kColumnLine);
        file.write("\r\n");
        for (const StoredRow& row : rows) {
            bool lost = false;
            file.write(FormatRow(row, _record_key, lost));
            lostRows += lost;
        }
    } catch (const std::exception& e) {
        file.cancelWriting();
        LogException(e);
        return KVR_LOCAL_DB_ERROR;
    }
    if (lostRows > 0)
        KvLog::Log(
            QStringLiteral("csv export: %1 records hold fields that do not decode with the record key").arg(lostRows));
    if (!file.commit()) {
        KvLog::Log(QStringLiteral("csv export cannot write ") + path + QStringLiteral(" : ") + file.errorString());
        return KVR_INVALID_PATH;
    }
    count = static_cast<int>(rows.size());
    return KVR_SUCCESS;
}

int TKvDataMigration::ReadColumnCount(QIODevice& reader) {
    auto readLine = [&reader] {
        QByteArray line = reader.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        return line;
    };
    const QByteArray first = readLine();
    const int fields = static_cast<int>(first.count(',')) + 1;
    if (fields == 11) return 11;
    if (fields != 3) return 0;
    const QByteArray second = readLine();
    // A file of another program may hold a record here; only our own column
    // line is worth a log line, anything else is described by its size.
    if (second == kColumnLine)
        KvLog::Log(QStringLiteral("2 line ") + QString::fromUtf8(second));
    else
        KvLog::Log(QStringLiteral("2 line with %1 fields").arg(second.count(',') + 1));
    return static_cast<int>(second.count(',')) + 1;
}

int TKvDataMigration::ImportRows(const QByteArray& text, int columns) {
    const qint64 now = KvClock::Now();
    SQLite::Database& db = *_db_connection;
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, kImportSql);
    const int p[] = {insert.getIndex(":p2"),  insert.getIndex(":p3"),  insert.getIndex(":p4"), insert.getIndex(":p5"),
                     insert.getIndex(":p6"),  insert.getIndex(":p7"),  insert.getIndex(":p8"), insert.getIndex(":p9"),
                     insert.getIndex(":p10"), insert.getIndex(":p11"), insert.getIndex(":p12")};

    const char* cursor = text.constData();
    const char* const end = cursor + text.size();
    int lineNumber = 0;
    int inserted = 0;
    // A fresh record each time: fields past the count must not carry over.
    for (RawRecord record; NextRecord(cursor, end, record); record = RawRecord()) {
        record.line = ++lineNumber;
        const ImportRow row = MakeRow(record, columns, _record_key);
        if (!row.skip) {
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
            ++inserted;
        }
    }
    // The notebook has changes to sync; in the same transaction, so the mark
    // and the records arrive together.
    if (inserted > 0) db.exec("UPDATE config SET synced=0;");
    transaction.commit();
    return inserted;
}

KvActionResult TKvDataMigration::Import(const QString& path, int& count) {
    count = 0;
    if (!Ready()) return KVR_INVALID_INPUT;

    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        KvLog::Log(QStringLiteral("csv import cannot open ") + path + QStringLiteral(" : ") +
                   (file.error() == QFileDevice::NoError ? QStringLiteral("not a file") : file.errorString()));
        return KVR_INVALID_PATH;
    }
    try {
        const int columns = ReadColumnCount(file);
        KvLog::Log(QStringLiteral("csv import coumns :%1").arg(columns));
        if (columns <= 0) return KVR_SUCCESS;
        const QByteArray text = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            KvLog::Log(QStringLiteral("csv import cannot read ") + path + QStringLiteral(" : ") + file.errorString());
            return KVR_INVALID_PATH;
        }
        if (columns < 9) {
            KvLog::Log(path + QStringLiteral(", with unsupport cloumns : %1").arg(columns));
            return KVR_INVALID_INPUT;
        }
        count = ImportRows(text, columns);
        return KVR_SUCCESS;
    } catch (const CsvFieldError& e) {
        LogException(e);
        return KVR_INVALID_INPUT;
    } catch (const std::exception& e) {
        LogException(e);
        return KVR_LOCAL_DB_ERROR;
    }
}
