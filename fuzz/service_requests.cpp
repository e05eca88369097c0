// The service's route table fed arbitrary requests: method, target, header
// lines and body, as the transport would hand them over after reading them
// within its limits. The server runs over a temporary SQLite file with one
// signed-up account, a token and an opened notebook; "@TOKEN@", "@ID@" and
// "@UUID@" in an input stand for the live ones, so that inputs reach the
// signed-in resources and the sync document's checks.
//
// Besides not crashing: every answer has a status an HTTP client can read,
// and no request makes a unit throw (the routes' catch-all 500 "Internal
// error.").
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "KvsLog.h"
#include "KvsRoutes.h"
#include "fuzz_input.h"

namespace {

struct Live {
    std::unique_ptr<KvsServer> server;
    std::string token, id, uuid;
};

Live* g_live = nullptr;

KvsRequest Request(const std::string& method, const std::string& target, const std::string& headers,
                   const std::string& body) {
    KvsRequest r;
    r.method = method;
    r.SetTarget(target);
    r.body = body;
    r.peer = "127.0.0.1";
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        if (end == std::string::npos) end = headers.size();
        const std::string line = headers.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            r.AddHeader(line.substr(0, colon), line.substr(value));
        }
        start = end + 1;
    }
    r.ParseForm();
    return r;
}

std::string Substitute(std::string text) {
    const std::pair<const char*, const std::string*> names[] = {
        {"@TOKEN@", &g_live->token}, {"@ID@", &g_live->id}, {"@UUID@", &g_live->uuid}};
    for (const auto& [name, value] : names)
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value->size()))
            text.replace(at, std::strlen(name), *value);
    return text;
}

constexpr const char* kForm = "Content-Type: application/x-www-form-urlencoded";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KvsLog::SetQuiet(true);
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvs-fuzz-XXXXXX";
    if (!mkdtemp(dir.data())) KvFuzz::Broken("no temporary folder");
    KvsSettings settings;
    settings.dbPath = dir + "/service.db";
    settings.fixedCaptcha = "K7PQX";
    settings.argon2KiB = 8;
    g_live = new Live;
    g_live->server = std::make_unique<KvsServer>(settings);
    std::string error;
    if (!g_live->server->Open(error)) KvFuzz::Broken("the service did not open its database");
    if (!g_live->server->Accounts().AddUser("ann@example.org", "Ann", "pw-pw-pw").empty())
        KvFuzz::Broken("the account was not added");
    auto& s = *g_live->server;
    s.Dispatch(Request("POST", "/b/noauth/captcha", kForm, "account=ann%40example.org"));
    KvsReply login =
        s.Dispatch(Request("POST", "/b/noauth/login", kForm, "account=ann%40example.org&password=pw-pw-pw&captcha=K7PQX"));
    const std::string auth = "Authorization: " + login.token;
    KvsReply made = s.Dispatch(Request("POST", "/b/user/notebooks", auth + "\n" + kForm, "name=n&desc=d"));
    if (made.status != 200) KvFuzz::Broken("no notebook was made");
    g_live->id = std::to_string(nlohmann::json::parse(made.body)["id"].get<int64_t>());
    KvsReply opened = s.Dispatch(Request("POST", "/b/user/notebooks/open", auth + "\n" + kForm, "id=" + g_live->id));
    if (opened.status != 202) KvFuzz::Broken("the notebook did not open");
    g_live->token = opened.token;
    g_live->uuid = nlohmann::json::parse(opened.body)["uuid"].get<std::string>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto f = KvFuzz::Fields(data, size, 4);
    const KvsRequest request = Request(f[0], Substitute(f[1]), Substitute(f[2]), Substitute(f[3]));
    const KvsReply reply = g_live->server->Dispatch(request);
    if (reply.status < 100 || reply.status > 599) KvFuzz::Broken("an answer without a readable status");
    if (reply.status == 500 && reply.body == "Internal error.") KvFuzz::Broken("a request made a unit throw");
    return 0;
}
