// TKvDataSync: the sync exchange on one notebook connection: the client
// document of the unsent changes, and the apply of the service's answer.
// It sits beside the CSV exchange: both write the store in bulk through
// SQLite and the record codec, and neither speaks HTTP. The record store
// makes one per step on its connection and record key and frees it after
// the call; the service client only carries the bytes to and fro.
//
// The client document carries the records exactly as stored (their coded
// columns) plus two match codes per record; it never carries a record field
// in clear. A stored title, link, tag list or hint of 1,000 bytes or more is
// kept unencoded by the title code, so building stops at such a record (and
// at any stored value that is not in its coded form) and names it by id and
// field; nothing is sent then.
//
// The answer arrives as the bytes the service sent. It is read and checked
// whole before anything is written, by one parse: the JSON parser refuses
// bytes that are not UTF-8 (and lone surrogates), and then every
// member of its type, ids whole numbers above 0, every record field of its
// stored form (title codes that decode to storable text, masks, content
// codes), no service id twice. A refused answer changes nothing. An accepted
// one is applied in one write transaction (BEGIN IMMEDIATE): deletions,
// conflict copies, the service's versions, the ids of the client's new
// records, the marks. Any failure rolls it back, so the file is then exactly
// as it was.
//
// A record with unsent local changes (synced 0) that the answer overwrites
// or deletes is kept as a conflict copy first, whether or not the service
// listed it as a conflict: a local edit is never lost without a copy. One
// whose local version equals the service's to the byte (its edit reached
// the service, the answer did not) needs no copy, listed or not. A pair
// of "synced_client_records" that would give a record a service id another
// local record holds refuses the whole answer (one id, one record).
//
// Details are short and never carry a record's content or a key.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/KvActionResult.h"
#include "storage/KvData.h"
#include "storage/KvStorageTypes.h"

class KvMemTable;

class TKvDataSync : public TKvData {
public:
    using TKvData::TKvData;

    // One record of "server_updates", checked, with its values as stored.
    struct ServerRecord {
        int64_t sid = 0;
        int64_t created_at = 0;
        int64_t favorited = 0;
        std::string tags, title, url, password_checksum, password_tip, url_account, url_password, doc;
    };

    // The answer's members, read and checked.
    struct ServerAnswer {
        bool is_writeable = false;
        int64_t synced_at = 0;
        std::vector<int64_t> server_deletes;
        std::vector<int64_t> conflict_records;
        std::vector<ServerRecord> server_updates;
        std::string synced_client_records;
    };

    // The client document of every unsent change (compact JSON, non-ASCII
    // as is). KVR_INVALID_INPUT without a notebook or record key, and when a
    // record cannot be sent coded (the detail names it); KVR_LOCAL_DB_ERROR
    // (KVR_DB_LOCKED, KVR_DISK_FULL) when the notebook cannot be read.
    KvActionResult GetClientUpdateJsonString(QString& document, const KvMemTable& config);
    // Applies the answer (the service's bytes, UTF-8 JSON); syncedAt gets
    // the service's time. KVR_INVALID_INPUT
    // without a notebook or record key and for an answer that is refused (the
    // detail says what was wrong); KVR_LOCAL_DB_ERROR (KVR_DB_LOCKED,
    // KVR_DISK_FULL) when writing fails. On any failure nothing changes and
    // syncedAt is 0.
    KvActionResult SetServerUpdateJsonString(const QByteArray& answer, qint64& syncedAt, const QString& conflictText);
    // What the last failure had to say (never a record's content or a key).
    QString Detail() const { return _detail; }
    // What the last successful step did: the build sets sent (records the
    // document carries as inserts, updates and deletions), the apply sets
    // received (records the answer wrote or removed) and conflicts (local
    // versions kept as copies). Zero after a failure.
    const KvSyncCounts& Counts() const { return _counts; }

    // Reads and checks the whole answer; an empty text on success, else what
    // was wrong ("server_updates[3].sid is not a whole number above 0").
    // Writes nothing.
    QString ReadAnswer(const QByteArray& answer, ServerAnswer& out) const;

    // An id list: entries separated by commas, each a whole number above 0
    // in plain decimal digits, blanks around an entry allowed; the empty text
    // is the empty list. std::nullopt when any entry is not such a number.
    static std::optional<std::vector<int64_t>> ParseIdList(const std::string& text);
    // One "local-service" pair of "synced_client_records": both parts whole
    // numbers above 0 in plain decimal digits around the first "-".
    static bool ParseIdPair(const std::string& entry, int64_t& localId, int64_t& serviceId);
    // Whether a text is of a content code's form (base64url of a cipher
    // container: 16·k bytes, or 16·k + 4 with the length trailer).
    static bool IsContentCodeForm(const std::string& value);
    // Whether a text is of a password mask's form (22 base64url characters).
    static bool IsMaskForm(const std::string& value);
    // title + " - " + suffix, the title cut at a character boundary so that
    // the whole stays within the title code's reach of 999 UTF-8 bytes.
    static QString ConflictTitle(const QString& title, const QString& suffix);

private:
    // Steps of the build.
    // The deletions as an id list; returns how many.
    int AddDeletes(std::string& out);
    // The records of one kind (new, or known to the service) as JSON record
    // objects; throws SyncRefusal for a record that cannot be sent coded.
    template <class Json>
    void AddRecords(Json& array, bool updates);

    // Steps of the apply, inside its transaction.
    // Copies each listed record that has unsent local changes as a conflict
    // copy before the deletion removes it; returns how many copies.
    int KeepDeletedLocalEdits(const std::vector<int64_t>& ids);
    // Returns how many local records were removed.
    int ApplyServerDeletes(const std::vector<int64_t>& ids);
    // Copies each listed record (by service id) as a conflict copy;
    // returns how many copies were made.
    int ApplyConflicts(const std::vector<int64_t>& ids);
    // The copies' titles: one (service id, title code) per listed id that
    // has a local record.
    std::vector<std::pair<int64_t, std::string>> GetConflictTitles(const std::vector<int64_t>& ids);
    // Reads the local versions of the service's records (in service id
    // order): same gets the service ids whose local version equals the
    // service's, overwritten those with unsent local changes, in order. The
    // merge is separate so that the copies of overwritten local edits are
    // made in between.
    void CompareWithLocal(const std::vector<const ServerRecord*>& order, std::set<int64_t>& same,
                          std::vector<int64_t>& overwritten);
    void MergeServerUpdates(const std::vector<const ServerRecord*>& order);
    // Compares, copies what must be kept, merges: the whole of the service's
    // versions. Returns how many conflict copies were made.
    int ApplyServerUpdates(const std::vector<ServerRecord>& records, std::vector<int64_t> conflicts);
    // Gives the client's new records their service ids; throws SyncRefusal
    // for a pair whose service id another local record already holds.
    void ApplySyncedClientRecords(const std::string& pairs);

    bool Ready();
    KvActionResult Fail(KvActionResult code, const QString& detail);

    QString _ConflictUiText;
    QString _detail;
    KvSyncCounts _counts;
};
