// A kivero-service server inside the test process: a temporary SQLite file,
// a free loopback port, a fixed captcha code, a cheap password hash (the
// hash's cost is not what these tests check) and a clock the test can move.
// Helpers sign users in and build sync documents of opaque texts, the way a
// client sends them (the service never decodes a record). A test that
// restarts the service on the same file passes its own settings.dbPath.
//
// With KIVERO_TEST_PG_INFO naming the connection file of a throwaway
// PostgreSQL cluster (tests/support/pg-cluster), each service gets a new
// database of that cluster instead of the file, dropped at the end.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "KvsLog.h"
#include "KvsRoutes.h"
#include "pg_cluster.h"
#include "test_wait.h"

using Json = nlohmann::ordered_json;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kvs-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        _path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    const std::string& Path() const { return _path; }

private:
    std::string _path;
};

inline constexpr const char* kCaptcha = "K7PQX";

class TestService {
public:
    explicit TestService(KvsSettings settings = {}) {
        KvsLog::SetQuiet(true);
        if (settings.dbPath.empty()) {
            const std::string cluster = TestPgCluster();
            if (!cluster.empty()) {
                _pg = std::make_unique<TestPgDatabase>(cluster);
                settings.dbPath = _pg->Url();
            } else {
                settings.dbPath = _dir.Path() + "/service.db";
            }
        }
        settings.host = "127.0.0.1";
        settings.port = 0;
        settings.threads = 8;
        settings.fixedCaptcha = kCaptcha;
        settings.argon2KiB = 64;
        _server = std::make_unique<KvsServer>(settings);
        std::string error;
        if (!_server->Open(error) || !_server->Bind(error)) throw std::runtime_error(error);
        _thread = std::thread([this] { _server->Run(); });
        KvTestWait::Until([&] {
            httplib::Client probe("127.0.0.1", Port());
            return static_cast<bool>(probe.Get("/b/pages/wxapp.html"));
        });
    }
    ~TestService() {
        _server->Stop();
        if (_thread.joinable()) _thread.join();
    }

    int Port() const { return _server->Settings().port; }
    KvsServer& Server() { return *_server; }
    const std::string& Dir() const { return _dir.Path(); }
    // The service's database (a file or a PostgreSQL address), for a test
    // that reads or changes it behind the service's back.
    const std::string& Db() const { return _server->Settings().dbPath; }
    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", Port());
        c.set_read_timeout(30, 0);
        return c;
    }

    void AddUser(const std::string& account, const std::string& nickname, const std::string& password) {
        ASSERT_EQ(_server->Accounts().AddUser(account, nickname, password), "");
    }
    // Captcha, then sign-in; the token.
    std::string Login(const std::string& account, const std::string& password) {
        auto c = Client();
        auto cap = c.Post("/b/noauth/captcha", httplib::Params{{"account", account}});
        if (!cap || cap->status != 200) return {};
        auto res = c.Post("/b/noauth/login", httplib::Params{{"account", account}, {"password", password},
                                                            {"captcha", kCaptcha}, {"from", "10"}});
        if (!res || res->status != 202) return {};
        return res->get_header_value("Authorization");
    }

private:
    TempDir _dir;
    std::unique_ptr<TestPgDatabase> _pg;  // before the server: dropped after it stops
    std::unique_ptr<KvsServer> _server;
    std::thread _thread;
};

// One signed-in client of one notebook: the token, the notebook's id, uuid
// and checksum, and the client's "synced_at".
struct TestClient {
    TestService* service = nullptr;
    int port = 0;  // set: a service on this loopback port instead

    std::string token;
    int64_t notebookId = 0;
    std::string uuid;
    std::string checksum = "mask-A";
    int64_t syncedAt = 0;

    httplib::Headers Auth() const { return {{"Authorization", token}}; }
    httplib::Client Client() const {
        if (!port) return service->Client();
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        return c;
    }

    httplib::Result Get(const std::string& path) const { return Client().Get(path, Auth()); }
    httplib::Result Post(const std::string& path, const httplib::Params& form) const {
        return Client().Post(path, Auth(), form);
    }
    // Opens notebook id; the new token replaces the old one.
    bool Open(int64_t id) {
        auto res = Post("/b/user/notebooks/open", {{"id", std::to_string(id)}, {"password", ""}});
        if (!res || res->status != 202) return false;
        const Json body = Json::parse(res->body);
        token = res->get_header_value("Authorization");
        notebookId = body["id"];
        uuid = body["uuid"];
        // As a client does: the notebook's mask becomes its own.
        if (!body["kvsession"].get<std::string>().empty()) checksum = body["kvsession"];
        return true;
    }
    int64_t Create(const std::string& name) {
        auto res = Post("/b/user/notebooks", {{"name", name}, {"desc", name}});
        if (!res || res->status != 200) return 0;
        return Json::parse(res->body)["id"].get<int64_t>();
    }
    // A client document (members in the client's order).
    Json Document(const std::string& deletes = "", const Json& inserts = Json(), const Json& updates = Json()) const {
        Json doc;
        doc["synced_at"] = syncedAt;
        doc["id"] = notebookId;
        doc["type"] = 2;
        doc["uuid"] = uuid;
        doc["checksum"] = checksum;
        doc["deletes"] = deletes;
        if (!inserts.is_null()) doc["inserts"] = inserts;
        if (!updates.is_null()) doc["updates"] = updates;
        return doc;
    }
    httplib::Result SyncRaw(const std::string& body) const {
        return Client().Post("/b/user/records/sync", Auth(), body, "application/json");
    }
    // Sends doc; on 200 advances synced_at and returns the answer.
    Json Sync(const Json& doc, int* status = nullptr) {
        auto res = SyncRaw(doc.dump());
        if (status) *status = res ? res->status : -1;
        if (!res || res->status != 200) return Json();
        Json answer = Json::parse(res->body);
        syncedAt = answer["synced_at"];
        return answer;
    }
};

// Stand-ins of the stored forms the service checks (it never decodes them):
// a title code is upper-case hex, a content code base64url of whole 16-byte
// blocks. TitleCode(text) is text's bytes in hex; ContentCode(text) is text
// (base64url characters) padded to 64 characters or a multiple.
inline std::string TitleCode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}
inline std::string ContentCode(std::string text) {
    text.resize(std::max<size_t>(64, (text.size() + 63) / 64 * 64), 'A');
    return text;
}

// A record object as a client sends it: title and doc stand for the texts
// whose codes travel.
inline Json Record(int64_t localId, const std::string& title, const std::string& doc = "d", int64_t sid = 0) {
    Json r;
    if (sid) r["sid"] = sid;
    r["id"] = localId;
    r["created_at"] = 1700000000 + localId;
    r["favorited"] = 0;
    r["title"] = TitleCode(title);
    r["titleex"] = TitleCode("tx-" + title);
    r["url"] = "";
    r["urlex"] = "";
    r["tags"] = "";
    r["password_checksum"] = "";
    r["password_tip"] = "";
    r["url_account"] = "";
    r["url_password"] = "";
    r["doc"] = ContentCode(doc);
    return r;
}
