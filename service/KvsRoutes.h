// KvsServer: the service as a whole. It opens the store, builds the units
// over one shared context and maps every resource under the base path "/b"
// to them (KvsRoutes.cpp lists the resources and the choices the service
// makes where the client leaves them open). Dispatch is the route table
// alone, free of any transport: KvsHttp feeds it requests that arrived
// within the transport's limits, the fuzz target feeds it anything. The
// program runs one server; tests run one in their own process on a free
// loopback port.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KvsAccounts.h"
#include "KvsCaptcha.h"
#include "KvsComments.h"
#include "KvsContext.h"
#include "KvsNotebooks.h"
#include "KvsPages.h"
#include "KvsRequest.h"
#include "KvsSync.h"

class KvsHttp;

class KvsServer {
public:
    explicit KvsServer(const KvsSettings& settings);
    ~KvsServer();
    KvsServer(const KvsServer&) = delete;
    KvsServer& operator=(const KvsServer&) = delete;

    // Opens (or creates) the database. False with a message on failure.
    bool Open(std::string& error);
    // Binds the listen address; with port 0 a free port is chosen and
    // Settings().port holds it afterwards.
    bool Bind(std::string& error);
    // Serves until Stop() (blocking).
    void Run();
    void Stop();

    const KvsSettings& Settings() const { return _ctx.settings; }
    KvsClock& Clock() { return _ctx.clock; }
    KvsAccounts& Accounts() { return *_accounts; }
    KvsComments& Comments() { return *_comments; }
    // "http://HOST:PORT/b"
    std::string BaseUrl() const;
    // Connections open now (0 before Bind).
    int OpenConnections() const;

    // The answer to one complete request; never throws (a failure inside a
    // unit is a 500 "Internal error." and a log line).
    KvsReply Dispatch(const KvsRequest& request);
    // The largest body the resource of this method and path takes, known
    // from the head alone so that a larger one is refused before it is read.
    size_t BodyLimit(const std::string& method, const std::string& path) const;

    // The largest feedback form: 4,000 characters of up to 3 UTF-8 bytes,
    // each byte percent-encoded ("%E4"), and room for the field's name.
    static constexpr size_t kFeedbackFormBody = 4000 * 3 * 3 + 1024;

private:
    using Handler = std::function<KvsReply(const KvsRequest&, const std::string& rest)>;
    struct Route {
        const char* method;
        std::string path;  // exact, or a prefix when it ends in "/*"
        Handler handler;
    };
    void Routes();
    std::string Requester(const KvsRequest& request) const;
    const Route* Find(const std::string& method, const std::string& path, std::string& rest, bool& pathKnown) const;

    KvsContext _ctx;
    std::unique_ptr<KvsStore> _store;
    std::unique_ptr<KvsAccounts> _accounts;
    std::unique_ptr<KvsCaptcha> _captcha;
    std::unique_ptr<KvsNotebooks> _notebooks;
    std::unique_ptr<KvsSync> _sync;
    std::unique_ptr<KvsComments> _comments;
    std::unique_ptr<KvsPages> _pages;
    std::vector<Route> _routes;
    // Last: stopped and destroyed before the units its workers call.
    std::unique_ptr<KvsHttp> _http;
};
