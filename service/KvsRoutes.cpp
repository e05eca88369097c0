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
// - Sign-in: every sign-in needs a captcha fetched for that account first;
//   the attempt uses it up, right or wrong. An unknown account and a wrong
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
//   descriptions up to 255. A new notebook's uuid is a random UUID.
// - Sync (KvsSync.h): stamps are Unix seconds, raised past the notebook's
//   last stamp when needed, so a burst of exchanges runs a few seconds ahead
//   of the clock; "is_writeable" is always true; the service's version wins a
//   conflict; an edit beats a deletion both ways; an update of an id the
//   notebook does not know is kept as a new record; the client's own writes
//   are never echoed back; the stored kvsession is the first non-empty
//   "checksum". Record texts other than "doc" are limited to 16 KiB each.
// - Feedback: 1 to 4,000 characters; listed newest first, the user's own
//   messages and the team's messages to that user.
// - Report: fields up to 64 bytes each, stored with the time.
// - Plain HTTP on the listen address; TLS belongs to a proxy in front.
#include "KvsRoutes.h"

#include <sys/socket.h>

#include <chrono>
#include <map>

#include "KvsGuard.h"
#include "KvsLog.h"

namespace {

void Send(httplib::Response& res, const KvsReply& reply) {
    res.status = reply.status;
    if (!reply.token.empty()) res.set_header("Authorization", reply.token);
    for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
    res.set_content(reply.body, reply.contentType.c_str());
}

std::string Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace

KvsServer::KvsServer(const KvsSettings& settings) { _ctx.settings = settings; }

KvsServer::~KvsServer() { Stop(); }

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
    const int threads = _ctx.settings.threads;
    _http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    _http.set_payload_max_length(_ctx.settings.maxBody);
    _http.set_keep_alive_max_count(1000);
    // Answers go out at once: without this, a small answer on a kept-alive
    // connection waits for the peer's delayed acknowledgement (~40 ms).
    _http.set_tcp_nodelay(true);
    // The HTTP library listens with a backlog of 5, so a burst of clients
    // connecting at once would see refused handshakes retried a second
    // later. The listening socket is noted here and its backlog raised once
    // bound (listen() again on a listening socket only changes the backlog).
    _http.set_socket_options([this](int sock) {
        httplib::default_socket_options(sock);
        _listenSocket = sock;
    });
    if (_ctx.settings.port == 0) {
        const int port = _http.bind_to_any_port(_ctx.settings.host);
        if (port <= 0) {
            error = "cannot listen on " + _ctx.settings.host;
            return false;
        }
        _ctx.settings.port = port;
    } else if (!_http.bind_to_port(_ctx.settings.host, _ctx.settings.port)) {
        error = "cannot listen on " + _ctx.settings.host + ":" + std::to_string(_ctx.settings.port);
        return false;
    }
    if (_listenSocket >= 0) ::listen(_listenSocket, SOMAXCONN);
    return true;
}

void KvsServer::Run() { _http.listen_after_bind(); }

void KvsServer::Stop() {
    if (_http.is_running()) _http.stop();
}

void KvsServer::Routes() {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;

    // Every "user/" resource: the token first, 403 without a live one.
    auto user = [this](auto handler) {
        return [this, handler](Req req, Res res) {
            const auto session = _accounts->Authenticate(req.get_header_value("Authorization"));
            if (!session) return Send(res, KvsReply::Text(403, "Please sign in again."));
            Send(res, handler(req, *session));
        };
    };

    _http.Post("/b/noauth/login", [this](Req req, Res res) {
        Send(res, _accounts->Login(Param(req, "account"), Param(req, "password"), Param(req, "captcha"), KvsGuard::Requester(_ctx.settings, req.remote_addr, req.get_header_value("X-Forwarded-For"))));
    });
    _http.Post("/b/noauth/wxlogin",
               [this](Req req, Res res) { Send(res, _pages->WxLogin(Param(req, "code"), *_accounts)); });
    _http.Post("/b/noauth/client", [this](Req req, Res res) {
        Send(res, _comments->Report(Param(req, "uuid"), Param(req, "version"), Param(req, "from"), Param(req, "os"),
                                     KvsGuard::Requester(_ctx.settings, req.remote_addr, req.get_header_value("X-Forwarded-For"))));
    });
    _http.Post("/b/noauth/captcha", [this](Req req, Res res) { Send(res, _captcha->Issue(Param(req, "account"), KvsGuard::Requester(_ctx.settings, req.remote_addr, req.get_header_value("X-Forwarded-For")))); });

    _http.Get("/b/user/notebooks/list/client",
              user([this](Req, const KvsSession& s) { return _notebooks->List(s); }));
    _http.Post("/b/user/notebooks", user([this](Req req, const KvsSession& s) {
                   return _notebooks->Create(s, Param(req, "name"), Param(req, "desc"));
               }));
    _http.Post("/b/user/notebooks/open", user([this](Req req, const KvsSession& s) {
                   return _notebooks->Open(s, Param(req, "id"), *_accounts);
               }));
    _http.Get(R"(/b/user/records/synced/([^/]*))", user([this](Req req, const KvsSession& s) {
                  return _notebooks->SyncedCount(s, req.matches[1].str());
              }));
    _http.Post("/b/user/records/sync",
               user([this](Req req, const KvsSession& s) { return _sync->Exchange(s, req.body, *_accounts); }));
    for (const char* path : {"/b/user/comments/", "/b/user/comments"}) {
        _http.Post(path, user([this](Req req, const KvsSession& s) {
                       return _comments->Send(s, Param(req, "description"));
                   }));
        _http.Get(path, user([this](Req, const KvsSession& s) { return _comments->List(s); }));
    }

    _http.Get(R"(/b/pages/((?:[a-z]+\.html)?))",
              [this](Req req, Res res) { Send(res, _pages->Static(req.matches[1])); });
    _http.Get("/b/pages/connect/qrconnect", [this](Req, Res res) { Send(res, _pages->QrPage()); });
    _http.Get("/b/pages/qrstatus", [this](Req req, Res res) { Send(res, _pages->QrStatus(Param(req, "r"))); });
    _http.Get("/b/pages/approve",
              [this](Req req, Res res) { Send(res, _pages->ApproveForm(Param(req, "r"), Param(req, "account"), KvsGuard::Requester(_ctx.settings, req.remote_addr, req.get_header_value("X-Forwarded-For")))); });
    _http.Post("/b/pages/approve", [this](Req req, Res res) {
        std::map<std::string, std::string> form;
        for (const char* name : {"r", "account", "password", "captcha"}) form[name] = Param(req, name);
        Send(res, _pages->Approve(form, *_accounts, KvsGuard::Requester(_ctx.settings, req.remote_addr, req.get_header_value("X-Forwarded-For"))));
    });

    _http.set_error_handler([](Req, Res res) {
        if (res.body.empty()) {
            const char* text = res.status == 413 ? "The request is too large." : "No such resource.";
            res.set_content(text, "text/plain; charset=utf-8");
        }
    });
    _http.set_exception_handler([](Req req, Res res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        KvsLog::Line("error in " + req.path + ": " + what);
        res.status = 500;
        res.set_content("Internal error.", "text/plain; charset=utf-8");
    });
    // One line per request: method, path (never the query, which may carry
    // a sign-in request id), status.
    _http.set_logger([](Req req, const httplib::Response& res) {
        KvsLog::Line(req.method + " " + req.path + " " + std::to_string(res.status));
    });
}
