// ScriptedService: a real HTTP server on loopback, inside the test process,
// that answers what the test scripts and records every request it gets.
//
//   ScriptedService service;                      // listens on 127.0.0.1:<free port>
//   service.On("POST", "/b/noauth/login", [](const httplib::Request&, httplib::Response& res) {
//       res.status = 202;
//       res.set_header("Authorization", std::string(120, 't'));
//       res.set_content(R"({"nickname":"ann","user_id":7})", "application/json");
//   });
//   ScopedEnv env("KIVERO_SERVICE_URL", service.BaseUrl());  // "http://127.0.0.1:<port>/b"
//   ... make calls ...
//   service.Requests()                            // what arrived, in order
//
// A path without a script answers 404 with the body "no script". The server
// runs on its own thread and stops when the object goes away.
#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_wait.h"

struct ScriptedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string, httplib::detail::ci> headers;
    httplib::Params params;  // query and form parameters
    std::string body;

    bool HasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool HasParam(const std::string& name) const { return params.find(name) != params.end(); }
    std::string Param(const std::string& name) const {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    }
};

class ScriptedService {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    ScriptedService() {
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                ScriptedRequest seen{req.method, req.path, {}, req.params, req.body};
                for (const auto& h : req.headers) seen.headers.emplace(h.first, h.second);
                _requests.push_back(std::move(seen));
                auto it = _handlers.find(req.method + " " + req.path);
                if (it != _handlers.end()) handler = it->second;
            }
            if (handler) {
                handler(req, res);
            } else {
                res.status = 404;
                res.set_content("no script", "text/plain");
            }
        };
        _server.Get(".*", dispatch);
        _server.Post(".*", dispatch);
        _server.Put(".*", dispatch);
        _server.Delete(".*", dispatch);
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0) throw std::runtime_error("ScriptedService: no loopback port");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        KvTestWait::Until([&] { return _server.is_running(); });
    }
    ~ScriptedService() {
        _server.stop();
        if (_thread.joinable()) _thread.join();
    }
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    // Scripts the answer to method + path (the path as the server sees it,
    // base path included: "/b/noauth/login").
    void On(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(_mutex);
        _handlers[method + " " + path] = std::move(handler);
    }
    // A fixed answer.
    void Answer(const std::string& method, const std::string& path, int status, const std::string& body,
                const std::string& contentType = "application/json",
                std::vector<std::pair<std::string, std::string>> headers = {}) {
        On(method, path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            for (const auto& h : headers) res.set_header(h.first.c_str(), h.second);
            res.set_content(body, contentType.c_str());
        });
    }

    int Port() const { return _port; }
    // "http://127.0.0.1:<port>/b": what KIVERO_SERVICE_URL takes.
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/b").arg(_port); }

    std::vector<ScriptedRequest> Requests() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _requests;
    }
    ScriptedRequest LastRequest() const {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_requests.empty()) throw std::runtime_error("ScriptedService: no request arrived");
        return _requests.back();
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.clear();
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    mutable std::mutex _mutex;
    std::map<std::string, Handler> _handlers;
    std::vector<ScriptedRequest> _requests;
};
