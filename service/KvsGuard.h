// KvsGuard: what keeps strangers from guessing sign-ins and from filling the
// service with anonymous requests. Every counter lives in the store's
// "guard" table, so a restart of the service resets nothing.
//
// Sign-in back-off. Failed sign-ins are counted per requesting address and
// per account. The first kFreeFailures failures of either cost nothing;
// each one after that makes the next attempt wait, doubling per failure:
// 1, 2, 4, ... seconds, up to kPeerMaxWait for an address and kAccountMaxWait
// for an account. Attempts refused for waiting do no work and are not
// counted. Counters are forgotten kForgetAfter seconds after their last
// failure.
// - The address limit is the strong one: it is what stops a guesser.
// - The account limit is short on purpose, since a stranger can trigger it;
//   and it does not apply at all to a known device (an address that signed
//   in to that account within kKnownDeviceLifetime), so a stranger cannot
//   keep the owner out.
// - A wrong captcha counts against the address only (no password was
//   tried); a wrong password counts against both.
// - A successful sign-in clears the account's counter, and the address's
//   counter when every failure it holds was on that same account (a user's
//   own typing mistakes). A guesser who holds an account of their own thus
//   cannot wipe the failures they collected on other accounts by signing in
//   to it.
//
// Rate windows. Allow() counts requests of one kind per key (an address, a
// user) in fixed windows and refuses over the limit; the captcha picture,
// the start-up report and feedback use it.
//
// Addresses. The requester is the connection's address, or, behind a proxy
// named in KvsSettings::trustedProxies, the address the proxy forwarded for
// (Requester). Without that setting every request through a proxy would
// share one address, and one guesser would make every user wait. Counters
// and captcha codes key an address by AddressKey: an IPv6 address by its
// /64 network, since one subscriber holds a whole /64 and could otherwise
// start afresh from each of its addresses.
#pragma once

#include <cstdint>
#include <string>

#include "KvsContext.h"

class KvsGuard {
public:
    explicit KvsGuard(KvsContext& ctx) : _ctx(ctx) {}

    // The status of a refusal the user must read (a sign-in or a feedback
    // message that must wait): 400 rather than 429, because a client of this
    // service shows the text of a 400 and only "Server error!" for a status
    // it does not know. Refusals nobody reads (pictures, reports) are 429.
    static constexpr int kShownStatus = 400;
    static constexpr int kFreeFailures = 5;
    static constexpr int64_t kPeerMaxWait = 15 * 60;
    static constexpr int64_t kAccountMaxWait = 60;
    static constexpr int64_t kForgetAfter = 60 * 60;
    static constexpr int64_t kKnownDeviceLifetime = 30 * 24 * 3600;

    // The start of a sign-in to account from peer: the seconds it must wait
    // (nothing counted), or 0 with the attempt counted in advance as a
    // failure of the address.
    int64_t BeginSignIn(const std::string& account, const std::string& peer);
    // The captcha was right and the password is about to be checked: the
    // seconds the account must wait (a failure that arrived meanwhile), or 0
    // with the attempt counted in advance as a failure of the account.
    int64_t BeginPassword(const std::string& account, const std::string& peer);
    // The attempt succeeded: clears what a success clears (see above), gives
    // back the address's count otherwise, and notes peer as a known device
    // of account.
    void SignInSucceeded(const std::string& account, const std::string& peer);

    // Counts one request of kind by key; the seconds until the window ends
    // when it is over limit per window seconds (the request is then not
    // counted), else 0.
    int64_t Allow(const std::string& kind, const std::string& key, int limit, int64_t window);

    // The refusal for a caller who must wait: the text the client shows and
    // a Retry-After header.
    static KvsReply Wait(int status, int64_t seconds);
    // The back-off's wait after count failures under a cap.
    static int64_t WaitAfter(int64_t count, int64_t cap);

    // The requester of a request from the connection address peer with the
    // X-Forwarded-For value forwardedFor: peer, unless peer is a trusted
    // proxy; then the rightmost address of forwardedFor that is not a
    // trusted proxy (what the nearest trusted proxy saw), or peer when the
    // header names none or holds anything that is not an address.
    static std::string Requester(const KvsSettings& settings, const std::string& peer,
                                 const std::string& forwardedFor);
    // The key of address in counters and captcha codes: IPv4 (also written
    // as IPv4-mapped IPv6) as it is, IPv6 as its /64 network, anything else
    // unchanged.
    static std::string AddressKey(const std::string& address);

private:
    // The account's wait for a sign-in from peer (0 for its known devices).
    static int64_t AccountWait(KvsConn& db, const std::string& account, const std::string& peer,
                               int64_t now);

    KvsContext& _ctx;
};
