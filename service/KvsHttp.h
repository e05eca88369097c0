// KvsHttp: the service's HTTP/1.1 transport, on Boost.Beast over
// Boost.Asio. Chosen because a connection is a few buffers and a timer, not
// a thread: a handful of I/O threads read every connection asynchronously,
// so slow or idle connections hold no worker; Beast gives a deadline per
// operation on the stream (one for the whole request head, one for the body
// computed from the bytes received so far, one for the idle wait between
// kept-alive requests), and its parser hands over the head before any body
// byte is read, so a body over its resource's limit is refused by its
// Content-Length (or while a chunked body grows) instead of after it was
// taken in. It is header-only and comes with the distribution's Boost.
//
// A complete request goes to a bounded pool of worker threads (the
// "--threads" setting), where the routes do their database work and
// password hashing; the I/O threads never wait for either. The limits are
// settings (KvsSettings.h); KvsRoutes.cpp lists what each refusal answers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KvsContext.h"
#include "KvsRequest.h"

class KvsHttp {
public:
    // The answer to a complete request (called on a worker thread).
    using Dispatcher = std::function<KvsReply(const KvsRequest&)>;
    // The largest body a method and path take (called on an I/O thread).
    using BodyLimiter = std::function<size_t(const std::string& method, const std::string& path)>;

    KvsHttp(const KvsSettings& settings, Dispatcher dispatch, BodyLimiter bodyLimit);
    ~KvsHttp();
    KvsHttp(const KvsHttp&) = delete;
    KvsHttp& operator=(const KvsHttp&) = delete;

    // Listens on host:port; port 0 picks a free port and returns it in port.
    bool Bind(const std::string& host, int& port, std::string& error);
    // Serves until Stop() (blocking; the calling thread is one I/O thread).
    void Run();
    // Stops accepting and serving; safe from any thread, more than once.
    void Stop();
    // Connections open now.
    int OpenConnections() const;

    struct Impl;  // the listener, the connections and the workers (KvsHttp.cpp)

private:
    std::unique_ptr<Impl> _impl;
};
