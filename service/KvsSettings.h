// KvsSettings: what an operator can set for `kivero-service`. Each setting
// is a command-line option with an environment variable as fallback (the
// option wins), so a service manager, `./run` and the tests can all set them
// without a file:
//
//   --db PATH|URL          KIVERO_SERVICE_DB              the SQLite file or a
//                                                         postgresql:// address
//   --listen HOST:PORT     KIVERO_SERVICE_LISTEN          default 127.0.0.1:7416; port 0 picks a free one
//   --public-url URL       KIVERO_SERVICE_PUBLIC_URL      the base address other devices reach (QR codes)
//   --captcha CODE         KIVERO_SERVICE_CAPTCHA         fixes every captcha code (tests only)
//   --token-lifetime SECS  KIVERO_SERVICE_TOKEN_LIFETIME  how long a sign-in token works
//   --threads N            KIVERO_SERVICE_THREADS         worker threads (database work, password hashing)
//   --argon2-kib KIB       KIVERO_SERVICE_ARGON2_KIB      Argon2id memory cost of new password hashes
//   --max-body BYTES       KIVERO_SERVICE_MAX_BODY        largest sync document accepted
//   --trusted-proxy ADDRS  KIVERO_SERVICE_TRUSTED_PROXY   proxies whose X-Forwarded-For names the requester
//
// Limits of the HTTP transport (KvsHttp.h), so that slow, idle or hostile
// connections cannot tie the service up:
//
//   --io-threads N             KIVERO_SERVICE_IO_THREADS         threads reading and writing connections
//   --head-timeout SECS        KIVERO_SERVICE_HEAD_TIMEOUT       the whole request head must arrive in this
//   --idle-timeout SECS        KIVERO_SERVICE_IDLE_TIMEOUT       a kept-alive connection may wait this long
//   --min-body-rate BYTES      KIVERO_SERVICE_MIN_BODY_RATE      a body must arrive at this rate per second
//                                                                 (after a grace of the head time-out)
//   --max-header-bytes BYTES   KIVERO_SERVICE_MAX_HEADER_BYTES   largest request head
//   --max-headers N            KIVERO_SERVICE_MAX_HEADERS        most header lines in one request
//   --max-form-body BYTES      KIVERO_SERVICE_MAX_FORM_BODY      largest body of every other request
//   --max-connections N        KIVERO_SERVICE_MAX_CONNECTIONS    open connections in all
//   --max-connections-per-address N
//                              KIVERO_SERVICE_MAX_CONNECTIONS_PER_ADDRESS  open connections from one address
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KvsSettings {
    std::string dbPath;  // empty: the default below
    std::string host = "127.0.0.1";
    int port = 7416;
    std::string publicUrl;     // empty: http://HOST:PORT/b
    std::string fixedCaptcha;  // empty: random codes
    int64_t tokenLifetime = 30 * 24 * 3600;
    int threads = 8;
    uint32_t argon2KiB = 19 * 1024;
    size_t maxBody = 128u * 1024 * 1024;  // a first sync of a large notebook is one document
    // Addresses (comma-separated in the option) of proxies in front of the
    // service: a request from one of them is counted against the address its
    // X-Forwarded-For names (KvsGuard.h), not against the proxy's.
    std::vector<std::string> trustedProxies;

    // The transport's limits (see above).
    int ioThreads = 2;
    int64_t headTimeout = 10;
    int64_t idleTimeout = 30;
    int64_t minBodyRate = 16 * 1024;
    uint32_t maxHeaderBytes = 16 * 1024;
    int maxHeaders = 100;
    size_t maxFormBody = 8 * 1024;
    int maxConnections = 4096;
    int maxConnectionsPerAddress = 64;

    // Fixed by the service, named here so that the notes and the tests read
    // them from one place.
    static constexpr int64_t kCaptchaLifetime = 5 * 60;
    static constexpr int64_t kQrRequestLifetime = 5 * 60;
    static constexpr int64_t kWxCodeLifetime = 5 * 60;

    // $XDG_DATA_HOME/kivero-service/service.db, or ~/.local/share/...
    static std::string DefaultDbPath();

    // Reads the environment, then the options in args (each "--name value"
    // or "--name=value"). False with a message on an unknown option or a bad
    // value.
    bool Load(const std::vector<std::string>& args, std::string& error);

    // The database path to use (dbPath or the default).
    std::string DbPath() const { return dbPath.empty() ? DefaultDbPath() : dbPath; }
};
