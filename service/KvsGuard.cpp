// KvsGuard: sign-in back-off and rate windows (see the header).
//
// Rows of the "guard" table by kind:
//   fail-peer     key: address; count failures, since the last failure,
//                 until the end of the wait, subject the account of every
//                 failure counted ("*" once they span several accounts)
//   fail-account  key: account; count, since, until as above
//   known         key: address, a space, account; since the last success
//   anything else a rate window: count requests since the window's start
// Each change runs in one write transaction, so concurrent requests count
// exactly: an attempt is counted as a failure when it begins (against the
// address), and again when its password is about to be checked (against
// the account), each time in the transaction that checks the wait; a
// success clears or gives back what it counted. Checking first and counting
// after the password check would let every attacker thread that arrives as
// a wait ends through at once. A failure to read or write the table lets the request through
// (and is logged): the guard must not turn a database fault into a refusal
// of every sign-in.
#include "KvsGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "KvsLog.h"

namespace {

const char* const kFailPeer = "fail-peer";
const char* const kFailAccount = "fail-account";
const char* const kKnown = "known";
constexpr int64_t kLongestWindow = 2 * 3600;  // no rate window or failure count lives longer

std::string KnownKey(const std::string& account, const std::string& peer) {
    return KvsGuard::AddressKey(peer) + " " + account;
}

struct Row {
    bool found = false;
    int64_t count = 0, since = 0, until = 0;
    std::string subject;
};

Row Read(KvsConn& db, const std::string& kind, const std::string& key) {
    KvsStatement get(db, "SELECT count, since, until, subject FROM guard WHERE kind = ? AND key = ?");
    get.bind(1, kind);
    get.bind(2, key);
    Row row;
    if (get.executeStep()) {
        row.found = true;
        row.count = get.getColumn(0).getInt64();
        row.since = get.getColumn(1).getInt64();
        row.until = get.getColumn(2).getInt64();
        row.subject = get.getColumn(3).getString();
    }
    return row;
}

void Write(KvsConn& db, const std::string& kind, const std::string& key, const Row& row) {
    KvsStatement put(db,
                          "INSERT INTO guard(kind, key, count, since, until, subject) "
                          "VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(kind, key) DO UPDATE SET count = excluded.count, "
                      "since = excluded.since, until = excluded.until, subject = excluded.subject");
    put.bind(1, kind);
    put.bind(2, key);
    put.bind(3, static_cast<int64_t>(row.count));
    put.bind(4, static_cast<int64_t>(row.since));
    put.bind(5, static_cast<int64_t>(row.until));
    put.bind(6, row.subject);
    put.exec();
}

void Erase(KvsConn& db, const std::string& kind, const std::string& key) {
    KvsStatement drop(db, "DELETE FROM guard WHERE kind = ? AND key = ?");
    drop.bind(1, kind);
    drop.bind(2, key);
    drop.exec();
}

// Drops rows that no longer hold anything, so the table stays as small as
// the recent traffic.
void Purge(KvsConn& db, int64_t now) {
    KvsStatement stale(db, "DELETE FROM guard WHERE since < ? AND until <= ? AND kind != ?");
    stale.bind(1, static_cast<int64_t>(now - kLongestWindow));
    stale.bind(2, static_cast<int64_t>(now));
    stale.bind(3, kKnown);
    stale.exec();
    KvsStatement old(db, "DELETE FROM guard WHERE since < ? AND kind = ?");
    old.bind(1, static_cast<int64_t>(now - KvsGuard::kKnownDeviceLifetime));
    old.bind(2, kKnown);
    old.exec();
}

// An address in its one canonical text (IPv4-mapped IPv6 as IPv4); nothing
// when text is no address.
std::optional<std::string> Canonical(const std::string& text, bool network64 = false) {
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    }
    if (network64) std::memset(&v6.s6_addr[8], 0, 8);
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out)) + (network64 ? "/64" : "");
}

}  // namespace

std::string KvsGuard::Requester(const KvsSettings& settings, const std::string& peer,
                                const std::string& forwardedFor) {
    auto trusted = [&](const std::string& address) {
        const auto canonical = Canonical(address);
        if (!canonical) return false;
        for (const std::string& proxy : settings.trustedProxies)
            if (Canonical(proxy) == canonical) return true;
        return false;
    };
    if (!trusted(peer)) return peer;
    size_t end = forwardedFor.size();
    while (end > 0) {
        const size_t comma = forwardedFor.rfind(',', end - 1);
        const size_t start = comma == std::string::npos ? 0 : comma + 1;
        std::string entry = forwardedFor.substr(start, end - start);
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        const auto address = Canonical(entry);
        if (!address) return peer;
        if (!trusted(*address)) return *address;
        if (comma == std::string::npos) break;
        end = comma;
    }
    return peer;
}

std::string KvsGuard::AddressKey(const std::string& address) {
    return Canonical(address, true).value_or(address);
}

int64_t KvsGuard::WaitAfter(int64_t count, int64_t cap) {
    if (count < kFreeFailures) return 0;
    const int64_t doublings = count - kFreeFailures;
    if (doublings >= 30) return cap;
    return std::min<int64_t>(cap, int64_t{1} << doublings);
}

KvsReply KvsGuard::Wait(int status, int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 1);
    KvsReply reply = KvsReply::Text(status, "Too many attempts. Try again in " + std::to_string(seconds) +
                                                (seconds == 1 ? " second." : " seconds."));
    reply.headers.emplace_back("Retry-After", std::to_string(seconds));
    return reply;
}

namespace {

// One more failure on a counter, forgetting an old run first; subject
// tracks whether every failure was on one account.
void CountFailure(KvsConn& db, const char* kind, const std::string& key, const std::string& account,
                  int64_t cap, int64_t now) {
    Row row = Read(db, kind, key);
    if (row.found && row.since + KvsGuard::kForgetAfter <= now) row = Row{};
    const bool first = row.count == 0;
    row.count += 1;
    row.since = now;
    row.until = now + KvsGuard::WaitAfter(row.count, cap);
    if (first)
        row.subject = account;
    else if (row.subject != account)
        row.subject = "*";
    Write(db, kind, key, row);
}

// Takes back one failure counted in advance.
void GiveBack(KvsConn& db, const char* kind, const std::string& key, int64_t cap) {
    Row row = Read(db, kind, key);
    if (!row.found || row.count == 0) return;
    row.count -= 1;
    row.until = row.since + KvsGuard::WaitAfter(row.count, cap);
    Write(db, kind, key, row);
}

}  // namespace

int64_t KvsGuard::AccountWait(KvsConn& db, const std::string& account, const std::string& peer,
                              int64_t now) {
    const Row known = Read(db, kKnown, KnownKey(account, peer));
    if (known.found && known.since + kKnownDeviceLifetime > now) return 0;
    const int64_t until = Read(db, kFailAccount, account).until;
    return until > now ? until - now : 0;
}

int64_t KvsGuard::BeginSignIn(const std::string& account, const std::string& peer) {
    const int64_t now = _ctx.clock.Now();
    const std::string address = AddressKey(peer);
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        const int64_t until = Read(lease.Db(), kFailPeer, address).until;
        const int64_t wait = std::max(until > now ? until - now : 0, AccountWait(lease.Db(), account, peer, now));
        if (wait > 0) return wait;
        Purge(lease.Db(), now);
        CountFailure(lease.Db(), kFailPeer, address, account, kPeerMaxWait, now);
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("guard: ") + e.what());
    }
    return 0;
}

int64_t KvsGuard::BeginPassword(const std::string& account, const std::string& peer) {
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        if (const int64_t wait = AccountWait(lease.Db(), account, peer, now)) return wait;
        CountFailure(lease.Db(), kFailAccount, account, account, kAccountMaxWait, now);
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("guard: ") + e.what());
    }
    return 0;
}

void KvsGuard::SignInSucceeded(const std::string& account, const std::string& peer) {
    const int64_t now = _ctx.clock.Now();
    const std::string address = AddressKey(peer);
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        Erase(lease.Db(), kFailAccount, account);
        const Row failures = Read(lease.Db(), kFailPeer, address);
        if (failures.found && failures.subject == account)
            Erase(lease.Db(), kFailPeer, address);
        else
            GiveBack(lease.Db(), kFailPeer, address, kPeerMaxWait);
        Row known;
        known.since = now;
        Write(lease.Db(), kKnown, KnownKey(account, peer), known);
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("guard: ") + e.what());
    }
}

int64_t KvsGuard::Allow(const std::string& kind, const std::string& key, int limit, int64_t window) {
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        Purge(lease.Db(), now);
        Row row = Read(lease.Db(), kind, key);
        if (!row.found || row.since + window <= now) {
            row = Row{};
            row.since = now;
        }
        if (row.count >= limit) return row.since + window - now;
        row.count += 1;
        Write(lease.Db(), kind, key, row);
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("guard: ") + e.what());
    }
    return 0;
}
