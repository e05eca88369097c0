// Seeds of the sync-apply target: answers as the service gives them for
// the target's notebook (its service ids, its record key), two that are
// applied whole and a few that are refused for one fault each.
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_sync.h"
#include "seeds.h"
#include "shell/KvEncryptApi.h"

namespace KvFuzzSeeds {

// Every answer is built with the target notebook's record key, so its coded fields decode as that
// notebook expects.
void WriteSyncSeeds(const std::string& dir) {
    using Json = nlohmann::ordered_json;
    const std::string target = "fuzz_sync_apply";
    const QString key = KvFuzzSync::RecordKey();
    // Title codes come from EncodeRecordTitle and content codes from EncodeRecordContent, both in
    // encode mode; of the content fields only doc is compressed.
    const auto title = [&](const char* text) {
        return KvEncrypt::EncodeRecordTitle(QString::fromUtf8(text), key, true).toStdString();
    };
    const auto content = [&](const char* text, bool compressed) {
        return KvEncrypt::EncodeRecordContent(QString::fromUtf8(text), key, true, compressed).toStdString();
    };
    const auto record = [&](int64_t sid, const char* name) {
        Json r;
        r["sid"] = sid;
        r["created_at"] = 1600000000;
        r["favorited"] = 0;
        r["tags"] = title("work,home");
        r["title"] = title(name);
        r["url"] = title("https://example.org/");
        r["password_checksum"] = "";
        r["password_tip"] = "";
        r["url_account"] = content("me", false);
        r["url_password"] = content("pw", false);
        r["doc"] = content(name, true);
        return r;
    };
    // Service ids are offsets from kSidOffset: k + 1 is deleted, k + 2 is named a conflict and
    // also updated, k + 3 is updated, and sid 500 is a further update.
    const int k = KvFuzzSync::kSidOffset;
    Json good;
    good["is_writeable"] = true;
    good["synced_at"] = 1700000000;
    good["server_deletes"] = std::to_string(k + 1);
    good["conflict_records"] = std::to_string(k + 2);
    good["server_updates"] = Json::array({record(k + 2, "Changed there"), record(k + 3, "Also changed"),
                                          record(500, "New from elsewhere")});
    // Mixes well-formed id pairs with entries that lack a number or carry a doubled dash.
    good["synced_client_records"] = "1-600, 2-601,x-1,12--900";
    Write(dir, target, "applied", good.dump());

    // Each variant below copies the good answer and changes one member of it.
    Json notWriteable = good;
    notWriteable["is_writeable"] = false;
    notWriteable.erase("conflict_records");
    Write(dir, target, "not-writeable", notWriteable.dump());

    // The second update takes the first update's sid, so one sid appears twice.
    Json twice = good;
    twice["server_updates"][1]["sid"] = k + 2;
    Write(dir, target, "same-sid-twice", twice.dump());

    Json badId = good;
    // A deletion list with a negative entry.
    badId["server_deletes"] = "101,-3";
    Write(dir, target, "bad-id", badId.dump());

    Json clear = good;
    // A doc that is not of the content code form.
    clear["server_updates"][0]["doc"] = "in clear";
    Write(dir, target, "clear-doc", clear.dump());

    // Every list empty and synced_at 0.
    Write(dir, target, "empty",
          "{\"is_writeable\":true,\"synced_at\":0,\"server_deletes\":\"\",\"conflict_records\":\"\","
          "\"server_updates\":[],\"synced_client_records\":\"\"}");
}

}  // namespace KvFuzzSeeds
