// KvsSync: the exchange (see the header for the rules).
#include "KvsSync.h"

#include <kvrecord_forms.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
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

// The most parameters one statement binds: a list of rows is sent in pieces
// of at most this many values (well under both engines' limits).
constexpr size_t kMaxParameters = 16000;

// "(?, ?, ?), (?, ?, ?)": rows groups of width placeholders, or a list of
// rows single placeholders when width is 1 and bare is set.
std::string Placeholders(size_t rows, size_t width, bool bare = false) {
    std::string group = bare ? "?" : "(";
    if (!bare) {
        for (size_t i = 0; i < width; ++i) group += i ? ", ?" : "?";
        group += ")";
    }
    std::string out;
    out.reserve(rows * (group.size() + 2));
    for (size_t r = 0; r < rows; ++r) {
        if (r) out += ", ";
        out += group;
    }
    return out;
}

// Calls run(begin, end) over [0, n) in pieces: on a database reached by
// round trips, of as many items of width parameters as kMaxParameters
// allows; on SQLite, in the same process, of one item each, so that one
// prepared statement serves them all.
template <typename Run>
void InPieces(const KvsConn& db, size_t n, size_t width, Run run) {
    const size_t step = db.RoundTrips() ? std::max<size_t>(1, kMaxParameters / std::max<size_t>(1, width)) : 1;
    for (size_t b = 0; b < n; b += step) run(b, std::min(n, b + step));
}

// The exchange's reads and writes in a few statements, whatever the number
// of records: what the document's records need to be judged is read first,
// the decisions are taken in memory (with this exchange's own writes laid
// over what was read, exactly as if each record's statements had run one
// after the other), and the writes go out together in Flush(). On
// PostgreSQL every statement is a round trip, which one exchange of 1,000
// records would otherwise make thousands of, with the notebook locked.
class Exchanger {
public:
    Exchanger(KvsConn& db, int64_t notebookId, int64_t stamp, int64_t syncedAt, std::string token)
        : _db(db), _notebook(notebookId), _stamp(stamp), _syncedAt(syncedAt), _token(std::move(token)),
          _same(db,
                "SELECT 1 FROM records WHERE sid = ? AND deleted = 0 AND created_at = ? AND favorited = ? AND "
                "title = ? AND titleex = ? AND url = ? AND urlex = ? AND tags = ? AND password_checksum = ? AND "
                "password_tip = ? AND url_account = ? AND url_password = ? AND doc = ?") {}

    // Reads the rows the document's deletes and edits name, and the memory
    // of new records sent in exchanges the client has not heard back from.
    void Prefetch(const Document& doc) {
        std::vector<int64_t> sids(doc.deletes.begin(), doc.deletes.end());
        for (const Record& r : doc.updates) sids.push_back(r.sid);
        std::sort(sids.begin(), sids.end());
        sids.erase(std::unique(sids.begin(), sids.end()), sids.end());
        InPieces(_db, sids.size(), 1, [&](size_t b, size_t e) {
            KvsStatement& get = Statement(
                             "SELECT r.sid, r.deleted, r.changed_at, CASE WHEN w.token = ? THEN 1 ELSE 0 END "
                             "FROM records r LEFT JOIN record_writers w ON w.sid = r.sid "
                             "WHERE r.notebook_id = ? AND r.sid IN (" + Placeholders(e - b, 1, true) + ")");
            int i = 1;
            get.bind(i++, _token);
            get.bind(i++, static_cast<int64_t>(_notebook));
            for (size_t k = b; k < e; ++k) get.bind(i++, static_cast<int64_t>(sids[k]));
            while (get.executeStep())
                _rows[get.getColumn(0).getInt64()] = RowState{get.getColumn(1).getInt() != 0,
                                                             get.getColumn(2).getInt64(), get.getColumn(3).getInt() != 0};
        });

        // Client ids of the records that may be stored as new: the inserts,
        // and edits of rows unknown here.
        std::vector<int64_t> ids;
        for (const Record& r : doc.inserts) ids.push_back(r.localId);
        for (const Record& r : doc.updates)
            if (!_rows.count(r.sid)) ids.push_back(r.localId);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        InPieces(_db, ids.size(), 1, [&](size_t b, size_t e) {
            KvsStatement& get = Statement(
                             "SELECT k.client_id, k.digest, k.sid, k.stamp, k.token, k.created_at, r.changed_at, "
                             "r.deleted FROM insert_keys k JOIN records r ON r.sid = k.sid "
                             "WHERE k.notebook_id = ? AND r.notebook_id = k.notebook_id AND k.stamp > ? AND "
                             "k.stamp < ? AND k.client_id IN (" + Placeholders(e - b, 1, true) + ")");
            int i = 1;
            get.bind(i++, static_cast<int64_t>(_notebook));
            get.bind(i++, static_cast<int64_t>(_syncedAt));
            get.bind(i++, static_cast<int64_t>(_stamp));
            for (size_t k = b; k < e; ++k) get.bind(i++, static_cast<int64_t>(ids[k]));
            while (get.executeStep()) {
                Key key;
                key.sid = get.getColumn(2).getInt64();
                key.stamp = get.getColumn(3).getInt64();
                key.token = get.getColumn(4).getString();
                key.createdAt = get.getColumn(5).getInt64();
                key.changedAt = get.getColumn(6).getInt64();
                key.deleted = get.getColumn(7).getInt() != 0;
                _keys[{get.getColumn(0).getInt64(), get.getColumn(1).getString()}] = std::move(key);
            }
        });
    }

    void Delete(int64_t sid) {
        const auto state = State(sid);
        if (!state || state->deleted) return;                        // not ours, or already gone
        if (state->ChangedElsewhere(_syncedAt, _stamp)) return;      // edited elsewhere since: the edit wins
        _writes[sid] = nullptr;
        Touch(sid, true);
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
        _writes[r.sid] = &r;
        Touch(r.sid, false);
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
        // Only keys of earlier exchanges the client never heard of were read.
        if (const auto key = _keys.find({r.localId, digest}); key != _keys.end()) {
            const int64_t sid = key->second.sid;
            answer.pairs.push_back(std::to_string(r.localId) + "-" + std::to_string(sid));
            if (answer.known.insert(sid).second && ChangedAt(key->second) != key->second.stamp)
                answer.later.push_back(sid);
            return;
        }
        if (const int64_t sid = EditedSinceLost(r)) {
            _writes[sid] = &r;
            Touch(sid, false);
            PutKey(r, digest, sid);
            answer.pairs.push_back(std::to_string(r.localId) + "-" + std::to_string(sid));
            answer.known.insert(sid);
            return;
        }
        // A new row: its key is given in Flush(), which completes the pair.
        _new.push_back(NewRow{&r, answer.pairs.size()});
        answer.pairs.push_back(std::to_string(r.localId) + "-");
        PutKey(r, digest, -static_cast<int64_t>(_new.size()));
    }

    // Writes everything decided: new rows and edits, tombstones, who wrote
    // each row last, and the memory of new records.
    void Flush(Answer& answer) {
        const std::vector<int64_t> ids = _db.NewRecordIds(_new.size());
        std::vector<std::pair<int64_t, const Record*>> rows;
        std::vector<int64_t> tombstones;
        for (size_t i = 0; i < _new.size(); ++i) {
            answer.pairs[_new[i].pair] += std::to_string(ids[i]);
            rows.emplace_back(ids[i], _new[i].record);
            _writers.push_back(ids[i]);
        }
        for (const auto& [sid, record] : _writes) {
            if (record)
                rows.emplace_back(sid, record);
            else
                tombstones.push_back(sid);
        }
        // Every row, new or not, as one upsert: a row that exists (checked
        // above to be this notebook's) takes every text; its notebook stays.
        constexpr size_t kRowWidth = 5 + kTextFields.size();
        InPieces(_db, rows.size(), kRowWidth, [&](size_t b, size_t e) {
            KvsStatement& put = Statement(
                             "INSERT INTO records(sid, notebook_id, changed_at, created_at, favorited, title, "
                             "titleex, url, urlex, tags, password_checksum, password_tip, url_account, url_password, "
                             "doc) VALUES " + Placeholders(e - b, kRowWidth) +
                                 " ON CONFLICT(sid) DO UPDATE SET deleted = 0, changed_at = excluded.changed_at, "
                                 "created_at = excluded.created_at, favorited = excluded.favorited, "
                                 "title = excluded.title, titleex = excluded.titleex, url = excluded.url, "
                                 "urlex = excluded.urlex, tags = excluded.tags, "
                                 "password_checksum = excluded.password_checksum, "
                                 "password_tip = excluded.password_tip, url_account = excluded.url_account, "
                                 "url_password = excluded.url_password, doc = excluded.doc");
            int i = 1;
            for (size_t k = b; k < e; ++k) {
                const Record& r = *rows[k].second;
                put.bind(i++, static_cast<int64_t>(rows[k].first));
                put.bind(i++, static_cast<int64_t>(_notebook));
                put.bind(i++, static_cast<int64_t>(_stamp));
                put.bind(i++, static_cast<int64_t>(r.createdAt));
                put.bind(i++, static_cast<int64_t>(r.favorited));
                for (const std::string& t : r.texts) put.bind(i++, t);
            }
            put.exec();
        });
        InPieces(_db, tombstones.size(), 1, [&](size_t b, size_t e) {
            KvsStatement& put = Statement(
                             "UPDATE records SET deleted = 1, changed_at = ?, title = '', titleex = '', url = '', "
                             "urlex = '', tags = '', password_checksum = '', password_tip = '', url_account = '', "
                             "url_password = '', doc = '' WHERE sid IN (" + Placeholders(e - b, 1, true) + ")");
            int i = 1;
            put.bind(i++, static_cast<int64_t>(_stamp));
            for (size_t k = b; k < e; ++k) put.bind(i++, static_cast<int64_t>(tombstones[k]));
            put.exec();
        });
        std::sort(_writers.begin(), _writers.end());
        _writers.erase(std::unique(_writers.begin(), _writers.end()), _writers.end());
        InPieces(_db, _writers.size(), 2, [&](size_t b, size_t e) {
            KvsStatement& put = Statement(
                             "INSERT INTO record_writers(sid, token) VALUES " + Placeholders(e - b, 2) +
                                 " ON CONFLICT(sid) DO UPDATE SET token = excluded.token");
            int i = 1;
            for (size_t k = b; k < e; ++k) {
                put.bind(i++, static_cast<int64_t>(_writers[k]));
                put.bind(i++, _token);
            }
            put.exec();
        });
        std::vector<std::pair<const std::pair<int64_t, std::string>*, const PutKeyRow*>> keys;
        for (const auto& [id, row] : _putKeys) keys.emplace_back(&id, &row);
        InPieces(_db, keys.size(), 7, [&](size_t b, size_t e) {
            KvsStatement& put = Statement(
                             "INSERT INTO insert_keys(notebook_id, client_id, digest, sid, stamp, token, created_at) "
                             "VALUES " + Placeholders(e - b, 7) +
                                 " ON CONFLICT(notebook_id, client_id, digest) DO UPDATE SET sid = excluded.sid, "
                                 "stamp = excluded.stamp, token = excluded.token, created_at = excluded.created_at");
            int i = 1;
            for (size_t k = b; k < e; ++k) {
                const int64_t sid = keys[k].second->sid;
                put.bind(i++, static_cast<int64_t>(_notebook));
                put.bind(i++, static_cast<int64_t>(keys[k].first->first));
                put.bind(i++, keys[k].first->second);
                put.bind(i++, static_cast<int64_t>(sid > 0 ? sid : ids[static_cast<size_t>(-sid - 1)]));
                put.bind(i++, static_cast<int64_t>(_stamp));
                put.bind(i++, _token);
                put.bind(i++, static_cast<int64_t>(keys[k].second->createdAt));
            }
            put.exec();
        });
    }

    // Rows the client learns of by their ids this time but whose change it
    // does not get in this answer: stamped after it. Returns the notebook's
    // new last stamp.
    int64_t StampLater(const Answer& answer) {
        if (answer.later.empty()) return _stamp;
        InPieces(_db, answer.later.size(), 1, [&](size_t b, size_t e) {
            KvsStatement& later = Statement(
                               "UPDATE records SET changed_at = ? WHERE notebook_id = ? AND sid IN (" +
                                   Placeholders(e - b, 1, true) + ")");
            int i = 1;
            later.bind(i++, static_cast<int64_t>(_stamp + 1));
            later.bind(i++, static_cast<int64_t>(_notebook));
            for (size_t k = b; k < e; ++k) later.bind(i++, static_cast<int64_t>(answer.later[k]));
            later.exec();
        });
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
    // A remembered new record of an earlier exchange, with its row's state
    // as read.
    struct Key {
        int64_t sid = 0, stamp = 0, createdAt = 0, changedAt = 0;
        std::string token;
        bool deleted = false;
    };
    struct PutKeyRow {
        int64_t sid;  // negative: the new row numbered -sid in _new
        int64_t createdAt;
    };
    struct NewRow {
        const Record* record;
        size_t pair;  // its entry in the answer's pairs
    };

    // A row as it stands now: as read, or as this exchange wrote it.
    std::optional<RowState> State(int64_t sid) const {
        if (const auto t = _touched.find(sid); t != _touched.end()) return RowState{t->second, _stamp, true};
        const auto it = _rows.find(sid);
        if (it == _rows.end()) return std::nullopt;
        return it->second;
    }
    int64_t ChangedAt(const Key& key) const { return _touched.count(key.sid) ? _stamp : key.changedAt; }
    bool Deleted(const Key& key) const {
        const auto t = _touched.find(key.sid);
        return t != _touched.end() ? t->second : key.deleted;
    }
    // The row is written by this exchange, by this sign-in.
    void Touch(int64_t sid, bool deleted) {
        _touched[sid] = deleted;
        _writers.push_back(sid);
    }
    // The key now carries this exchange's stamp: no longer one of an
    // exchange the client never heard of.
    void PutKey(const Record& r, const std::string& digest, int64_t sid) {
        _keys.erase({r.localId, digest});
        _putKeys[{r.localId, digest}] = PutKeyRow{sid, r.createdAt};
    }
    // The row this sign-in stored from r's client record (same id, same
    // creation time) in an exchange the client never heard of, when that
    // row is unchanged since; else 0. Of several such, the latest.
    int64_t EditedSinceLost(const Record& r) const {
        const Key* latest = nullptr;
        for (auto it = _keys.lower_bound({r.localId, std::string()}); it != _keys.end() && it->first.first == r.localId;
             ++it) {
            const Key& k = it->second;
            if (k.token != _token || k.createdAt != r.createdAt) continue;
            if (!latest || k.stamp > latest->stamp) latest = &k;
        }
        if (!latest || Deleted(*latest) || ChangedAt(*latest) != latest->stamp) return 0;
        return latest->sid;
    }
    // The statement for sql, prepared once per exchange, ready for new
    // bindings.
    KvsStatement& Statement(const std::string& sql) {
        auto& slot = _statements[sql];
        if (!slot) slot = std::make_unique<KvsStatement>(_db, sql, true);
        slot->reset();
        slot->clearBindings();
        return *slot;
    }
    bool Same(const Record& r) {
        _same.reset();
        _same.clearBindings();
        _same.bind(1, static_cast<int64_t>(r.sid));
        _same.bind(2, static_cast<int64_t>(r.createdAt));
        _same.bind(3, static_cast<int64_t>(r.favorited));
        for (size_t f = 0; f < kTextFields.size(); ++f) _same.bind(static_cast<int>(4 + f), r.texts[f]);
        const bool same = _same.executeStep();
        _same.reset();
        return same;
    }

    KvsConn& _db;
    int64_t _notebook, _stamp, _syncedAt;
    std::string _token;
    KvsStatement _same;
    std::unordered_map<std::string, std::unique_ptr<KvsStatement>> _statements;
    std::unordered_map<int64_t, RowState> _rows;                 // as read
    std::map<std::pair<int64_t, std::string>, Key> _keys;        // (client id, digest): as read
    std::unordered_map<int64_t, bool> _touched;                  // written here: deleted or not
    std::map<int64_t, const Record*> _writes;                    // the last write of each row; null: tombstone
    std::vector<NewRow> _new;
    std::vector<int64_t> _writers;
    std::map<std::pair<int64_t, std::string>, PutKeyRow> _putKeys;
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
    ex.Prefetch(doc);
    for (int64_t sid : doc.deletes) ex.Delete(sid);
    for (const Record& r : doc.updates) ex.Update(r, answer);
    for (const Record& r : doc.inserts) ex.Insert(r, answer);
    ex.Flush(answer);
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
