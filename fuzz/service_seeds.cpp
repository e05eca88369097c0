// Seeds of the service's request target: one request of every resource as
// a client sends it (method, target, header lines and body, cut by NUL
// bytes), with "@TOKEN@", "@ID@" and "@UUID@" standing for the target's
// live token, notebook id and notebook uuid.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "seeds.h"

namespace KvFuzzSeeds {

// Each seed is one request in the order the target's four fields expect, with placeholders in
// place of the live token, notebook id and uuid.
void WriteServiceSeeds(const std::string& dir) {
    using Json = nlohmann::ordered_json;
    const std::string form = "Content-Type: application/x-www-form-urlencoded";
    // Header lines of a signed-in form request, one per line, as the target's header parser splits
    // them on line ends.
    const std::string user = "Authorization: @TOKEN@\n" + form;
    // Builds a sync record whose coded members all carry the text "<member>-text"; a sid of 0
    // leaves the sid member out, as for a record the service does not know yet.
    const auto record = [](int64_t id, int64_t sid) {
        Json r;
        if (sid) r["sid"] = sid;
        r["id"] = id;
        r["created_at"] = 1700000000;
        r["favorited"] = 0;
        for (const char* name : {"title", "titleex", "url", "urlex", "tags", "password_checksum", "password_tip",
                                 "url_account", "url_password", "doc"})
            r[name] = std::string(name) + "-text";
        return r;
    };
    Json doc;
    doc["synced_at"] = 0;
    doc["id"] = 0;  // replaced by the live id below
    doc["type"] = 2;
    doc["uuid"] = "@UUID@";
    doc["checksum"] = "mask-A";
    doc["deletes"] = "";
    doc["inserts"] = Json::array({record(1, 0), record(2, 0)});
    doc["updates"] = Json::array({record(3, 1)});
    std::string sync = doc.dump();
    // The @ID@ placeholder must stand unquoted where a number goes, which the JSON builder cannot
    // write, so the document's id 0 is swapped in its dumped text; ordered_json keeps id as the
    // second member and the records' ids are 1 to 3, so the first "\"id\":0" found is the
    // document's own.
    sync.replace(sync.find("\"id\":0"), 6, "\"id\":@ID@");

    struct Seed {
        const char* name;
        std::string method, target, headers, body;
    };
    // Each name becomes a file name under fuzz_service_requests in the output folder.
    const std::vector<Seed> seeds = {
        {"home", "GET", "/b/pages/", "", ""},
        {"page", "GET", "/b/pages/wxapp.html", "", ""},
        {"captcha", "POST", "/b/noauth/captcha", form, "account=ann%40example.org"},
        {"login", "POST", "/b/noauth/login", form, "account=ann%40example.org&password=pw-pw-pw&captcha=K7PQX&from=10"},
        {"wxlogin", "POST", "/b/noauth/wxlogin", form, "code=123456&state=10"},
        {"report", "POST", "/b/noauth/client", form, "uuid=abcdefghijklmnopqrstuv&version=0.1.0&from=10&os=2"},
        {"list", "GET", "/b/user/notebooks/list/client", user, ""},
        {"create", "POST", "/b/user/notebooks", user, "name=second&desc=the+second"},
        {"open", "POST", "/b/user/notebooks/open", user, "id=@ID@&password="},
        {"synced", "GET", "/b/user/records/synced/1700000000", user, ""},
        {"sync", "POST", "/b/user/records/sync", "Authorization: @TOKEN@\nContent-Type: application/json", sync},
        {"feedback", "POST", "/b/user/comments/", user, "description=hello%20there"},
        {"feedback-list", "GET", "/b/user/comments/", user, ""},
        {"qr", "GET", "/b/pages/connect/qrconnect", "", ""},
        {"qrstatus", "GET", "/b/pages/qrstatus?r=abc", "", ""},
        {"approve-form", "GET", "/b/pages/approve?r=abc&account=ann%40example.org", "", ""},
        {"approve", "POST", "/b/pages/approve", form, "r=abc&account=ann%40example.org&password=pw-pw-pw&captcha=K7PQX"},
    };
    // Joined as method NUL target NUL headers NUL body, so a target, header or body that held a
    // NUL byte would shift the fields that follow it.
    for (const Seed& s : seeds) {
        std::string bytes = s.method;
        for (const std::string* part : {&s.target, &s.headers, &s.body}) {
            bytes.push_back('\0');
            bytes += *part;
        }
        Write(dir, "fuzz_service_requests", s.name, bytes);
    }
}

}  // namespace KvFuzzSeeds
