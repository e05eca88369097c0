// KvsServer: the resources under "/b" and the service's choices.
//
// Resources (form-encoded requests unless said; "user/" ones need the token
// as the raw value of the "Authorization" header, else 403):
//   POST noauth/login        account, password, captcha -> 202 + token, {"nickname","user_id"}
//   POST noauth/wxlogin      code, state -> 202 + token, as login
//   POST noauth/client       uuid, version, from, os -> 200 {}
//   POST noauth/captcha      account -> 200 image/png
//   GET  user/notebooks/list/client -> {"notebooks":[{"id","name","description"}]}
//   POST user/notebooks      name, desc -> 200 {"id","name","description"}; 409 duplicate name
//   POST user/notebooks/open id, password -> 202 + fresh token, {"kvsession","name","uuid","id"}
//   GET  user/records/synced/T -> {"counts": rows of the token's notebook changed after T}
//   POST user/records/sync   JSON client document -> 200 answer document; 409 wrong checksum or uuid
//   POST user/comments/      description -> 200 {"id"}
//   GET  user/comments/      -> {"data":[{"id","user_id","type","description","created_at"}]}
//   GET  pages/ (home), pages/wxapp.html, pages/reset.html, pages/register.html
//   GET  pages/connect/qrconnect, pages/qrstatus?r=, pages/approve?r=[&account=]; POST pages/approve
//
// Choices the client leaves open, and how this service makes them:
// - Refusals are 400 with a plain text the client shows (bad field, wrong
//   captcha, wrong account or password), 403 for a missing, malformed,
//   unknown or expired token, 404 for a notebook that does not exist or
//   belongs to another user (the same answer for both), 409 for a duplicate
//   notebook name and for a sync whose "checksum" or "uuid" does not match
//   the notebook, 413 for a body over the size limit, 500 when the database
//   fails. Unknown resources get 404.
// - Sign-in: every sign-in needs a captcha fetched for that account, from
//   the same address, first; the attempt uses it up, right or wrong. Failed
//   sign-ins wait longer and longer per address and per account (KvsGuard.h):
//   400 "Too many attempts. Try again in N seconds." with Retry-After. An unknown account and a wrong
//   password both get 400 "Wrong account or password." after the same
//   Argon2id work. Account texts are matched exactly (letter case counts).
// - Tokens: 128 letters and digits, valid for the token lifetime (30 days
//   by default); several may be live per user (one per device and notebook
//   opening). Every sign-in and every notebook opening hands out a new one;
//   earlier ones stay valid until they expire. A token remembers the
//   notebook it was last opened or synced on: "user/records/synced/T" counts
//   that notebook's changes (400 when the token has none yet).
// - "noauth/wxlogin" answers 202 (the client takes 200 or 202); its code is
//   the QR stand-in's one-time code (KvsPages.h); "state" is not checked.
// - Notebooks have no password: the "password" of "user/notebooks/open" is
//   ignored. Names: 1 to 65 characters, unique per user exactly as typed;
//   descriptions up to 255. A new notebook's uuid is a random UUID, and it
//   gets its record key mask ("kvsession") when it is made, so every file
//   that opens it shares one record key from the start.
// - Sync (KvsSync.h): stamps are Unix seconds, raised past the notebook's
//   last stamp when needed, so a burst of exchanges runs a few seconds ahead
//   of the clock; "is_writeable" is always true; the service's version wins a
//   conflict; an edit beats a deletion both ways; an update of an id the
//   notebook does not know is kept as a new record; the client's own writes
//   are never echoed back; a notebook stored without a mask by an older
//   service takes the first non-empty "checksum". A document sent again
//   after its answer was lost stores nothing twice: a repeated insert gets
//   the service id it got the first time, and an edit the record already
//   holds is not a conflict. Every client record is held to the forms
//   clients accept (400 naming the field; nothing of the exchange stored).
//   Record texts other than "doc" are limited to 16 KiB each.
// - Feedback: 1 to 4,000 characters; listed newest first, the user's own
//   messages and the team's messages to that user.
// - Report: fields up to 64 bytes each, stored with the time.
// - Plain HTTP/1.1 on the listen address; TLS belongs to a proxy in front.
//
// Limits of the transport (KvsHttp.h; each a setting, KvsSettings.h), all
// enforced before a unit sees the request and before a body byte is read:
// - a body larger than its resource takes is refused by its Content-Length
//   (or, when chunked, as soon as it grows past it) with 413 "The request
//   is too large.": the sync document up to --max-body (128 MiB), the
//   feedback form up to 37 KiB (4,000 characters percent-encoded), every
//   other request up to --max-form-body (8 KiB);
// - a head over --max-header-bytes (16 KiB) or with more than --max-headers
//   (100) lines gets 431 "The request head is too large."; a head that does
//   not parse gets 400 "Bad request."; either closes the connection;
// - the whole head must arrive within --head-timeout (10 s) of its first
//   byte, and a body at --min-body-rate (16 KiB/s) after the same grace;
//   a kept-alive connection may wait --idle-timeout (30 s) for its next
//   request; past any of these the connection is closed without an answer;
// - a connection over --max-connections-per-address (64) or
//   --max-connections (4096) is closed as soon as it is accepted.
// Unknown resources, and known ones asked with another method, get 404
// "No such resource."; a unit that fails unexpectedly gets 500 "Internal
// error." and a log line.
#include "KvsRoutes.h"

#include <algorithm>
#include <exception>
#include <map>

#include "KvsGuard.h"
#include "KvsHttp.h"
#include "KvsLog.h"

namespace {

KvsReply NotFound() { return KvsReply::Text(404, "No such resource."); }

// "", or a page name of lower-case letters ending in ".html".
bool IsPageName(const std::string& name) {
    const std::string suffix = ".html";
    if (name.empty()) return true;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = 0; i + suffix.size() < name.size(); ++i)
        if (name[i] < 'a' || name[i] > 'z') return false;
    return true;
}

}  // namespace

KvsServer::KvsServer(const KvsSettings& settings) { _ctx.settings = settings; }

KvsServer::~KvsServer() {
    Stop();
    _http.reset();
}

std::string KvsServer::BaseUrl() const {
    return "http://" + _ctx.settings.host + ":" + std::to_string(_ctx.settings.port) + "/b";
}

bool KvsServer::Open(std::string& error) {
    _store = KvsStore::Open(_ctx.settings.DbPath(), error);
    if (!_store) return false;
    _ctx.store = _store.get();
    _accounts = std::make_unique<KvsAccounts>(_ctx);
    _captcha = std::make_unique<KvsCaptcha>(_ctx);
    _notebooks = std::make_unique<KvsNotebooks>(_ctx);
    _sync = std::make_unique<KvsSync>(_ctx);
    _comments = std::make_unique<KvsComments>(_ctx);
    _pages = std::make_unique<KvsPages>(_ctx);
    Routes();
    return true;
}

bool KvsServer::Bind(std::string& error) {
    _http = std::make_unique<KvsHttp>(
        _ctx.settings, [this](const KvsRequest& request) { return Dispatch(request); },
        [this](const std::string& method, const std::string& path) { return BodyLimit(method, path); });
    int port = _ctx.settings.port;
    if (!_http->Bind(_ctx.settings.host, port, error)) return false;
    _ctx.settings.port = port;
    return true;
}

int KvsServer::OpenConnections() const { return _http ? _http->OpenConnections() : 0; }

void KvsServer::Run() {
    if (_http) _http->Run();
}

void KvsServer::Stop() {
    if (_http) _http->Stop();
}

size_t KvsServer::BodyLimit(const std::string& method, const std::string& path) const {
    if (method == "POST" && path == "/b/user/records/sync") return _ctx.settings.maxBody;
    if (method == "POST" && (path == "/b/user/comments/" || path == "/b/user/comments"))
        return std::max(_ctx.settings.maxFormBody, kFeedbackFormBody);
    return _ctx.settings.maxFormBody;
}

const KvsServer::Route* KvsServer::Find(const std::string& method, const std::string& path, std::string& rest,
                                        bool& pathKnown) const {
    pathKnown = false;
    for (const Route& route : _routes) {
        if (route.path == path) {
            pathKnown = true;
            if (method == route.method) return &route;
        }
    }
    for (const Route& route : _routes) {
        if (route.path.size() < 2 || route.path.compare(route.path.size() - 2, 2, "/*") != 0) continue;
        const size_t stem = route.path.size() - 1;  // keeps the "/"
        if (path.size() >= stem && path.compare(0, stem, route.path, 0, stem) == 0) {
            pathKnown = true;
            if (method == route.method) {
                rest = path.substr(stem);
                return &route;
            }
        }
    }
    return nullptr;
}

namespace {

KvsReply Unavailable() {
    KvsReply reply = KvsReply::Text(503, "The service's database is unavailable; try again shortly.");
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
}

}  // namespace

KvsReply KvsServer::Dispatch(const KvsRequest& request) {
    std::string rest;
    bool pathKnown = false;
    const Route* route = _store ? Find(request.method, request.path, rest, pathKnown) : nullptr;
    if (!route) return NotFound();
    // A request that met an unreachable database is answered 503 whatever
    // its unit made of the failure; the next request tries the database
    // again.
    bool& down = KvsStore::DownOnThisThread();
    down = false;
    try {
        KvsReply reply = route->handler(request, rest);
        if (down) return Unavailable();
        return reply;
    } catch (const std::exception& e) {
        if (down) return Unavailable();
        KvsLog::Line("error in " + request.path + ": " + e.what());
    } catch (...) {
        KvsLog::Line("error in " + request.path + ": unknown");
    }
    return KvsReply::Text(500, "Internal error.");
}

// The requester's address for the sign-in guards: the connection's peer, or
// what a trusted proxy in front says it forwarded.
std::string KvsServer::Requester(const KvsRequest& request) const {
    return KvsGuard::Requester(_ctx.settings, request.peer, request.Header("X-Forwarded-For"));
}

void KvsServer::Routes() {
    using Req = const KvsRequest&;
    using Rest = const std::string&;

    // Every "user/" resource: the token first, 403 without a live one.
    auto user = [this](auto handler) -> Handler {
        return [this, handler](Req req, Rest rest) {
            const auto session = _accounts->Authenticate(req.Header("Authorization"));
            if (!session) return KvsReply::Text(403, "Please sign in again.");
            return handler(req, rest, *session);
        };
    };

    _routes = {
        {"POST", "/b/noauth/login",
         [this](Req req, Rest) {
             return _accounts->Login(req.Param("account"), req.Param("password"), req.Param("captcha"), Requester(req));
         }},
        {"POST", "/b/noauth/wxlogin", [this](Req req, Rest) { return _pages->WxLogin(req.Param("code"), *_accounts); }},
        {"POST", "/b/noauth/client",
         [this](Req req, Rest) {
             return _comments->Report(req.Param("uuid"), req.Param("version"), req.Param("from"), req.Param("os"), Requester(req));
         }},
        {"POST", "/b/noauth/captcha", [this](Req req, Rest) { return _captcha->Issue(req.Param("account"), Requester(req)); }},

        {"GET", "/b/user/notebooks/list/client",
         user([this](Req, Rest, const KvsSession& s) { return _notebooks->List(s); })},
        {"POST", "/b/user/notebooks", user([this](Req req, Rest, const KvsSession& s) {
             return _notebooks->Create(s, req.Param("name"), req.Param("desc"));
         })},
        {"POST", "/b/user/notebooks/open", user([this](Req req, Rest, const KvsSession& s) {
             return _notebooks->Open(s, req.Param("id"), *_accounts);
         })},
        {"GET", "/b/user/records/synced/*",
         [synced = user([this](Req, Rest since, const KvsSession& s) { return _notebooks->SyncedCount(s, since); })](
             Req req, Rest since) { return since.find('/') == std::string::npos ? synced(req, since) : NotFound(); }},
        {"POST", "/b/user/records/sync",
         user([this](Req req, Rest, const KvsSession& s) { return _sync->Exchange(s, req.body, *_accounts); })},

        {"GET", "/b/pages/*", [this](Req, Rest name) { return IsPageName(name) ? _pages->Static(name) : NotFound(); }},
        {"GET", "/b/pages/connect/qrconnect", [this](Req, Rest) { return _pages->QrPage(); }},
        {"GET", "/b/pages/qrstatus", [this](Req req, Rest) { return _pages->QrStatus(req.Param("r")); }},
        {"GET", "/b/pages/approve",
         [this](Req req, Rest) { return _pages->ApproveForm(req.Param("r"), req.Param("account"), Requester(req)); }},
        {"POST", "/b/pages/approve",
         [this](Req req, Rest) {
             std::map<std::string, std::string> form;
             for (const char* name : {"r", "account", "password", "captcha"}) form[name] = req.Param(name);
             return _pages->Approve(form, *_accounts, Requester(req));
         }},
    };
    for (const char* path : {"/b/user/comments/", "/b/user/comments"}) {
        _routes.push_back({"POST", path, user([this](Req req, Rest, const KvsSession& s) {
                               return _comments->Send(s, req.Param("description"));
                           })});
        _routes.push_back({"GET", path, user([this](Req, Rest, const KvsSession& s) { return _comments->List(s); })});
    }
}
