// KvsServer: the HTTP side of the service. It opens the store, builds the
// units over one shared context and maps every resource under the base
// path "/b" to them (KvsRoutes.cpp lists the resources and the choices the
// service makes where the client leaves them open). The program runs one;
// tests run one in their own process on a free loopback port.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "KvsAccounts.h"
#include "KvsCaptcha.h"
#include "KvsComments.h"
#include "KvsContext.h"
#include "KvsNotebooks.h"
#include "KvsPages.h"
#include "KvsSync.h"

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

private:
    void Routes();

    KvsContext _ctx;
    std::unique_ptr<KvsStore> _store;
    std::unique_ptr<KvsAccounts> _accounts;
    std::unique_ptr<KvsCaptcha> _captcha;
    std::unique_ptr<KvsNotebooks> _notebooks;
    std::unique_ptr<KvsSync> _sync;
    std::unique_ptr<KvsComments> _comments;
    std::unique_ptr<KvsPages> _pages;
    httplib::Server _http;
    int _listenSocket = -1;
};
