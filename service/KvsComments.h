// KvsComments: feedback messages and start-up reports.
//
// A user's messages (type 0) and the service team's messages to that user
// (type 1, written with `kivero-service post-message`) are kept per user and
// listed newest first, the order the client shows them in. A message is 1 to
// 4,000 characters of valid text, at most kMessagesPerHour an hour per user.
// Start-up reports ("noauth/client") are stored with each field checked for
// length and text; only the latest kReportsPerDevice of a device (its uuid)
// are kept, and an address may send kReportsPerMinute a minute (over that:
// 429, nothing stored).
#pragma once

#include <string>

#include "KvsContext.h"

class KvsComments {
public:
    explicit KvsComments(KvsContext& ctx) : _ctx(ctx) {}

    static constexpr size_t kMessageMax = 4000;
    static constexpr int kFromUser = 0, kFromTeam = 1;
    static constexpr int kMessagesPerHour = 30;
    static constexpr int kReportsPerDevice = 5;
    static constexpr int kReportsPerMinute = 10;

    // "user/comments/" POST: 200 {"id"}; 400 for an empty or bad text;
    // KvsGuard::kShownStatus with a text over the hourly limit (nothing
    // stored).
    KvsReply Send(const KvsSession& session, const std::string& description);
    // "user/comments/" GET: {"data":[{"id","user_id","type","description","created_at"}]}.
    KvsReply List(const KvsSession& session);
    // The team's message to userId; empty on success, else the reason.
    std::string PostTeamMessage(int64_t userId, const std::string& text);
    // "noauth/client" from the address peer: 200 {} once stored; 400 for a
    // bad field; 429 over the address's limit.
    KvsReply Report(const std::string& uuid, const std::string& version, const std::string& from,
                    const std::string& os, const std::string& peer);

private:
    std::string Store(int64_t userId, int type, const std::string& text, int64_t& id);

    KvsContext& _ctx;
};
