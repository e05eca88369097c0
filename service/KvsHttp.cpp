// KvsHttp: one Session per connection, driven by completion handlers on the
// connection's strand:
//
//   wait (idle time-out) -> head (head time-out, size and count caps)
//     -> limits by the head (413 by Content-Length) -> [100 Continue]
//     -> body (deadline from the bytes received) -> worker pool -> answer
//     -> wait again, or close
//
// A connection that misses a deadline is closed without an answer: it is
// either gone or stalling on purpose. Refusals of a request (400, 413, 431)
// are answered, then the connection is closed after reading and dropping
// what the peer still sends for a short while, so the peer reads the answer
// instead of a reset. Connection counts are kept per address and in all; a
// connection over either cap is closed as soon as it is accepted.
#include "KvsHttp.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "KvsLog.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// How long, and how much, a refused request's remaining bytes are read and
// dropped before the connection is closed.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = 4u << 20;
// A pause before accepting again when accept fails (out of descriptors).
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

// Descriptors kept free of connections: the database, its journal, the
// log, the listening socket and what the libraries open.
constexpr int kSpareDescriptors = 64;

// The process's descriptor limit raised to what it may be: every
// connection is a descriptor, and the usual soft limit (1,024) is below the
// connection cap. Returns the limit now in force.
int64_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? INT64_MAX : static_cast<int64_t>(limit.rlim_cur);
}

std::string AddressText(const tcp::socket& socket) {
    beast::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "?";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string(ec);
}

}  // namespace

struct KvsHttp::Impl {
    Impl(const KvsSettings& s, Dispatcher d, BodyLimiter b)
        : settings(s), dispatch(std::move(d)), bodyLimit(std::move(b)), ioc(s.ioThreads),
          acceptor(ioc), workers(static_cast<size_t>(s.threads)) {}

    // Connection counts. A Ticket is one admitted connection.
    std::mutex countMutex;
    std::unordered_map<std::string, int> perAddress;
    int total = 0;
    int maxConnections = 0;  // the setting, or fewer when descriptors are fewer

    const KvsSettings settings;
    const Dispatcher dispatch;
    const BodyLimiter bodyLimit;
    std::atomic<bool> stopping{false};

    asio::io_context ioc;
    tcp::acceptor acceptor;
    asio::steady_timer acceptPause{ioc};
    asio::thread_pool workers;

    bool Admit(const std::string& address) {
        std::lock_guard<std::mutex> lock(countMutex);
        int& mine = perAddress[address];
        if (total >= maxConnections || mine >= settings.maxConnectionsPerAddress) {
            if (mine == 0) perAddress.erase(address);
            return false;
        }
        ++mine;
        ++total;
        return true;
    }
    void Release(const std::string& address) {
        std::lock_guard<std::mutex> lock(countMutex);
        --total;
        const auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    }

    void Accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, KvsHttp::Impl* server, std::string peer)
        : _stream(std::move(socket)), _server(server), _peer(std::move(peer)) {}
    ~Session() { _server->Release(_peer); }

    void Start() { WaitForRequest(); }

private:
    const KvsSettings& S() const { return _server->settings; }

    // Between requests: bytes already buffered (a pipelined request) start
    // the head at once; otherwise the first byte may take the idle time.
    void WaitForRequest() {
        if (_server->stopping) return Close();
        if (_buffer.size() > 0) return ReadHead();
        _stream.expires_after(std::chrono::seconds(S().idleTimeout));
        _stream.async_read_some(_buffer.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, size_t bytes) {
                                    if (ec) return self->Close();
                                    self->_buffer.commit(bytes);
                                    self->ReadHead();
                                });
    }

    void ReadHead() {
        _parser.emplace();
        _parser->header_limit(S().maxHeaderBytes);
        // The body's limit depends on the resource, known once the head is
        // read; until then the parser must not judge Content-Length itself.
        // (An unset limit, boost::none, compares as exceeded in this Boost.)
        _parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        _request = KvsRequest();
        _request.peer = _peer;
        _stream.expires_after(std::chrono::seconds(S().headTimeout));
        http::async_read_header(_stream, _buffer, *_parser,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHead(ec); });
    }

    void OnHead(beast::error_code ec) {
        if (ec == http::error::header_limit) return Refuse(431, "The request head is too large.");
        if (ec == http::error::body_limit) return Refuse(413, "The request is too large.");
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
            return Close();
        if (ec) return Refuse(400, "Bad request.");

        const auto& head = _parser->get();
        _request.method = std::string(head.method_string());
        _request.SetTarget(std::string_view(head.target().data(), head.target().size()));
        size_t count = 0;
        for (const auto& field : head) {
            if (++count > static_cast<size_t>(S().maxHeaders)) return Refuse(431, "The request head is too large.");
            _request.AddHeader(std::string(field.name_string()), std::string(field.value()));
        }
        _limit = _server->bodyLimit(_request.method, _request.path);
        const auto length = _parser->content_length();
        if (length && *length > _limit) return Refuse(413, "The request is too large.", true);
        _parser->body_limit(_limit);
        if (_parser->is_done()) return Dispatch();

        if (beast::iequals(head[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
            _stream.expires_after(std::chrono::seconds(S().headTimeout));
            return http::async_write(_stream, *interim,
                                     [self = shared_from_this(), interim](beast::error_code ec, size_t) {
                                         if (ec) return self->Close();
                                         self->StartBody();
                                     });
        }
        StartBody();
    }

    void StartBody() {
        _bodyStart = Clock::now();
        _received = 0;
        ReadBody();
    }

    // The body's deadline moves with what has arrived: the grace of the
    // head time-out plus the time the minimum rate allows for those bytes.
    void ReadBody() {
        const auto allowed = std::chrono::seconds(S().headTimeout) +
                             std::chrono::milliseconds(static_cast<int64_t>(_received * 1000 / S().minBodyRate));
        _stream.expires_at(_bodyStart + allowed);
        http::async_read_some(_stream, _buffer, *_parser, [self = shared_from_this()](beast::error_code ec, size_t bytes) {
            if (ec == http::error::body_limit) return self->Refuse(413, "The request is too large.", true);
            if (ec) return self->Close();
            self->_received += bytes;
            if (self->_parser->is_done()) return self->Dispatch();
            self->ReadBody();
        });
    }

    // The routes run on a worker; the answer is written back on this
    // connection's strand.
    void Dispatch() {
        _request.body = std::move(_parser->get().body());
        _request.ParseForm();
        _keepAlive = _parser->keep_alive();
        _version = _parser->get().version();
        asio::post(_server->workers, [self = shared_from_this()] {
            KvsReply reply = self->_server->dispatch(self->_request);
            KvsLog::Line(self->_request.method + " " + self->_request.path + " " + std::to_string(reply.status));
            asio::post(self->_stream.get_executor(),
                       [self, reply = std::move(reply)]() mutable { self->Answer(std::move(reply), false); });
        });
    }

    // A request refused by the transport: answered, then the connection
    // closes. withPath: the head was read, so the log names the request.
    void Refuse(int status, const char* text, bool withPath = false) {
        if (withPath)
            KvsLog::Line(_request.method + " " + _request.path + " " + std::to_string(status));
        else
            KvsLog::Line("refused a request from " + _peer + ": " + std::to_string(status));
        _keepAlive = false;
        _version = 11;
        Answer(KvsReply::Text(status, text), true);
    }

    void Answer(KvsReply reply, bool linger) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status), _version);
        res->set(http::field::content_type, reply.contentType);
        if (!reply.token.empty()) res->set(http::field::authorization, reply.token);
        for (const auto& [name, value] : reply.headers) res->set(name, value);
        res->body() = std::move(reply.body);
        res->keep_alive(_keepAlive && !_server->stopping);
        res->prepare_payload();
        const auto allowed = std::chrono::seconds(S().headTimeout) +
                             std::chrono::milliseconds(static_cast<int64_t>(res->body().size() * 1000 / S().minBodyRate));
        _stream.expires_after(allowed);
        http::async_write(_stream, *res, [self = shared_from_this(), res, linger](beast::error_code ec, size_t) {
            if (ec) return self->Close();
            if (linger) return self->Linger();
            if (!res->keep_alive()) return self->Close();
            self->_parser.reset();
            self->WaitForRequest();
        });
    }

    // After a refusal: no more sending, and what the peer still sends is
    // read and dropped until it closes, a little time passes or enough has
    // been dropped.
    void Linger() {
        beast::error_code ignored;
        _stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        _lingerUntil = Clock::now() + kLingerTime;
        _dropped = 0;
        Drop();
    }
    void Drop() {
        _stream.expires_at(_lingerUntil);
        _buffer.consume(_buffer.size());
        _stream.async_read_some(_buffer.prepare(16384), [self = shared_from_this()](beast::error_code ec, size_t bytes) {
            self->_dropped += bytes;
            if (ec || self->_dropped > kLingerBytes) return self->Close();
            self->Drop();
        });
    }

    void Close() {
        beast::error_code ignored;
        _stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        _stream.close();
    }

    beast::tcp_stream _stream;
    KvsHttp::Impl* _server;
    const std::string _peer;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    KvsRequest _request;
    size_t _limit = 0;
    Clock::time_point _bodyStart;
    uint64_t _received = 0;
    bool _keepAlive = false;
    unsigned _version = 11;
    Clock::time_point _lingerUntil;
    size_t _dropped = 0;
};

}  // namespace

void KvsHttp::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(ioc), [self = this](beast::error_code ec, tcp::socket socket) {
        if (self->stopping || !self->acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors or a connection reset while queued: try
            // again shortly rather than spin.
            self->acceptPause.expires_after(kAcceptPause);
            self->acceptPause.async_wait([self](beast::error_code) { self->Accept(); });
            return;
        }
        const std::string peer = AddressText(socket);
        if (self->Admit(peer)) {
            beast::error_code ignored;
            // Answers go out at once: without this, a small answer on a
            // kept-alive connection waits for the peer's delayed
            // acknowledgement (~40 ms).
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), self, peer)->Start();
        } else {
            beast::error_code ignored;
            socket.close(ignored);
        }
        self->Accept();
    });
}

KvsHttp::KvsHttp(const KvsSettings& settings, Dispatcher dispatch, BodyLimiter bodyLimit)
    : _impl(std::make_unique<Impl>(settings, std::move(dispatch), std::move(bodyLimit))) {}

KvsHttp::~KvsHttp() {
    Stop();
    // Requests still on a worker finish before the routes they call go.
    _impl->workers.join();
}

bool KvsHttp::Bind(const std::string& host, int& port, std::string& error) {
    const int64_t descriptors = RaiseDescriptorLimit();
    _impl->maxConnections = static_cast<int>(
        std::max<int64_t>(1, std::min<int64_t>(_impl->settings.maxConnections, descriptors - kSpareDescriptors)));
    if (_impl->maxConnections < _impl->settings.maxConnections)
        KvsLog::Line("warning: only " + std::to_string(descriptors) + " descriptors may be open; at most " +
                     std::to_string(_impl->maxConnections) + " connections");
    const std::string where = host + ":" + std::to_string(port);
    beast::error_code ec;
    tcp::resolver resolver(_impl->ioc);
    const auto endpoints = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || endpoints.empty()) {
        error = "cannot listen on " + where + ": " + ec.message();
        return false;
    }
    const tcp::endpoint endpoint = *endpoints.begin();
    auto& acceptor = _impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    // A large backlog: a burst of clients connecting at once is queued, not
    // refused and retried a second later.
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + where + ": " + ec.message();
        beast::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    port = acceptor.local_endpoint().port();
    _impl->Accept();
    return true;
}

void KvsHttp::Run() {
    std::vector<std::thread> more;
    for (int i = 1; i < _impl->settings.ioThreads; ++i) more.emplace_back([this] { _impl->ioc.run(); });
    _impl->ioc.run();
    for (auto& t : more) t.join();
}

void KvsHttp::Stop() {
    if (_impl->stopping.exchange(true)) return;
    asio::post(_impl->ioc, [impl = _impl.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->acceptPause.cancel();
    });
    _impl->ioc.stop();
}

int KvsHttp::OpenConnections() const {
    std::lock_guard<std::mutex> lock(_impl->countMutex);
    return _impl->total;
}
