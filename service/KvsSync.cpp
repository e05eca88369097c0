// KvsSync: the exchange (see the header for the rules).
#include "KvsSync.h"

#include <kvrecord_forms.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "KvsAccounts.h"
#include "KvsCrypto.h"
#include "KvsLog.h"
#include "KvsNotebooks.h"
#include "KvsText.h"

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The record texts, in the order of the records table's columns after
// favorited; "doc" is last and has no length limit of its own.
constexpr std::array<const char*, 10> kTextFields = {"title", "titleex", "url", "urlex", "tags",
                                                     "password_checksum", "password_tip", "url_account",
                                                     "url_password", "doc"};

struct Record {
    int64_t localId = 0;
    int64_t sid = 0;
    int64_t createdAt = 0;
    int64_t favorited = 0;
    std::array<std::string, kTextFields.size()> texts;
};

struct Document {
    int64_t syncedAt = 0;
    int64_t notebookId = 0;
    std::string uuid, checksum;
    std::vector<int64_t> deletes;
    std::vector<Record> inserts, updates;
};

// A refusal of the document: 400 and the reason.
struct BadDocument {
    std::string reason;
};

bool IsInteger(const Json& v) { return v.is_number_integer(); }

int64_t Integer(const Json& obj, const char* name, const std::string& where, int64_t min) {
    const auto it = obj.find(name);
    if (it == obj.end() || !IsInteger(*it)) throw BadDocument{where + "\"" + name + "\" must be an integer"};
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        throw BadDocument{where + "\"" + name + "\" is too large"};
    const int64_t value = it->get<int64_t>();
    if (value < min) throw BadDocument{where + "\"" + name + "\" is out of range"};
    return value;
}

std::string Text(const Json& obj, const char* name, const std::string& where, size_t max) {
    const auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) throw BadDocument{where + "\"" + name + "\" must be a text"};
    const std::string& value = it->get_ref<const std::string&>();
    if (value.size() > max) throw BadDocument{where + "\"" + name + "\" is too long"};
    if (value.find('\0') != std::string::npos) throw BadDocument{where + "\"" + name + "\" holds a NUL"};
    return value;
}

std::vector<Record> Records(const Json& doc, const char* member, bool updates) {
    std::vector<Record> out;
    const auto it = doc.find(member);
    if (it == doc.end()) return out;
    if (!it->is_array()) throw BadDocument{std::string("\"") + member + "\" must be an array"};
    out.reserve(it->size());
    size_t index = 0;
    for (const Json& item : *it) {
        const std::string where = std::string(member) + "[" + std::to_string(index++) + "]: ";
        if (!item.is_object()) throw BadDocument{where + "must be an object"};
        Record r;
        if (updates) r.sid = Integer(item, "sid", where, 1);
        r.localId = Integer(item, "id", where, 0);
        r.createdAt = Integer(item, "created_at", where, INT64_MIN);
        r.favorited = Integer(item, "favorited", where, INT64_MIN);
        for (size_t f = 0; f < kTextFields.size(); ++f)
            r.texts[f] = Text(item, kTextFields[f], where, f + 1 == kTextFields.size() ? SIZE_MAX : KvsSync::kFieldMax);
        // The entry rules every client applies to the records it receives:
        // a record that would make them refuse every later answer of this
        // notebook is never stored.
        const std::string field = std::string(member) + "[" + std::to_string(index - 1) + "].";
        if (!KvRecordForms::IsFavouriteMark(r.favorited)) throw BadDocument{field + "favorited is not 0 or 1"};
        static_assert(std::size(KvRecordForms::kClientFields) == kTextFields.size());
        for (size_t f = 0; f < kTextFields.size(); ++f) {
            const auto& rule = KvRecordForms::kClientFields[f];
            if (!KvRecordForms::MeetsForm(rule.code, r.texts[f]))
                throw BadDocument{field + rule.member + " " + KvRecordForms::FormRefusal(rule.code)};
        }
        out.push_back(std::move(r));
    }
    return out;
}

Document Parse(const std::string& body) {
    Json doc = Json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw BadDocument{"the sync document is not a JSON object"};
    Document d;
    d.syncedAt = Integer(doc, "synced_at", "", 0);
    d.notebookId = Integer(doc, "id", "", 1);
    d.uuid = Text(doc, "uuid", "", 64);
    d.checksum = Text(doc, "checksum", "", KvsSync::kFieldMax);
    const auto deletes = KvsText::ParseIdList(Text(doc, "deletes", "", SIZE_MAX));
    if (!deletes) throw BadDocument{"\"deletes\" must be ids joined by commas"};
    d.deletes = *deletes;
    d.inserts = Records(doc, "inserts", false);
    d.updates = Records(doc, "updates", true);
    return d;
}

// What the answer carries, read inside the transaction and turned into JSON
// after it.
struct Answer {
    int64_t stamp = 0;
    std::vector<int64_t> serverDeletes, conflicts;
    std::vector<std::string> pairs;
    std::vector<Record> serverUpdates;
    // Records the client already holds as the service does, never sent in
    // "server_updates": inserts seen before, named in
    // "synced_client_records" (the client would add them a second time
    // before it learns their ids), and edits sent again.
    std::set<int64_t> known;
    // Of those, the rows changed since they were first stored: stamped just
    // after this exchange, so that the client's next exchange brings them.
    std::vector<int64_t> later;
};

// The content a record arrived with: everything the client sends except its
// ids, each part prefixed by its length so that no two records share a text.
std::string ContentDigest(const Record& r) {
    std::string all = std::to_string(r.createdAt) + ":" + std::to_string(r.favorited) + ":";
    for (const std::string& t : r.texts) all += std::to_string(t.size()) + ":" + t;
    return KvsCrypto::Sha256Hex(all);
}

// How often an exchange that met a deadlock or a serialization failure runs.
constexpr int kExchangeAttempts = 8;

class Exchanger {
public:
    Exchanger(KvsConn& db, int64_t notebookId, int64_t stamp, int64_t syncedAt, std::string token)
        : _db(db), _notebook(notebookId), _stamp(stamp), _syncedAt(syncedAt), _token(std::move(token)),
          _state(db,
                 "SELECT r.deleted, r.changed_at, CASE WHEN w.token = ? THEN 1 ELSE 0 END "
                 "FROM records r LEFT JOIN record_writers w "
                 "ON w.sid = r.sid WHERE r.sid = ? AND r.notebook_id = ?"),
          _wrote(db, "INSERT INTO record_writers(sid, token) VALUES(?, ?) "
                     "ON CONFLICT(sid) DO UPDATE SET token = excluded.token"),
          _tombstone(db,
                     "UPDATE records SET deleted = 1, changed_at = ?, title = '', titleex = '', url = '', "
                     "urlex = '', tags = '', password_checksum = '', password_tip = '', url_account = '', "
                     "url_password = '', doc = '' WHERE sid = ?"),
          _overwrite(db,
                     "UPDATE records SET deleted = 0, changed_at = ?, created_at = ?, favorited = ?, title = ?, "
                     "titleex = ?, url = ?, urlex = ?, tags = ?, password_checksum = ?, password_tip = ?, "
                     "url_account = ?, url_password = ?, doc = ? WHERE sid = ?"),
          _insert(db,
                  "INSERT INTO records(notebook_id, changed_at, created_at, favorited, title, titleex, url, urlex, "
                  "tags, password_checksum, password_tip, url_account, url_password, doc) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING sid"),
          _same(db,
                "SELECT 1 FROM records WHERE sid = ? AND deleted = 0 AND created_at = ? AND favorited = ? AND "
                "title = ? AND titleex = ? AND url = ? AND urlex = ? AND tags = ? AND password_checksum = ? AND "
                "password_tip = ? AND url_account = ? AND url_password = ? AND doc = ?"),
          _findKey(db,
                   "SELECT k.sid, k.stamp, r.changed_at FROM insert_keys k JOIN records r ON r.sid = k.sid "
                   "WHERE k.notebook_id = ? AND k.client_id = ? AND k.digest = ? AND r.notebook_id = k.notebook_id"),
          _findEdited(db,
                      "SELECT k.sid, k.stamp, r.changed_at, r.deleted FROM insert_keys k JOIN records r "
                      "ON r.sid = k.sid WHERE k.notebook_id = ? AND k.client_id = ? AND k.token = ? AND "
                      "k.created_at = ? AND k.stamp > ? AND k.stamp < ? AND r.notebook_id = k.notebook_id "
                      "ORDER BY k.stamp DESC LIMIT 1"),
          _putKey(db,
                  "INSERT INTO insert_keys(notebook_id, client_id, digest, sid, stamp, token, created_at) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(notebook_id, client_id, digest) DO UPDATE SET "
                  "sid = excluded.sid, stamp = excluded.stamp, token = excluded.token, "
                  "created_at = excluded.created_at") {}

    void Delete(int64_t sid) {
        const auto state = State(sid);
        if (!state || state->deleted) return;                        // not ours, or already gone
        if (state->ChangedElsewhere(_syncedAt, _stamp)) return;      // edited elsewhere since: the edit wins
        Run(_tombstone, [&] {
            _tombstone.bind(1, static_cast<int64_t>(_stamp));
            _tombstone.bind(2, static_cast<int64_t>(sid));
        });
        Wrote(sid);
    }

    void Update(const Record& r, Answer& answer) {
        const auto state = State(r.sid);
        if (!state) {
            Insert(r, answer);  // unknown here: kept as a new record
            return;
        }
        if (!state->deleted && state->changedAt > _syncedAt && state->changedAt != _stamp) {
            // The same edit sent again (its answer was lost) is no conflict:
            // the record already holds it, and is not sent back either (the
            // client would keep its unsent edit as a copy of itself).
            if (Same(r)) {
                answer.known.insert(r.sid);
                return;
            }
            // Nor is an edit of a version this sign-in wrote last, in an
            // exchange whose answer it lost or whose time it could not
            // store: the client edits what it wrote.
            if (!state->ownWrite) {
                answer.conflicts.push_back(r.sid);
                return;
            }
        }
        Run(_overwrite, [&] {
            _overwrite.bind(1, static_cast<int64_t>(_stamp));
            _overwrite.bind(2, static_cast<int64_t>(r.createdAt));
            _overwrite.bind(3, static_cast<int64_t>(r.favorited));
            for (size_t f = 0; f < kTextFields.size(); ++f) _overwrite.bind(static_cast<int>(4 + f), r.texts[f]);
            _overwrite.bind(static_cast<int>(4 + kTextFields.size()), static_cast<int64_t>(r.sid));
        });
        Wrote(r.sid);
    }

    // A record new to the service. One that an earlier exchange already
    // stored from the same client record with the same content, while the
    // client has completed no exchange since (its answer was lost), gets the
    // service id it got then instead of a second row. So does one that the
    // same sign-in (the same file) stored then and has edited since, as
    // long as nobody else changed that row in between: the row takes the
    // edit.
    void Insert(const Record& r, Answer& answer) {
        const std::string digest = ContentDigest(r);
        _findKey.reset();
        _findKey.bind(1, static_cast<int64_t>(_notebook));
        _findKey.bind(2, static_cast<int64_t>(r.localId));
        _findKey.bind(3, digest);
        if (_findKey.executeStep()) {
            const int64_t sid = _findKey.getColumn(0).getInt64();
            const int64_t stamp = _findKey.getColumn(1).getInt64();
            const int64_t changedAt = _findKey.getColumn(2).getInt64();
            _findKey.reset();
            if (stamp > _syncedAt && stamp < _stamp) {
                answer.pairs.push_back(std::to_string(r.localId) + "-" + std::to_string(sid));
                if (answer.known.insert(sid).second && changedAt != stamp) answer.later.push_back(sid);
                return;
            }
        }
        _findKey.reset();
        if (const int64_t sid = EditedSinceLost(r)) {
            Run(_overwrite, [&] {
                _overwrite.bind(1, static_cast<int64_t>(_stamp));
                _overwrite.bind(2, static_cast<int64_t>(r.createdAt));
                _overwrite.bind(3, static_cast<int64_t>(r.favorited));
                for (size_t f = 0; f < kTextFields.size(); ++f) _overwrite.bind(static_cast<int>(4 + f), r.texts[f]);
                _overwrite.bind(static_cast<int>(4 + kTextFields.size()), static_cast<int64_t>(sid));
            });
            PutKey(r, digest, sid);
            Wrote(sid);
            answer.pairs.push_back(std::to_string(r.localId) + "-" + std::to_string(sid));
            answer.known.insert(sid);
            return;
        }
        _insert.reset();
        _insert.clearBindings();
        _insert.bind(1, static_cast<int64_t>(_notebook));
        _insert.bind(2, static_cast<int64_t>(_stamp));
        _insert.bind(3, static_cast<int64_t>(r.createdAt));
        _insert.bind(4, static_cast<int64_t>(r.favorited));
        for (size_t f = 0; f < kTextFields.size(); ++f) _insert.bind(static_cast<int>(5 + f), r.texts[f]);
        if (!_insert.executeStep()) throw std::runtime_error("the new record got no id");
        const int64_t sid = _insert.getColumn(0).getInt64();
        _insert.reset();
        PutKey(r, digest, sid);
        Wrote(sid);
        answer.pairs.push_back(std::to_string(r.localId) + "-" + std::to_string(sid));
    }

    // Rows the client learns of by their ids this time but whose change it
    // does not get in this answer: stamped after it. Returns the notebook's
    // new last stamp.
    int64_t StampLater(const Answer& answer) {
        if (answer.later.empty()) return _stamp;
        KvsStatement later(_db, "UPDATE records SET changed_at = ? WHERE sid = ? AND notebook_id = ?");
        for (int64_t sid : answer.later) {
            Run(later, [&] {
                later.bind(1, static_cast<int64_t>(_stamp + 1));
                later.bind(2, static_cast<int64_t>(sid));
                later.bind(3, static_cast<int64_t>(_notebook));
            });
        }
        return _stamp + 1;
    }

    // Rows written by earlier exchanges since the client's last one.
    void Collect(Answer& answer) {
        KvsStatement get(_db,
                              "SELECT sid, deleted, created_at, favorited, tags, title, url, password_checksum, "
                              "password_tip, url_account, url_password, doc FROM records "
                              "WHERE notebook_id = ? AND changed_at > ? AND changed_at < ? ORDER BY sid");
        get.bind(1, static_cast<int64_t>(_notebook));
        get.bind(2, static_cast<int64_t>(_syncedAt));
        get.bind(3, static_cast<int64_t>(_stamp));
        while (get.executeStep()) {
            const int64_t sid = get.getColumn(0).getInt64();
            if (answer.known.count(sid)) continue;
            if (get.getColumn(1).getInt()) {
                answer.serverDeletes.push_back(sid);
                continue;
            }
            Record r;
            r.sid = sid;
            r.createdAt = get.getColumn(2).getInt64();
            r.favorited = get.getColumn(3).getInt64();
            // texts[] holds the answer's eight texts in the answer's order.
            for (int c = 4; c < 12; ++c) r.texts[static_cast<size_t>(c - 4)] = get.getColumn(c).getString();
            answer.serverUpdates.push_back(std::move(r));
        }
    }

private:
    struct RowState {
        bool deleted;
        int64_t changedAt;
        bool ownWrite;  // this sign-in wrote the row last
        // Changed since the client's last exchange by someone else (an
        // exchange of this one it never heard of is its own, not news).
        bool ChangedElsewhere(int64_t syncedAt, int64_t stamp) const {
            return changedAt > syncedAt && changedAt != stamp && !ownWrite;
        }
    };
    std::optional<RowState> State(int64_t sid) {
        _state.reset();
        _state.bind(1, _token);
        _state.bind(2, static_cast<int64_t>(sid));
        _state.bind(3, static_cast<int64_t>(_notebook));
        if (!_state.executeStep()) return std::nullopt;
        RowState s{_state.getColumn(0).getInt() != 0, _state.getColumn(1).getInt64(), _state.getColumn(2).getInt() != 0};
        _state.reset();
        return s;
    }
    void Wrote(int64_t sid) {
        Run(_wrote, [&] {
            _wrote.bind(1, static_cast<int64_t>(sid));
            _wrote.bind(2, _token);
        });
    }
    void PutKey(const Record& r, const std::string& digest, int64_t sid) {
        Run(_putKey, [&] {
            _putKey.bind(1, static_cast<int64_t>(_notebook));
            _putKey.bind(2, static_cast<int64_t>(r.localId));
            _putKey.bind(3, digest);
            _putKey.bind(4, static_cast<int64_t>(sid));
            _putKey.bind(5, static_cast<int64_t>(_stamp));
            _putKey.bind(6, _token);
            _putKey.bind(7, static_cast<int64_t>(r.createdAt));
        });
    }
    // The row this sign-in stored from r's client record (same id, same
    // creation time) in an exchange the client never heard of, when that
    // row is unchanged since; else 0.
    int64_t EditedSinceLost(const Record& r) {
        _findEdited.reset();
        _findEdited.bind(1, static_cast<int64_t>(_notebook));
        _findEdited.bind(2, static_cast<int64_t>(r.localId));
        _findEdited.bind(3, _token);
        _findEdited.bind(4, static_cast<int64_t>(r.createdAt));
        _findEdited.bind(5, static_cast<int64_t>(_syncedAt));
        _findEdited.bind(6, static_cast<int64_t>(_stamp));
        int64_t sid = 0;
        if (_findEdited.executeStep() && _findEdited.getColumn(3).getInt() == 0 &&
            _findEdited.getColumn(2).getInt64() == _findEdited.getColumn(1).getInt64())
            sid = _findEdited.getColumn(0).getInt64();
        _findEdited.reset();
        return sid;
    }
    bool Same(const Record& r) {
        _same.reset();
        _same.bind(1, static_cast<int64_t>(r.sid));
        _same.bind(2, static_cast<int64_t>(r.createdAt));
        _same.bind(3, static_cast<int64_t>(r.favorited));
        for (size_t f = 0; f < kTextFields.size(); ++f) _same.bind(static_cast<int>(4 + f), r.texts[f]);
        const bool same = _same.executeStep();
        _same.reset();
        return same;
    }
    template <typename Bind>
    static void Run(KvsStatement& st, Bind bind) {
        st.reset();
        st.clearBindings();
        bind();
        st.exec();
    }

    KvsConn& _db;
    int64_t _notebook, _stamp, _syncedAt;
    std::string _token;
    KvsStatement _state, _wrote, _tombstone, _overwrite, _insert, _same, _findKey, _findEdited, _putKey;
};

std::string AnswerJson(const Answer& a) {
    static const char* kAnswerTexts[] = {"tags", "title", "url", "password_checksum", "password_tip",
                                         "url_account", "url_password", "doc"};
    OrderedJson body;
    body["is_writeable"] = true;
    body["synced_at"] = a.stamp;
    body["server_deletes"] = KvsText::JoinIds(a.serverDeletes);
    body["conflict_records"] = KvsText::JoinIds(a.conflicts);
    OrderedJson updates = OrderedJson::array();
    for (const Record& r : a.serverUpdates) {
        OrderedJson o;
        o["sid"] = r.sid;
        o["created_at"] = r.createdAt;
        o["favorited"] = r.favorited;
        for (size_t i = 0; i < 8; ++i) o[kAnswerTexts[i]] = r.texts[i];
        updates.push_back(std::move(o));
    }
    body["server_updates"] = std::move(updates);
    std::string pairs;
    for (size_t i = 0; i < a.pairs.size(); ++i) {
        if (i) pairs += ',';
        pairs += a.pairs[i];
    }
    body["synced_client_records"] = pairs;
    // Stored texts are valid UTF-8 (the parser checked them); replace rather
    // than throw should that ever not hold.
    return body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The exchange's one transaction; a refusal, or nothing once committed.
std::optional<KvsReply> StoreExchange(KvsContext& ctx, const KvsSession& session, const Document& doc, Answer& answer) {
    auto lease = ctx.store->Connection();
    KvsConn& db = lease.Db();
    // Ownership first, so that the lock table only ever holds the
    // caller's own notebooks.
    if (!KvsNotebooks::Find(db, session.userId, doc.notebookId)) return KvsReply::Text(404, "No such notebook.");
    std::lock_guard<std::mutex> notebookLock(ctx.store->NotebookLock(doc.notebookId));
    KvsWrite tx(*ctx.store, db, doc.notebookId);
    const auto notebook = KvsNotebooks::Find(db, session.userId, doc.notebookId);
    if (!notebook) return KvsReply::Text(404, "No such notebook.");
    if (doc.uuid != notebook->uuid)
        return KvsReply::Text(409, "This notebook file is bound to another notebook of the service.");
    if (!notebook->kvsession.empty() && doc.checksum != notebook->kvsession)
        return KvsReply::Text(409, "This notebook file uses another record key than the notebook on the service.");

    answer.stamp = std::max(ctx.clock.Now(), notebook->lastStamp + 1);
    Exchanger ex(db, notebook->id, answer.stamp, doc.syncedAt, session.tokenDigest);
    for (int64_t sid : doc.deletes) ex.Delete(sid);
    for (const Record& r : doc.updates) ex.Update(r, answer);
    for (const Record& r : doc.inserts) ex.Insert(r, answer);
    ex.Collect(answer);
    const int64_t lastStamp = ex.StampLater(answer);

    KvsStatement mark(db,
                      "UPDATE notebooks SET last_stamp = ?, "
                      "kvsession = CASE WHEN kvsession = '' THEN ? ELSE kvsession END WHERE id = ?");
    mark.bind(1, static_cast<int64_t>(lastStamp));
    mark.bind(2, doc.checksum);
    mark.bind(3, static_cast<int64_t>(notebook->id));
    mark.exec();
    tx.Commit();
    return std::nullopt;
}

}  // namespace

KvsReply KvsSync::Exchange(const KvsSession& session, const std::string& body, KvsAccounts& accounts) {
    Document doc;
    try {
        doc = Parse(body);
    } catch (const BadDocument& bad) {
        return KvsReply::Text(400, "Bad sync document: " + bad.reason + ".");
    }

    Answer answer;
    // A deadlock or a serialization failure on PostgreSQL undoes the whole
    // exchange; it runs again from the start, never shown to the client.
    for (int attempt = 1;; ++attempt) {
        try {
            answer = Answer();
            if (auto refused = StoreExchange(_ctx, session, doc, answer)) return *refused;
            break;
        } catch (const KvsStoreRetry& e) {
            if (attempt < kExchangeAttempts) continue;
            KvsLog::Line("sync of notebook " + std::to_string(doc.notebookId) + " failed: " + e.what());
            return KvsReply::Text(500, "The sync could not be stored.");
        } catch (const std::exception& e) {
            KvsLog::Line("sync of notebook " + std::to_string(doc.notebookId) + " failed: " + e.what());
            return KvsReply::Text(500, "The sync could not be stored.");
        }
    }
    // Later "user/records/synced" checks with this token ask about this notebook.
    accounts.BindToken(session, doc.notebookId);
    KvsLog::Line("sync of notebook " + std::to_string(doc.notebookId) + " at " + std::to_string(answer.stamp) +
                 ": " + std::to_string(doc.inserts.size()) + " new, " + std::to_string(doc.updates.size()) +
                 " changed, " + std::to_string(doc.deletes.size()) + " deleted, " +
                 std::to_string(answer.conflicts.size()) + " in conflict");
    return KvsReply::Json(200, AnswerJson(answer));
}
