// KvsSync: "user/records/sync", one exchange between a notebook file and its
// notebook on the service. The client sends its changes since its last
// exchange ("synced_at"); the service applies them and answers with what
// changed elsewhere since then. Records stay encoded: every text is stored
// and sent back exactly as it came.
//
// Each exchange gets a stamp strictly greater than every earlier stamp of
// its notebook (the current second, or the last stamp plus one when that is
// not greater), so two exchanges in one second never look alike. Every row
// an exchange writes carries its stamp (changed_at), and what changed
// "elsewhere since the client's synced_at" is exactly the rows with
// synced_at < changed_at < this stamp. The rules, in the order applied:
//
// 1. "deletes": a record becomes a tombstone (texts emptied, stamp set),
//    unless it changed elsewhere since synced_at: an edit beats a deletion,
//    so the record stays and goes back to the client in "server_updates".
//    Ids that are not records of this notebook are ignored. "Elsewhere"
//    leaves out the exchanges of the same sign-in (token) that wrote the
//    record last: a client that lost an answer, or was stopped before it
//    stored the answer's time, changes what it wrote itself.
// 2. "updates": a record unchanged since synced_at takes the client's
//    version. One changed elsewhere since then is a conflict: the service
//    keeps its version, lists the id in "conflict_records" and sends its
//    version in "server_updates" (the client keeps its own as a copy),
//    unless the record already holds exactly the client's version (the
//    same edit sent again after a lost answer) or this sign-in wrote it
//    last: neither is a conflict. A
//    tombstone is brought back with the client's version (an edit beats a
//    deletion). An id the notebook does not know is stored as a new record
//    and reported like an insert, so nothing the user wrote is dropped.
// 3. "inserts": new records with new ids, reported as "local-service" pairs
//    in "synced_client_records". An insert an earlier exchange already
//    stored (same notebook, same client record id, same content) while the
//    client has completed no exchange since, i.e. the same document sent
//    again after its answer was lost, gets the id it got then and is not
//    stored twice; so is one that the same sign-in token (the same file)
//    sent then and has edited since, when nobody changed that row in
//    between: the row takes the edit. The document names no sending file,
//    so two files whose unsent records share id and encoded content,
//    neither having synced since, share one record. Such a record is left out of "server_updates"
//    of this answer; when it changed since, it is stamped just after this
//    exchange so that the client's next exchange brings the change.
// 4. The answer: tombstones and live records written by earlier exchanges
//    after synced_at ("server_deletes", "server_updates"); the client's own
//    writes of this exchange are never echoed back.
//
// The notebook's "kvsession" is made with the notebook (a notebook stored
// without one, by an older service, takes the first non-empty "checksum");
// a document with another checksum, or another notebook uuid, gets 409 with
// a text and changes nothing.
// "is_writeable" is always true: every notebook belongs to one user, who may
// write it from every device.
#pragma once

#include <string>

#include "KvsContext.h"

class KvsAccounts;

class KvsSync {
public:
    explicit KvsSync(KvsContext& ctx) : _ctx(ctx) {}

    // Largest text of a record field other than "doc" (the encoded form of
    // the client's longest field, with room to spare).
    static constexpr size_t kFieldMax = 16 * 1024;

    KvsReply Exchange(const KvsSession& session, const std::string& body, KvsAccounts& accounts);

private:
    KvsContext& _ctx;
};
