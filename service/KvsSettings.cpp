// KvsSettings: options with environment fallbacks (see the header). Every
// number is checked whole and within a sane range; a bad value is refused
// with its option's name rather than silently replaced by a default.
#include "KvsSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "KvsText.h"

namespace {

// Bounds are inclusive. Any text KvsText::ParseId rejects, or a value outside [min, max], fails
// without touching out.
bool ParseNumber(const std::string& text, int64_t min, int64_t max, int64_t& out) {
    const auto value = KvsText::ParseId(text);
    if (!value || *value < min || *value > max) return false;
    out = *value;
    return true;
}

// Accepts only literal IPv4 or IPv6 addresses, not host names. The buffer is sized for in6_addr,
// which also holds an IPv4 address.
bool IsIpAddress(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 || inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

// An empty variable counts as unset. With XDG_DATA_HOME unset and HOME=/srv, the result is
// "/srv/.local/share/kivero-service/service.db". Without HOME, it becomes relative to the working
// directory.
std::string KvsSettings::DefaultDbPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return base + "/kivero-service/service.db";
}

// The environment is applied first and the arguments after, so an option overrides its variable. A
// repeated option keeps its last value.
bool KvsSettings::Load(const std::vector<std::string>& args, std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    // The returned setter holds a reference to the field, which is a member of this object. The
    // range is checked before the value is cast to the field's own type.
    auto number = [](auto& field, int64_t min, int64_t max) -> Setter {
        return [&field, min, max](const std::string& v) {
            int64_t n = 0;
            if (!ParseNumber(v, min, max, n)) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(n);
            return true;
        };
    };
    struct Option {
        const char* env;
        Setter set;
    };
    // Because this is a std::map, the environment loop visits variables in option-name order. When
    // several are bad, the first name alphabetically is reported.
    const std::map<std::string, Option> options = {
        {"db", {"KIVERO_SERVICE_DB", [this](const std::string& v) { dbPath = v; return !v.empty(); }}},
        {"listen",
         {"KIVERO_SERVICE_LISTEN",
          [this](const std::string& v) {
              // Splitting at the last colon lets IPv6 work: "::1:7416" gives host "::1" and port
              // 7416. A value starting with a colon has no host and fails. The host itself is not
              // checked.
              const size_t colon = v.rfind(':');
              if (colon == std::string::npos || colon == 0) return false;
              int64_t p = 0;
              if (!ParseNumber(v.substr(colon + 1), 0, 65535, p)) return false;
              host = v.substr(0, colon);
              port = static_cast<int>(p);
              return true;
          }}},
        {"public-url", {"KIVERO_SERVICE_PUBLIC_URL", [this](const std::string& v) {
             publicUrl = v;
             while (!publicUrl.empty() && publicUrl.back() == '/') publicUrl.pop_back();
             return publicUrl.rfind("http://", 0) == 0 || publicUrl.rfind("https://", 0) == 0;
         }}},
        {"captcha", {"KIVERO_SERVICE_CAPTCHA", [this](const std::string& v) {
             fixedCaptcha = v;
             // A code must be 4 to 8 characters that pass KvsText::IsAlnumOfLength.
             return KvsText::IsAlnumOfLength(v, v.size()) && v.size() >= 4 && v.size() <= 8;
         }}},
        {"token-lifetime", {"KIVERO_SERVICE_TOKEN_LIFETIME", number(tokenLifetime, 60, 366LL * 24 * 3600)}},
        {"threads", {"KIVERO_SERVICE_THREADS", number(threads, 1, 1024)}},
        {"argon2-kib", {"KIVERO_SERVICE_ARGON2_KIB", number(argon2KiB, 8, 4 * 1024 * 1024)}},
        {"max-body", {"KIVERO_SERVICE_MAX_BODY", number(maxBody, 1024, 1LL << 32)}},
        {"io-threads", {"KIVERO_SERVICE_IO_THREADS", number(ioThreads, 1, 64)}},
        {"head-timeout", {"KIVERO_SERVICE_HEAD_TIMEOUT", number(headTimeout, 1, 3600)}},
        {"idle-timeout", {"KIVERO_SERVICE_IDLE_TIMEOUT", number(idleTimeout, 1, 24 * 3600)}},
        {"min-body-rate", {"KIVERO_SERVICE_MIN_BODY_RATE", number(minBodyRate, 1, 1LL << 30)}},
        {"max-header-bytes", {"KIVERO_SERVICE_MAX_HEADER_BYTES", number(maxHeaderBytes, 1024, 1 << 20)}},
        {"max-headers", {"KIVERO_SERVICE_MAX_HEADERS", number(maxHeaders, 8, 10000)}},
        {"max-form-body", {"KIVERO_SERVICE_MAX_FORM_BODY", number(maxFormBody, 1024, 1 << 24)}},
        {"max-connections", {"KIVERO_SERVICE_MAX_CONNECTIONS", number(maxConnections, 1, 1 << 20)}},
        {"max-connections-per-address",
         {"KIVERO_SERVICE_MAX_CONNECTIONS_PER_ADDRESS", number(maxConnectionsPerAddress, 1, 1 << 20)}},
        {"trusted-proxy", {"KIVERO_SERVICE_TRUSTED_PROXY", [this](const std::string& v) {
             trustedProxies.clear();
             size_t start = 0;
             while (start <= v.size()) {
                 const size_t comma = std::min(v.find(',', start), v.size());
                 std::string address = v.substr(start, comma - start);
                 address.erase(0, address.find_first_not_of(' '));
                 address.erase(address.find_last_not_of(' ') + 1);
                 if (!IsIpAddress(address)) return false;
                 trustedProxies.push_back(address);
                 start = comma + 1;
             }
             return !trustedProxies.empty();
         }}},
    };

    // A variable set to the empty string is ignored, as if unset.
    for (const auto& [name, option] : options) {
        const char* value = std::getenv(option.env);
        if (value && *value && !option.set(value)) {
            error = std::string("bad value of ") + option.env;
            return false;
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument: " + arg;
            return false;
        }
        std::string name = arg.substr(2), value;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "option --" + name + " needs a value";
            return false;
        }
        // The option name is looked up only after its value has been consumed.
        const auto it = options.find(name);
        if (it == options.end()) {
            error = "unknown option --" + name;
            return false;
        }
        if (!it->second.set(value)) {
            error = "bad value of --" + name;
            return false;
        }
    }
    return true;
}
