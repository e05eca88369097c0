// KvsNotebooks: a user's notebooks on the service. Names are unique per user
// (a duplicate gets 409); each notebook has a random uuid, a "kvsession"
// (the client record key mask, made with the notebook; a notebook stored
// without one, by an older service, takes the first sync's "checksum") and
// the stamp of its latest exchange. A notebook of
// another user answers exactly as one that does not exist (404), so ids of
// other users' notebooks cannot be probed.
#pragma once

#include <optional>
#include <string>

#include "KvsContext.h"

class KvsAccounts;

struct KvsNotebook {
    int64_t id = 0;
    std::string name, description, uuid, kvsession;
    int64_t lastStamp = 0;
};

class KvsNotebooks {
public:
    explicit KvsNotebooks(KvsContext& ctx) : _ctx(ctx) {}

    // The client's field limits: a name of 65 characters, a description of 255.
    static constexpr size_t kNameMax = 65, kDescriptionMax = 255;

    // "user/notebooks/list/client": {"notebooks":[{"id","name","description"}]}.
    KvsReply List(const KvsSession& session);
    // "user/notebooks" POST: 200 {"id","name","description"}, 409 duplicate, 400.
    KvsReply Create(const KvsSession& session, const std::string& name, const std::string& description);
    // "user/notebooks/open": 202, a fresh token bound to it, {"kvsession","name","uuid","id"}.
    KvsReply Open(const KvsSession& session, const std::string& idText, KvsAccounts& accounts);
    // "user/records/synced/T": {"counts": changes of the token's notebook newer than T}.
    KvsReply SyncedCount(const KvsSession& session, const std::string& sinceText);

    // The user's notebook id, read with db.
    static std::optional<KvsNotebook> Find(KvsConn& db, int64_t userId, int64_t notebookId);

private:
    KvsContext& _ctx;
};
