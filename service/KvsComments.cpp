// KvsComments: feedback messages and start-up reports (see the header).
#include "KvsComments.h"

#include <nlohmann/json.hpp>

#include "KvsGuard.h"
#include "KvsLog.h"
#include "KvsText.h"

// The checks run in order: valid UTF-8, then non-empty, then KvsText::Utf16Length against
// kMessageMax. A failed check returns its reason with id untouched. A storage failure sets id to
// -1, which Send uses to tell 500 from 400.
std::string KvsComments::Store(int64_t userId, int type, const std::string& text, int64_t& id) {
    if (!KvsText::IsValidUtf8(text)) return "The message is not valid text.";
    if (text.empty()) return "Input can not be empty";
    if (KvsText::Utf16Length(text) > kMessageMax) return "The message is longer than 4000 characters.";
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement put(lease.Db(),
                              "INSERT INTO comments(user_id, type, description, created_at) VALUES(?, ?, ?, ?) RETURNING id");
        put.bind(1, static_cast<int64_t>(userId));
        put.bind(2, type);
        put.bind(3, text);
        put.bind(4, static_cast<int64_t>(_ctx.clock.Now()));
        // Getting no row throws into the catch below, which sets id to -1 and returns the storage
        // message.
        if (!put.executeStep()) throw std::runtime_error("the message got no id");
        id = put.getColumn(0).getInt64();
        put.reset();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("comment: ") + e.what());
        id = -1;
        return "The message could not be stored.";
    }
    return {};
}

KvsReply KvsComments::Send(const KvsSession& session, const std::string& description) {
    // The window is per user id, allowing kMessagesPerHour (30) per 3600 seconds. Allow counts the
    // request before Store validates it, so a rejected empty or bad message still uses one of the
    // 30.
    if (const int64_t wait = KvsGuard(_ctx).Allow("comment", std::to_string(session.userId), kMessagesPerHour, 3600)) {
        KvsLog::Line("feedback refused: too many messages from user " + std::to_string(session.userId));
        return KvsGuard::Wait(KvsGuard::kShownStatus, wait);
    }
    int64_t id = 0;
    const std::string error = Store(session.userId, kFromUser, description, id);
    // Only a storage failure leaves id negative, giving 500; text that fails validation gives 400.
    if (!error.empty()) return KvsReply::Text(id < 0 ? 500 : 400, error);
    nlohmann::ordered_json body;
    body["id"] = id;
    return KvsReply::Json(200, body.dump());
}

// Team messages skip the hourly window and are stored with kFromTeam; their id is discarded.
std::string KvsComments::PostTeamMessage(int64_t userId, const std::string& text) {
    int64_t id = 0;
    return Store(userId, kFromTeam, text, id);
}

KvsReply KvsComments::List(const KvsSession& session) {
    nlohmann::ordered_json body;
    // The array is set up front, so a user with no messages gets {"data":[]}.
    body["data"] = nlohmann::ordered_json::array();
    try {
        auto lease = _ctx.store->Connection();
        KvsStatement get(lease.Db(),
                              "SELECT id, user_id, type, description, created_at FROM comments "
                              "WHERE user_id = ? ORDER BY created_at DESC, id DESC");
        get.bind(1, static_cast<int64_t>(session.userId));
        while (get.executeStep()) {
            nlohmann::ordered_json row;
            row["id"] = get.getColumn(0).getInt64();
            row["user_id"] = get.getColumn(1).getInt64();
            row["type"] = get.getColumn(2).getInt();
            row["description"] = get.getColumn(3).getString();
            row["created_at"] = get.getColumn(4).getInt64();
            body["data"].push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("comment list: ") + e.what());
        return KvsReply::Text(500, "The messages could not be read.");
    }
    return KvsReply::Json(200, body.dump());
}

KvsReply KvsComments::Report(const std::string& uuid, const std::string& version, const std::string& from,
                             const std::string& os, const std::string& peer) {
    // Each field must be valid UTF-8 and at most 64 bytes, as size() counts bytes. Only uuid must
    // also be non-empty.
    for (const std::string* field : {&uuid, &version, &from, &os})
        if (!KvsText::IsValidUtf8(*field) || field->size() > 64)
            return KvsReply::Text(400, "Bad report field.");
    if (uuid.empty()) return KvsReply::Text(400, "Bad report field.");
    // The address window is checked after the fields, so a malformed report does not count against
    // kReportsPerMinute (10 per 60 seconds).
    if (const int64_t wait = KvsGuard(_ctx).Allow("report", KvsGuard::AddressKey(peer), kReportsPerMinute, 60)) {
        KvsLog::Line("report refused: too many reports from " + peer);
        return KvsGuard::Wait(429, wait);
    }
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement put(lease.Db(),
                              "INSERT INTO reports(uuid, version, source, os, created_at) VALUES(?, ?, ?, ?, ?)");
        put.bind(1, uuid);
        put.bind(2, version);
        put.bind(3, from);
        put.bind(4, os);
        put.bind(5, static_cast<int64_t>(_ctx.clock.Now()));
        put.exec();
        // Only the device's latest reports are worth keeping.
        KvsStatement trim(lease.Db(),
                               "DELETE FROM reports WHERE uuid = ? AND id NOT IN "
                               "(SELECT id FROM reports WHERE uuid = ? ORDER BY id DESC LIMIT ?)");
        trim.bind(1, uuid);
        trim.bind(2, uuid);
        trim.bind(3, kReportsPerDevice);
        trim.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("report: ") + e.what());
        return KvsReply::Text(500, "The report could not be stored.");
    }
    return KvsReply::Json(200, "{}");
}
