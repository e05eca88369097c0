// TKvDataSync: the client document and the apply of the service's answer.
//
// Both directions hold every record field to one rule, so what the build
// would send is exactly what the apply would accept back:
// - title, link, tag list and hint: empty, or a title code (upper-case hex)
//   that decodes with the record key to a text that encodes to the same
//   code again. That round trip proves the text is valid UTF-8 without NUL
//   and within the title code's reach of 999 bytes, i.e. what the record
//   store would have stored;
// - password mask: empty, or 22 base64url characters;
// - account, account password, document: empty, or a content code's form:
//   base64url (no padding) of a cipher container of 16·k bytes, or 16·k + 4
//   with its length trailer. A locked record's fields are under its own
//   password, so only their form can be checked, not their content.
// Numbers are JSON integers (never floats or texts); ids are whole numbers
// above 0 written in plain decimal digits.
#include "storage/KvDataSync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <kvrecord_forms.h>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "shell/KvCrossPlatform.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "shell/KvProgress.h"
#include "storage/KvConnection.h"
#include "storage/KvMemTable.h"
#include "storage/KvRecordColumns.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvWorkers.h"

using Json = nlohmann::ordered_json;

namespace {

using KvRecordColumns::kAll;
namespace Col = KvRecordColumns;

// The title code reaches texts of up to this many UTF-8 bytes; longer ones
// are stored as they are, in clear.
constexpr size_t kTitleCodeReach = static_cast<size_t>(Col::kTitleCodeReach);

const char* const kSelectDeletes = "SELECT sid FROM deletes;";
// The unsent records: four leading columns, then the record columns in the
// table's order (the order of the document's members).
constexpr int kFirstFieldColumn = 4;
std::string SelectUnsent(bool updates) {
    std::string sql = "SELECT id,sid,created_at,favorited";
    for (const KvRecordColumn& c : kAll) sql += std::string(",") + c.column;
    return sql + (updates ? " FROM records WHERE sid>0 AND synced=0;" : " FROM records WHERE sid=0 and synced=0;");
}

const char* const kDeleteBackups =
    "DELETE FROM record_backups WHERE rid IN (SELECT id FROM records WHERE sid=:p1);";
const char* const kDeleteRecords = "DELETE FROM records WHERE sid=:p1;";
const char* const kConflictTitle = "SELECT title FROM records WHERE sid=:p1 LIMIT 1;";
const char* const kConflictCopy =
    "INSERT INTO records  (synced,created_at,visited_at,favorited,tags,title,url,password_checksum,password_tip,"
    "url_account,url_password,doc) SELECT 1,created_at,visited_at,favorited,tags,:p1 ,url,password_checksum,"
    "password_tip,url_account,url_password,doc  FROM records WHERE sid =:p2 ;";
// The local versions of a record the service sends, each read by the sid
// index: whether it has unsent local changes (the service's version would
// overwrite them), and whether it is the service's version to the byte (an
// edit of this file that the service already holds, sent again after its
// answer was lost: overwriting it loses nothing, so it gets no copy).
const char* const kLocalVersions =
    "SELECT synced=0, favorited IS :p1 AND tags IS :p2 AND title IS :p3 AND url IS :p4 AND "
    "password_checksum IS :p5 AND password_tip IS :p6 AND url_account IS :p7 AND url_password IS :p8 AND "
    "doc IS :p9 FROM records WHERE sid=:p10;";
// The merge: known records take the service's fields, unknown ones are
// inserted, each through one prepared statement that reaches its row by the
// sid index. The new ones are written as sent: the marks at the end set
// exactly that for every record with a service id.
const char* const kMergeUpdate =
    "UPDATE records SET favorited=:p1,tags=:p2,title=:p3,url=:p4,password_checksum=:p5,password_tip=:p6,"
    "url_account=:p7,url_password=:p8,doc=:p9 WHERE sid=:p10;";
const char* const kMergeInsert =
    "INSERT INTO records (sid,created_at,favorited,tags,title,url,password_checksum,password_tip,url_account,"
    "url_password,doc,synced) VALUES (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,1);";
const char* const kSetServiceId = "UPDATE records SET synced=1,sid=:p1 WHERE id=:p2;";
const char* const kServiceIdHeld = "SELECT id FROM records WHERE sid=:p1 AND id<>:p2 LIMIT 1;";
const char* const kUnsentEdit = "SELECT 1 FROM records WHERE sid=:p1 AND synced=0 LIMIT 1;";
// Marks every record with a service id as sent. Only the records not
// marked yet are rewritten (through records_idx_unsynced), so a sync of a
// few changes does not rewrite the whole notebook.
const char* const kMarks =
    "DELETE FROM deletes;UPDATE records SET synced=1 WHERE sid>0 AND synced=0;UPDATE config SET synced=1;";

// A client document that cannot be built, or an answer that cannot be
// applied as it is; the message is the detail.
class SyncRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const QString& reason) { throw SyncRefusal(reason.toStdString()); }

void LogException(const std::exception& e) {
    KvLog::Log(QStringLiteral("Excpetion occures : ") + QString::fromUtf8(e.what()));
}

bool IsBase64Url(char c) { return Col::IsBase64Url(static_cast<unsigned char>(c)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A whole number above 0 in plain decimal digits (no sign, no blanks), that
// fits 64 bits.
bool ParsePositive(const char* first, const char* last, int64_t& value) {
    if (first == last) return false;
    for (const char* p = first; p != last; ++p)
        if (!IsDigit(*p)) return false;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && value > 0;
}


// Upper-case hex of even length within the code's reach (the rule the
// service holds client records to as well). (IsTitleCode also lets through
// the long texts the code keeps in clear, which must not travel.)
bool IsTitleCodeForm(const char* value, size_t n) { return KvRecordForms::IsTitleCodeForm(std::string_view(value, n)); }

// Whether a value (n bytes, a NUL after them) is empty or a title code that
// decodes to a text the store could have written: it must encode to the
// same code again.
bool IsStorableTitleCode(const KvRecordCodec& codec, const char* value, size_t n) {
    if (n == 0) return true;
    if (!IsTitleCodeForm(value, n)) return false;
    const QString text = codec.DecodeTitle(value, static_cast<qsizetype>(n));
    if (text.isEmpty()) return false;
    // Every byte came back as an ASCII character other than NUL: those bytes
    // are the text's UTF-8 as they stand, so encoding gives this very code.
    // Only other texts need the second trip through the library.
    if (static_cast<size_t>(text.size()) * 2 == n &&
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0 && c.unicode() < 0x80; }))
        return true;
    const QByteArray again = codec.EncodeTitle(text).toLatin1();
    return static_cast<size_t>(again.size()) == n && std::equal(again.constBegin(), again.constEnd(), value);
}

// The build holds stored values to the same rule as the apply holds the
// service's: a record that other devices would refuse never leaves.
bool FieldMeetsRule(const KvRecordCodec& codec, KvColumnCode code, const std::string& value) {
    switch (code) {
    case KvColumnCode::TitleCode:
        return IsStorableTitleCode(codec, value.c_str(), value.size());
    case KvColumnCode::Mask:
        return TKvDataSync::IsMaskForm(value);
    case KvColumnCode::ContentCode:
        return TKvDataSync::IsContentCodeForm(value);
    }
    return false;
}

// The UTF-8 length of the first characters of text that fit in limit bytes.
qsizetype CutAtCharacter(const QByteArray& text, qsizetype limit) {
    if (text.size() <= limit) return text.size();
    qsizetype cut = limit;
    // Back off continuation bytes (10xxxxxx) to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// ---------------------------------------------------------------- answer

const char* const kNotTitleCode = "is not empty or a title code of a storable text";

// Where in the answer a value sits, put into words only when it is refused:
// the answer itself, one of its members, an element of "server_updates" or
// a member of one.
struct Where {
    const char* member = nullptr;  // null: the answer itself
    long index = -1;               // an element of "server_updates"
    const char* field = nullptr;   // a member of that element

    QString Text() const {
        if (!member) return QStringLiteral("the answer");
        if (index < 0) return QStringLiteral("\"%1\"").arg(QLatin1String(member));
        const QString element = QStringLiteral("%1[%2]").arg(QLatin1String(member)).arg(index);
        return field ? element + QLatin1Char('.') + QLatin1String(field) : element;
    }
    Where Field(const char* name) const { return {member, index, name}; }
};

[[noreturn]] void Refuse(const Where& where, const char* reason) {
    Refuse(where.Text() + QLatin1Char(' ') + QLatin1String(reason));
}

Json& Member(Json& object, const char* name, const Where& where) {
    const auto it = object.find(name);
    if (it == object.end()) Refuse(QStringLiteral("%1 has no \"%2\"").arg(where.Text(), QLatin1String(name)));
    return *it;
}

// A JSON integer that fits 64 bits; never a float or a text.
int64_t Integer(const Json& value, const Where& what) {
    if (!value.is_number_integer()) Refuse(what, "is not a whole number");
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
        Refuse(what, "is too large");
    return value.get<int64_t>();
}

std::string& Text(Json& value, const Where& what) {
    if (!value.is_string()) Refuse(what, "is not a text");
    std::string& s = value.get_ref<std::string&>();
    if (s.find('\0') != std::string::npos) Refuse(what, "contains a NUL character");
    return s;
}

std::vector<int64_t> IdList(Json& answer, const char* name) {
    const Where what{name};
    const std::string& text = Text(Member(answer, name, Where()), what);
    auto ids = TKvDataSync::ParseIdList(text);
    if (!ids) Refuse(what, "is not a list of whole numbers above 0");
    return std::move(*ids);
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::optional<std::vector<int64_t>> TKvDataSync::ParseIdList(const std::string& text) {
    std::vector<int64_t> ids;
    if (text.empty()) return ids;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* comma = std::find(p, end, ',');
        const char* first = p;
        const char* last = comma;
        while (first < last && IsBlank(*first)) ++first;
        while (last > first && IsBlank(last[-1])) --last;
        int64_t id = 0;
        if (!ParsePositive(first, last, id)) return std::nullopt;
        ids.push_back(id);
        if (comma == end) break;
        p = comma + 1;
    }
    return ids;
}

bool TKvDataSync::ParseIdPair(const std::string& entry, int64_t& localId, int64_t& serviceId) {
    localId = serviceId = 0;
    const size_t dash = entry.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == entry.size()) return false;
    const char* s = entry.data();
    int64_t local = 0, service = 0;
    if (!ParsePositive(s, s + dash, local) || !ParsePositive(s + dash + 1, s + entry.size(), service)) return false;
    localId = local;
    serviceId = service;
    return true;
}

bool TKvDataSync::IsMaskForm(const std::string& value) { return value.empty() || Col::IsMaskForm(value); }

bool TKvDataSync::IsContentCodeForm(const std::string& value) { return KvRecordForms::IsContentCodeForm(value); }

QString TKvDataSync::ConflictTitle(const QString& title, const QString& suffix) {
    const QByteArray tail = (QStringLiteral(" - ") + suffix).toUtf8();
    QByteArray head = title.toUtf8();
    const qsizetype room = static_cast<qsizetype>(kTitleCodeReach) - tail.size();
    if (room >= 0) {
        head.truncate(CutAtCharacter(head, room));
        return QString::fromUtf8(head + tail);
    }
    // A suffix that alone passes the reach (a very long translation) is cut
    // as well; the copy's title still stays codable.
    const QByteArray whole = head + tail;
    return QString::fromUtf8(whole.left(CutAtCharacter(whole, static_cast<qsizetype>(kTitleCodeReach))));
}

bool TKvDataSync::Ready() {
    if (_db_connection && _codec.HasKey()) return true;
    _detail = _db_connection ? QStringLiteral("no record key is set") : QStringLiteral("no notebook is open");
    KvLog::Log(QStringLiteral("sync: ") + _detail);
    return false;
}

KvActionResult TKvDataSync::Fail(KvActionResult code, const QString& detail) {
    _detail = detail;
    KvLog::Log(QStringLiteral("sync: ") + detail);
    return code;
}

// ---------------------------------------------------------------- build

int TKvDataSync::AddDeletes(std::string& out) {
    out.clear();
    int count = 0;
    SQLite::Statement q(*_db_connection, kSelectDeletes);
    while (q.executeStep()) {
        if (!out.empty()) out += ',';
        out += std::to_string(q.getColumn(0).getInt64());
        ++count;
    }
    return count;
}

namespace {

// A record read for the document: its columns, then what the workers made
// of it (its match codes), or the refusal they met in it.
struct UnsentRow {
    int64_t id = 0, sid = 0, created = 0, favorited = 0;
    std::string values[Col::kCount];
    std::string titleex, urlex;
};

// Records read before the workers check and code them.
constexpr size_t kSyncBatch = 2048;

// Holds a stored record to the rule the service holds it to and makes its
// match codes. Throws SyncRefusal for a record that must not leave.
void PrepareUnsent(UnsentRow& row, const KvRecordCodec& codec) {
    for (size_t i = 0; i < std::size(kAll); ++i) {
        const KvRecordColumn& rule = kAll[i];
        if (FieldMeetsRule(codec, rule.code, row.values[i])) continue;
        if (rule.code == KvColumnCode::TitleCode && row.values[i].size() > kTitleCodeReach)
            Refuse(QStringLiteral("record %1: its %2 is 1,000 bytes or more and is stored unencoded; "
                                  "shorten it to sync")
                       .arg(row.id)
                       .arg(QLatin1String(rule.name)));
        Refuse(QStringLiteral("record %1: its %2 is damaged (not in its stored coded form); nothing was sent")
                   .arg(row.id)
                   .arg(QLatin1String(rule.name)));
    }
    if (!KvRecordForms::IsFavouriteMark(row.favorited))
        Refuse(QStringLiteral("record %1: its favourite mark is damaged (not 0 or 1); nothing was sent").arg(row.id));
    row.titleex = KvEncrypt::GetTitleEx2(QString::fromLatin1(row.values[Col::Title]), codec.Key()).toStdString();
    row.urlex = KvEncrypt::GetUrlEx2(QString::fromLatin1(row.values[Col::Url]), codec.Key()).toStdString();
}

}  // namespace

// The rows are read in batches on this thread; the workers check and code a
// batch, and its members join the array in the order they were read. A
// failure to read comes after the rows read before it, which are checked
// first, as when read one at a time.
template <class J>
void TKvDataSync::AddRecords(J& array, bool updates) {
    static const std::string kSelectInserts = SelectUnsent(false);
    static const std::string kSelectUpdates = SelectUnsent(true);
    SQLite::Statement q(*_db_connection, updates ? kSelectUpdates : kSelectInserts);
    std::vector<UnsentRow> batch;
    const auto flush = [&] {
        KvWorkers::For(static_cast<qsizetype>(batch.size()),
                       [&](qsizetype i) { PrepareUnsent(batch[static_cast<size_t>(i)], _codec); });
        for (UnsentRow& row : batch) {
            J r = J::object();
            if (updates) r["sid"] = row.sid;
            r["id"] = row.id;
            r["created_at"] = row.created;
            r["favorited"] = row.favorited;
            r["title"] = row.values[Col::Title];
            r["titleex"] = std::move(row.titleex);
            r["url"] = row.values[Col::Url];
            r["urlex"] = std::move(row.urlex);
            for (int i = Col::Tags; i < Col::kCount; ++i) r[kAll[i].column] = std::move(row.values[i]);
            array.push_back(std::move(r));
        }
        batch.clear();
    };
    for (bool more = true; more;) {
        std::exception_ptr readFailure;
        try {
            while (batch.size() < kSyncBatch) {
                if (!q.executeStep()) {
                    more = false;
                    break;
                }
                UnsentRow& row = batch.emplace_back();
                row.id = q.getColumn(0).getInt64();
                for (size_t i = 0; i < std::size(kAll); ++i) {
                    const SQLite::Column c = q.getColumn(kFirstFieldColumn + static_cast<int>(i));
                    // A NULL document (the column has no default) reads as empty.
                    const char* bytes = static_cast<const char*>(c.getBlob());
                    if (bytes) row.values[i].assign(bytes, static_cast<size_t>(c.getBytes()));
                }
                row.favorited = q.getColumn(3).getInt64();
                if (updates) row.sid = q.getColumn(1).getInt64();
                row.created = q.getColumn(2).getInt64();
            }
        } catch (const std::exception&) {
            readFailure = std::current_exception();
            more = false;
        }
        flush();
        if (readFailure) std::rethrow_exception(readFailure);
        KvProgress::SetCounts(static_cast<long long>(array.size()), 0);
    }
}

KvActionResult TKvDataSync::GetClientUpdateJsonString(QString& document, const KvMemTable& config) {
    document.clear();
    _detail.clear();
    _counts = KvSyncCounts();
    if (!Ready()) return KVR_INVALID_INPUT;
    try {
        Json doc = Json::object();
        doc["synced_at"] = static_cast<int64_t>(config.AsInt(KvField::SyncedAt));
        doc["id"] = static_cast<int64_t>(config.AsInt(KvField::NotebookId));
        doc["type"] = KvCrossPlatform::GetPlatformCode();
        doc["uuid"] = config.AsString(KvField::NotebookUuid).toStdString();
        doc["checksum"] = config.AsString(KvField::Kvsession).toStdString();
        // One read transaction: the deletions and the records come from one
        // state of the file, and nothing is written.
        SQLite::Transaction snapshot(*_db_connection);
        std::string deletes;
        const int deleted = AddDeletes(deletes);
        doc["deletes"] = std::move(deletes);
        Json inserts = Json::array();
        AddRecords(inserts, false);
        const size_t sentRecords = inserts.size();
        if (!inserts.empty()) doc["inserts"] = std::move(inserts);
        Json updates = Json::array();
        AddRecords(updates, true);
        const size_t sentUpdates = updates.size();
        if (!updates.empty()) doc["updates"] = std::move(updates);
        // The read transaction ends (rolled back: it wrote nothing) when
        // snapshot goes.
        document = QString::fromStdString(doc.dump());
        _counts.sent = deleted + static_cast<int>(sentRecords + sentUpdates);
        return KVR_SUCCESS;
    } catch (const SyncRefusal& e) {
        return Fail(KVR_INVALID_INPUT, QString::fromUtf8(e.what()));
    } catch (const KvCodecError& e) {
        return Fail(KVR_LOCAL_DB_ERROR, QStringLiteral("a match code cannot be made: %1").arg(e.what()));
    } catch (const std::exception& e) {
        LogException(e);
        return Fail(KvSqliteResultCode(e), QStringLiteral("cannot read the notebook: %1").arg(e.what()));
    }
}

// ---------------------------------------------------------------- answer

QString TKvDataSync::ReadAnswer(const QByteArray& text, ServerAnswer& out) const {
    out = ServerAnswer();
    try {
        // The one check of the bytes: the parser refuses text that is not
        // UTF-8 and lone surrogates, and a NUL byte is no JSON (a "\u0000"
        // inside a text is refused below).
        Json answer = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (answer.is_discarded()) Refuse(QStringLiteral("the answer is not valid JSON"));
        if (!answer.is_object()) Refuse(QStringLiteral("the answer is not a JSON object"));
        const Where top;

        const Json& writeable = Member(answer, "is_writeable", top);
        if (!writeable.is_boolean()) Refuse(Where{"is_writeable"}, "is not true or false");
        out.is_writeable = writeable.get<bool>();
        out.synced_at = Integer(Member(answer, "synced_at", top), Where{"synced_at"});
        out.server_deletes = IdList(answer, "server_deletes");
        if (out.is_writeable) out.conflict_records = IdList(answer, "conflict_records");
        out.synced_client_records =
            std::move(Text(Member(answer, "synced_client_records", top), Where{"synced_client_records"}));

        Json& updates = Member(answer, "server_updates", top);
        if (!updates.is_array()) Refuse(Where{"server_updates"}, "is not an array");
        // Three steps, so that the decoding of title codes (the costly part)
        // runs on the workers and the answer is still refused at the first
        // place a reading in order meets: every other rule is checked here
        // in order, the title codes each element holds are noted; the
        // workers then decode those of the elements up to a refusal met
        // here; the first of theirs that fails, if it comes before that
        // refusal, is the one reported.
        const size_t count = updates.size();
        out.server_updates.resize(count);
        // Per element, the members of its title codes, in field order.
        std::vector<std::vector<std::pair<size_t, const std::string*>>> titles(count);
        std::exception_ptr refusal;
        size_t refusedAt = count;               // the element of that refusal
        size_t refusedField = std::size(kAll);  // and its field, when it is one
        {
            std::unordered_set<int64_t> seen;
            seen.reserve(count);
            size_t i = 0;
            size_t f = std::size(kAll);
            try {
                for (; i < count; ++i) {
                    f = std::size(kAll);
                    Json& u = updates[i];
                    const Where where{"server_updates", static_cast<long>(i)};
                    if (!u.is_object()) Refuse(where, "is not an object");
                    ServerRecord& r = out.server_updates[i];
                    const Json& sid = Member(u, "sid", where);
                    if (!sid.is_number_integer() ||
                        (sid.is_number_unsigned() &&
                         sid.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) ||
                        sid.get<int64_t>() <= 0)
                        Refuse(where.Field("sid"), "is not a whole number above 0");
                    r.sid = sid.get<int64_t>();
                    if (!seen.insert(r.sid).second)
                        Refuse(where.Field("sid"), "repeats the service id of an earlier element");
                    r.created_at = Integer(Member(u, "created_at", where), where.Field("created_at"));
                    r.favorited = Integer(Member(u, "favorited", where), where.Field("favorited"));
                    if (r.favorited != 0 && r.favorited != 1) Refuse(where.Field("favorited"), "is not 0 or 1");
                    for (f = 0; f < std::size(kAll); ++f) {
                        const KvRecordColumn& rule = kAll[f];
                        const Where field = where.Field(rule.column);
                        const std::string& value = Text(Member(u, rule.column, where), field);
                        if (rule.code == KvColumnCode::TitleCode) {
                            // The form now, the decoding on the workers.
                            if (!value.empty() && !IsTitleCodeForm(value.c_str(), value.size()))
                                Refuse(field, kNotTitleCode);
                            if (!value.empty()) titles[i].emplace_back(f, &value);
                        } else if (!FieldMeetsRule(_codec, rule.code, value)) {
                            Refuse(field, rule.code == KvColumnCode::Mask ? "is not empty or a password mask"
                                                                          : "is not empty or a content code");
                        }
                    }
                }
            } catch (const SyncRefusal&) {
                refusal = std::current_exception();
                refusedAt = i;
                refusedField = f;
            }
        }
        // The first title code of each element that fails, up to the refusal.
        const size_t checked = std::min(count, refusedAt + 1);
        std::vector<size_t> badTitle(checked, std::size(kAll));
        KvWorkers::For(static_cast<qsizetype>(checked), [&](qsizetype e) {
            const size_t i = static_cast<size_t>(e);
            for (const auto& [f, value] : titles[i]) {
                if (i == refusedAt && f >= refusedField) break;
                if (!IsStorableTitleCode(_codec, value->c_str(), value->size())) {
                    badTitle[i] = f;
                    break;
                }
            }
        });
        for (size_t i = 0; i < checked; ++i)
            if (badTitle[i] < std::size(kAll))
                Refuse(Where{"server_updates", static_cast<long>(i)}.Field(kAll[badTitle[i]].column), kNotTitleCode);
        if (refusal) std::rethrow_exception(refusal);
        for (size_t i = 0; i < count; ++i) {
            ServerRecord& r = out.server_updates[i];
            std::string* targets[Col::kCount] = {&r.title,        &r.url,         &r.tags,         &r.password_checksum,
                                                 &r.password_tip, &r.url_account, &r.url_password, &r.doc};
            // The checked text moves out of the parsed answer: a document
            // is not copied twice.
            for (size_t f = 0; f < std::size(kAll); ++f)
                *targets[f] = std::move(updates[i][kAll[f].column].get_ref<std::string&>());
        }
        return QString();
    } catch (const SyncRefusal& e) {
        return QString::fromUtf8(e.what());
    } catch (const KvCodecError& e) {
        return QStringLiteral("a record field cannot be checked: %1").arg(e.what());
    }
}

// ---------------------------------------------------------------- apply

int TKvDataSync::KeepDeletedLocalEdits(const std::vector<int64_t>& ids) {
    if (ids.empty()) return 0;
    std::vector<int64_t> edited;
    std::set<int64_t> seen;
    SQLite::Statement q(*_db_connection, kUnsentEdit);
    for (const int64_t sid : ids) {
        q.bind(1, sid);
        if (q.executeStep() && seen.insert(sid).second) edited.push_back(sid);
        q.reset();
    }
    return ApplyConflicts(edited);
}

int TKvDataSync::ApplyServerDeletes(const std::vector<int64_t>& ids) {
    if (ids.empty()) return 0;
    int removed = 0;
    SQLite::Database& db = *_db_connection;
    SQLite::Statement backups(db, kDeleteBackups);
    SQLite::Statement records(db, kDeleteRecords);
    for (const int64_t sid : ids) {
        backups.bind(1, sid);
        backups.exec();
        backups.reset();
        records.bind(1, sid);
        removed += records.exec();
        records.reset();
    }
    return removed;
}

std::vector<std::pair<int64_t, std::string>> TKvDataSync::GetConflictTitles(const std::vector<int64_t>& ids) {
    std::vector<std::pair<int64_t, std::string>> titles;
    SQLite::Statement q(*_db_connection, kConflictTitle);
    for (const int64_t sid : ids) {
        q.bind(1, sid);
        if (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            const QString stored = QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
            // A damaged stored title stops the apply rather than give the
            // copy a wrong one; a long one kept in clear is cut below and
            // coded.
            const QString title = _codec.DecodeTitleKept(stored, "title");
            titles.emplace_back(sid, _codec.EncodeTitle(ConflictTitle(title, _ConflictUiText)).toStdString());
        }
        q.reset();
    }
    return titles;
}

int TKvDataSync::ApplyConflicts(const std::vector<int64_t>& ids) {
    if (ids.empty()) return 0;
    const auto titles = GetConflictTitles(ids);
    SQLite::Statement copy(*_db_connection, kConflictCopy);
    int copies = 0;
    for (const auto& [sid, title] : titles) {
        copy.bindNoCopy(1, title);
        copy.bind(2, sid);
        copies += copy.exec();
        copy.reset();
    }
    return copies;
}

void TKvDataSync::CompareWithLocal(const std::vector<const ServerRecord*>& order, std::set<int64_t>& same,
                                   std::vector<int64_t>& overwritten) {
    SQLite::Statement q(*_db_connection, kLocalVersions);
    for (const ServerRecord* r : order) {
        q.bind(1, r->favorited);
        q.bindNoCopy(2, r->tags);
        q.bindNoCopy(3, r->title);
        q.bindNoCopy(4, r->url);
        q.bindNoCopy(5, r->password_checksum);
        q.bindNoCopy(6, r->password_tip);
        q.bindNoCopy(7, r->url_account);
        q.bindNoCopy(8, r->url_password);
        q.bindNoCopy(9, r->doc);
        q.bind(10, r->sid);
        bool unsent = false;
        while (q.executeStep()) {
            unsent = unsent || q.getColumn(0).getInt() != 0;
            if (q.getColumn(1).getInt() != 0) same.insert(r->sid);
        }
        if (unsent) overwritten.push_back(r->sid);
        q.reset();
    }
}

// The updates first, then the records no update reached, in the order
// given (of the service ids: new records get their ids in that order).
void TKvDataSync::MergeServerUpdates(const std::vector<const ServerRecord*>& order) {
    SQLite::Database& db = *_db_connection;
    std::vector<const ServerRecord*> fresh;
    {
        SQLite::Statement update(db, kMergeUpdate);
        for (const ServerRecord* r : order) {
            update.bind(1, r->favorited);
            update.bindNoCopy(2, r->tags);
            update.bindNoCopy(3, r->title);
            update.bindNoCopy(4, r->url);
            update.bindNoCopy(5, r->password_checksum);
            update.bindNoCopy(6, r->password_tip);
            update.bindNoCopy(7, r->url_account);
            update.bindNoCopy(8, r->url_password);
            update.bindNoCopy(9, r->doc);
            update.bind(10, r->sid);
            if (update.exec() == 0) fresh.push_back(r);
            update.reset();
        }
    }
    SQLite::Statement insert(db, kMergeInsert);
    for (const ServerRecord* r : fresh) {
        insert.bind(1, r->sid);
        insert.bind(2, r->created_at);
        insert.bind(3, r->favorited);
        insert.bindNoCopy(4, r->tags);
        insert.bindNoCopy(5, r->title);
        insert.bindNoCopy(6, r->url);
        insert.bindNoCopy(7, r->password_checksum);
        insert.bindNoCopy(8, r->password_tip);
        insert.bindNoCopy(9, r->url_account);
        insert.bindNoCopy(10, r->url_password);
        insert.bindNoCopy(11, r->doc);
        insert.exec();
        insert.reset();
    }
}

int TKvDataSync::ApplyServerUpdates(const std::vector<ServerRecord>& records, std::vector<int64_t> conflicts) {
    // The service's versions in the order of their service ids, whatever
    // the answer's order.
    std::vector<const ServerRecord*> order;
    order.reserve(records.size());
    for (const ServerRecord& r : records) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const ServerRecord* a, const ServerRecord* b) { return a->sid < b->sid; });
    // Every local edit the service's versions overwrite is kept, listed as
    // a conflict or not; one copy per record. A local version equal to the
    // service's is not a conflict whatever the list says.
    std::set<int64_t> done;
    std::vector<int64_t> overwritten;
    CompareWithLocal(order, done, overwritten);
    std::set<int64_t> listed(conflicts.begin(), conflicts.end());
    for (const int64_t sid : overwritten)
        if (listed.insert(sid).second) conflicts.push_back(sid);
    // The copies come from the local versions, before the merge replaces them.
    std::vector<int64_t> once;
    for (const int64_t sid : conflicts)
        if (done.insert(sid).second) once.push_back(sid);
    const int copies = ApplyConflicts(once);
    MergeServerUpdates(order);
    return copies;
}

void TKvDataSync::ApplySyncedClientRecords(const std::string& pairs) {
    if (pairs.empty()) return;
    SQLite::Statement set(*_db_connection, kSetServiceId);
    SQLite::Statement held(*_db_connection, kServiceIdHeld);
    const char* p = pairs.data();
    const char* const end = p + pairs.size();
    while (p < end) {
        while (p < end && (*p == ',' || IsBlank(*p))) ++p;
        const char* start = p;
        while (p < end && *p != ',' && !IsBlank(*p)) ++p;
        if (start == p) break;
        int64_t local = 0, service = 0;
        if (!ParseIdPair(std::string(start, p), local, service)) {
            KvLog::Log(QStringLiteral("sync: a malformed pair of synced_client_records is skipped"));
            continue;
        }
        held.bind(1, service);
        held.bind(2, local);
        if (held.executeStep())
            Refuse(QStringLiteral("\"synced_client_records\" gives record %1 the service id %2, which record %3 "
                                  "already holds")
                       .arg(local)
                       .arg(service)
                       .arg(held.getColumn(0).getInt64()));
        held.reset();
        set.bind(1, service);
        set.bind(2, local);
        set.exec();
        set.reset();
    }
}

KvActionResult TKvDataSync::SetServerUpdateJsonString(const QByteArray& answerText, qint64& syncedAt,
                                                      const QString& conflictText) {
    syncedAt = 0;
    _detail.clear();
    _counts = KvSyncCounts();
    if (!Ready()) return KVR_INVALID_INPUT;
    _ConflictUiText = conflictText.isEmpty() ? QStringLiteral("Conflicted") : conflictText;

    // The whole answer is read and checked before anything is written.
    ServerAnswer answer;
    const QString reason = ReadAnswer(answerText, answer);
    if (!reason.isEmpty()) return Fail(KVR_INVALID_INPUT, QStringLiteral("the service's answer is refused: ") + reason);

    KvSyncCounts counts;
    try {
        SQLite::Transaction t(*_db_connection, SQLite::TransactionBehavior::IMMEDIATE);
        const int keptFromDeletes = KeepDeletedLocalEdits(answer.server_deletes);
        counts.received = ApplyServerDeletes(answer.server_deletes);
        counts.conflicts = keptFromDeletes + ApplyServerUpdates(answer.server_updates,
                                              answer.is_writeable ? answer.conflict_records : std::vector<int64_t>());
        // Every one of the service's versions is written: a new record or
        // one that replaces the local version.
        counts.received += static_cast<int>(answer.server_updates.size());
        ApplySyncedClientRecords(answer.synced_client_records);
        _db_connection->exec(kMarks);
        t.commit();
    } catch (const SyncRefusal& e) {
        return Fail(KVR_INVALID_INPUT, QStringLiteral("the service's answer is refused: %1; nothing was applied")
                                           .arg(QString::fromUtf8(e.what())));
    } catch (const KvCodecError& e) {
        return Fail(KVR_LOCAL_DB_ERROR, QStringLiteral("a conflict copy cannot be made: %1; nothing was applied")
                                            .arg(QString::fromUtf8(e.what())));
    } catch (const std::exception& e) {
        LogException(e);
        return Fail(KvSqliteResultCode(e), QStringLiteral("cannot apply the service's answer: %1; nothing was applied")
                                         .arg(QString::fromUtf8(e.what())));
    }
    syncedAt = answer.synced_at;
    _counts = counts;
    return KVR_SUCCESS;
}
