// KvsNotebooks: list, create, open and the changed-since count (see the header).
#include "KvsNotebooks.h"

#include <kvencrypt.h>
#include <nlohmann/json.hpp>

#include "KvsAccounts.h"
#include "KvsCrypto.h"
#include "KvsLog.h"
#include "KvsText.h"

namespace {

// A random version-4 UUID in its usual text form.
std::string NewUuid() {
    unsigned char b[16];
    if (!KvsCrypto::RandomBytes(b, sizeof b)) return {};
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

}  // namespace

std::optional<KvsNotebook> KvsNotebooks::Find(KvsConn& db, int64_t userId, int64_t notebookId) {
    KvsStatement get(db,
                          "SELECT id, name, description, uuid, kvsession, last_stamp FROM notebooks "
                          "WHERE id = ? AND user_id = ?");
    get.bind(1, static_cast<int64_t>(notebookId));
    get.bind(2, static_cast<int64_t>(userId));
    if (!get.executeStep()) return std::nullopt;
    return KvsNotebook{get.getColumn(0).getInt64(),  get.getColumn(1).getString(), get.getColumn(2).getString(),
                       get.getColumn(3).getString(), get.getColumn(4).getString(), get.getColumn(5).getInt64()};
}

KvsReply KvsNotebooks::List(const KvsSession& session) {
    nlohmann::ordered_json body;
    body["notebooks"] = nlohmann::ordered_json::array();
    try {
        auto lease = _ctx.store->Connection();
        KvsStatement get(lease.Db(), "SELECT id, name, description FROM notebooks WHERE user_id = ? ORDER BY id");
        get.bind(1, static_cast<int64_t>(session.userId));
        while (get.executeStep()) {
            nlohmann::ordered_json row;
            row["id"] = get.getColumn(0).getInt64();
            row["name"] = get.getColumn(1).getString();
            row["description"] = get.getColumn(2).getString();
            body["notebooks"].push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("notebook list: ") + e.what());
        return KvsReply::Text(500, "The notebooks could not be read.");
    }
    return KvsReply::Json(200, body.dump());
}

KvsReply KvsNotebooks::Create(const KvsSession& session, const std::string& name, const std::string& description) {
    if (!KvsText::IsValidUtf8(name) || !KvsText::IsValidUtf8(description))
        return KvsReply::Text(400, "The notebook name or description is not valid text.");
    if (name.empty()) return KvsReply::Text(400, "The notebook name must not be empty.");
    if (KvsText::Utf16Length(name) > kNameMax)
        return KvsReply::Text(400, "The notebook name is longer than 65 characters.");
    if (KvsText::Utf16Length(description) > kDescriptionMax)
        return KvsReply::Text(400, "The notebook description is longer than 255 characters.");
    const std::string uuid = NewUuid();
    // The notebook's record key, wrapped as every client wraps its own: the
    // first client that opens the notebook takes it, so all its files share
    // one record key from the start (none keeps its records under a key of
    // its own, or under the empty key).
    const std::string kvsession = KvEncrypt::CreateClientRecordKeyMask();
    if (uuid.empty() || kvsession.empty()) return KvsReply::Text(500, "The notebook could not be made.");
    int64_t id = 0;
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement exists(lease.Db(), "SELECT 1 FROM notebooks WHERE user_id = ? AND name = ?");
        exists.bind(1, static_cast<int64_t>(session.userId));
        exists.bind(2, name);
        if (exists.executeStep()) return KvsReply::Text(409, "A notebook with this name already exists.");
        KvsStatement put(lease.Db(),
                              "INSERT INTO notebooks(user_id, name, description, uuid, kvsession, created_at) "
                              "VALUES(?, ?, ?, ?, ?, ?) RETURNING id");
        put.bind(1, static_cast<int64_t>(session.userId));
        put.bind(2, name);
        put.bind(3, description);
        put.bind(4, uuid);
        put.bind(5, kvsession);
        put.bind(6, static_cast<int64_t>(_ctx.clock.Now()));
        if (!put.executeStep()) throw std::runtime_error("the notebook got no id");
        id = put.getColumn(0).getInt64();
        put.reset();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("notebook create: ") + e.what());
        return KvsReply::Text(500, "The notebook could not be stored.");
    }
    KvsLog::Line("user " + std::to_string(session.userId) + " created notebook " + std::to_string(id));
    nlohmann::ordered_json body;
    body["id"] = id;
    body["name"] = name;
    body["description"] = description;
    return KvsReply::Json(200, body.dump());
}

KvsReply KvsNotebooks::Open(const KvsSession& session, const std::string& idText, KvsAccounts& accounts) {
    const auto id = KvsText::ParseId(idText);
    if (!id) return KvsReply::Text(400, "The notebook id is not a number.");
    std::optional<KvsNotebook> notebook;
    try {
        auto lease = _ctx.store->Connection();
        notebook = Find(lease.Db(), session.userId, *id);
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("notebook open: ") + e.what());
        return KvsReply::Text(500, "The notebook could not be read.");
    }
    if (!notebook) return KvsReply::Text(404, "No such notebook.");
    KvsReply reply;
    reply.token = accounts.IssueToken(session.userId, notebook->id);
    if (reply.token.empty()) return KvsReply::Text(500, "The sign-in could not be stored.");
    reply.status = 202;
    nlohmann::ordered_json body;
    body["kvsession"] = notebook->kvsession;
    body["name"] = notebook->name;
    body["uuid"] = notebook->uuid;
    body["id"] = notebook->id;
    reply.body = body.dump();
    return reply;
}

KvsReply KvsNotebooks::SyncedCount(const KvsSession& session, const std::string& sinceText) {
    const auto since = KvsText::ParseId(sinceText);
    if (!since) return KvsReply::Text(400, "The time is not a number.");
    if (session.notebookId == 0) return KvsReply::Text(400, "No notebook is open with this sign-in.");
    int64_t counts = 0;
    try {
        auto lease = _ctx.store->Connection();
        if (!Find(lease.Db(), session.userId, session.notebookId)) return KvsReply::Text(404, "No such notebook.");
        KvsStatement get(lease.Db(), "SELECT count(*) FROM records WHERE notebook_id = ? AND changed_at > ?");
        get.bind(1, static_cast<int64_t>(session.notebookId));
        get.bind(2, static_cast<int64_t>(*since));
        get.executeStep();
        counts = get.getColumn(0).getInt64();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("synced count: ") + e.what());
        return KvsReply::Text(500, "The notebook could not be read.");
    }
    nlohmann::ordered_json body;
    body["counts"] = counts;
    return KvsReply::Json(200, body.dump());
}
