// KvsAccounts: users, passwords and tokens (see the header).
#include "KvsAccounts.h"

#include <nlohmann/json.hpp>

#include <mutex>

#include "KvsCaptcha.h"
#include "KvsCrypto.h"
#include "KvsGuard.h"
#include "KvsLog.h"
#include "KvsText.h"

namespace {
// Serialises the lazy creation of _standInHash, so concurrent sign-ins for unknown accounts do not
// each build it.
std::mutex g_standInMutex;
}

// Gives a ready 400 reply when the account is refused and nothing when it passes; the length
// counts UTF-16 units and is measured only after the UTF-8 check.
std::optional<KvsReply> KvsAccounts::CheckAccountField(const std::string& account) {
    if (!KvsText::IsValidUtf8(account)) return KvsReply::Text(400, "The account is not valid text.");
    const size_t n = KvsText::Utf16Length(account);
    if (n < kAccountMin || n > kAccountMax) return KvsReply::Text(400, "Invalid account length!(6-120)");
    return std::nullopt;
}

// Gives the reason as plain text, the form AddUser and SetPassword return; the bounds count UTF-16
// units.
std::optional<std::string> KvsAccounts::CheckNewPassword(const std::string& password) {
    if (!KvsText::IsValidUtf8(password)) return "the password is not valid UTF-8 text";
    const size_t n = KvsText::Utf16Length(password);
    if (n < kPasswordMin || n > kPasswordMax) return "the password must have 6 to 60 characters";
    return std::nullopt;
}

// Returns the empty text on success, else a reason; a database exception's message becomes the
// reason.
std::string KvsAccounts::AddUser(const std::string& account, const std::string& nickname,
                                 const std::string& password) {
    if (const auto refusal = CheckAccountField(account)) return refusal->body;
    if (!KvsText::IsValidUtf8(nickname) || nickname.empty() || KvsText::Utf16Length(nickname) > kNicknameMax)
        return "the nickname must have 1 to 50 characters of valid text";
    if (const auto bad = CheckNewPassword(password)) return *bad;
    // The password is hashed before any connection is leased, so the slow hash does not run inside
    // the write transaction.
    const auto hash = KvsCrypto::HashPassword(password, _ctx.settings.argon2KiB);
    if (!hash) return "the password could not be hashed";
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        // The existence test and the insert run in one write transaction; a duplicate account
        // returns before Commit.
        KvsStatement exists(lease.Db(), "SELECT 1 FROM users WHERE account = ?");
        exists.bind(1, account);
        if (exists.executeStep()) return "the account already exists";
        KvsStatement put(lease.Db(),
                              "INSERT INTO users(account, nickname, pw_hash, created_at) VALUES(?, ?, ?, ?)");
        put.bind(1, account);
        put.bind(2, nickname);
        put.bind(3, *hash);
        put.bind(4, static_cast<int64_t>(_ctx.clock.Now()));
        put.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string KvsAccounts::SetPassword(const std::string& account, const std::string& password) {
    if (const auto bad = CheckNewPassword(password)) return *bad;
    const auto hash = KvsCrypto::HashPassword(password, _ctx.settings.argon2KiB);
    if (!hash) return "the password could not be hashed";
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement put(lease.Db(), "UPDATE users SET pw_hash = ? WHERE account = ?");
        put.bind(1, *hash);
        put.bind(2, account);
        // exec gives the changed row count; anything but one means an unknown account and returns
        // before Commit, so no tokens are dropped.
        if (put.exec() != 1) return "no such account";
        // A new password signs every device out.
        KvsStatement drop(lease.Db(),
                               "DELETE FROM tokens WHERE user_id = (SELECT id FROM users WHERE account = ?)");
        // Deleting the tokens runs in the same transaction as the hash update, so both happen or
        // neither does.
        drop.bind(1, account);
        drop.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The user's id, or 0 when the account does not exist.
int64_t KvsAccounts::FindUser(const std::string& account) {
    auto lease = _ctx.store->Connection();
    KvsStatement get(lease.Db(), "SELECT id FROM users WHERE account = ?");
    get.bind(1, account);
    return get.executeStep() ? get.getColumn(0).getInt64() : 0;
}

// Built on first use from a random 24-character filler. If hashing fails it stays empty and a
// later call tries again; the returned reference points at the member.
const std::string& KvsAccounts::StandInHash() {
    std::lock_guard<std::mutex> lock(g_standInMutex);
    if (_standInHash.empty()) {
        const std::string filler = KvsCrypto::RandomText(KvsCrypto::kAlnum, 24);
        _standInHash = KvsCrypto::HashPassword(filler, _ctx.settings.argon2KiB).value_or("");
    }
    return _standInHash;
}

int64_t KvsAccounts::CheckCredentials(const std::string& account, const std::string& password) {
    int64_t userId = 0;
    std::string hash;
    {
        // The lease lives only in this block, so it ends before the slow password check.
        auto lease = _ctx.store->Connection();
        KvsStatement get(lease.Db(), "SELECT id, pw_hash FROM users WHERE account = ?");
        get.bind(1, account);
        if (get.executeStep()) {
            userId = get.getColumn(0).getInt64();
            hash = get.getColumn(1).getString();
        }
    }
    if (userId == 0) {
        // The same Argon2id work as a real check, so the time taken does not
        // tell whether the account exists.
        const std::string& standIn = StandInHash();
        if (!standIn.empty()) KvsCrypto::VerifyPassword(standIn, password);
        return 0;
    }
    return KvsCrypto::VerifyPassword(hash, password) ? userId : 0;
}

int64_t KvsAccounts::Verify(const std::string& account, const std::string& password, const std::string& captcha,
                            const std::string& peer, KvsReply& refusal) {
    // The checks run in this order and the first failure fills refusal; the result is the user id,
    // or 0 with refusal set.
    if (const auto bad = CheckAccountField(account)) {
        refusal = *bad;
        return 0;
    }
    // A UTF-16 unit takes at most three UTF-8 bytes, so any password within kPasswordMax units
    // stays under this byte bound; invalid or oversized input gets the wrong-password message
    // before any hashing or captcha use.
    if (!KvsText::IsValidUtf8(password) || password.size() > 4 * kPasswordMax) {
        refusal = KvsReply::Text(400, "Wrong account or password.");
        return 0;
    }
    // A caller who must wait is refused before any work, and the captcha
    // stays: waiting is not another failure.
    KvsGuard guard(_ctx);
    // A nonzero result is the wait in seconds.
    if (const int64_t wait = guard.BeginSignIn(account, peer)) {
        KvsLog::Line("sign-in refused: too many failures, " + std::to_string(wait) + " s to wait, from " + peer);
        refusal = KvsGuard::Wait(KvsGuard::kShownStatus, wait);
        return 0;
    }
    KvsCaptcha captchas(_ctx);
    if (!captchas.Consume(account, peer, captcha)) {
        KvsLog::Line("sign-in refused: wrong or expired captcha from " + peer);
        refusal = KvsReply::Text(400, "Wrong captcha. Please ask for a new picture.");
        return 0;
    }
    // This second wait check is reached only with a valid captcha.
    if (const int64_t wait = guard.BeginPassword(account, peer)) {
        KvsLog::Line("sign-in refused: too many failures on the account, " + std::to_string(wait) + " s to wait");
        refusal = KvsGuard::Wait(KvsGuard::kShownStatus, wait);
        return 0;
    }
    // An unknown account and a wrong password give the same message after the same hashing work.
    const int64_t userId = CheckCredentials(account, password);
    if (userId == 0) {
        KvsLog::Line("sign-in refused: wrong account or password from " + peer);
        refusal = KvsReply::Text(400, "Wrong account or password.");
        return 0;
    }
    // The guard hears of a sign-in only when it succeeded.
    guard.SignInSucceeded(account, peer);
    return userId;
}

KvsReply KvsAccounts::Login(const std::string& account, const std::string& password, const std::string& captcha,
                            const std::string& peer) {
    KvsReply refusal;
    const int64_t userId = Verify(account, password, captcha, peer, refusal);
    // A user id of 0 means Verify refused and set refusal.
    return userId ? SignedIn(userId) : refusal;
}

// Reads the nickname, issues a token bound to no notebook (0), and replies 202 with the token and
// a body such as {"nickname":"...","user_id":7}; ordered_json keeps the keys in insertion order.
KvsReply KvsAccounts::SignedIn(int64_t userId) {
    std::string nickname;
    {
        auto lease = _ctx.store->Connection();
        KvsStatement get(lease.Db(), "SELECT nickname FROM users WHERE id = ?");
        get.bind(1, static_cast<int64_t>(userId));
        // A user removed since the password check gets the same reply as a wrong password.
        if (!get.executeStep()) return KvsReply::Text(400, "Wrong account or password.");
        nickname = get.getColumn(0).getString();
    }
    KvsReply reply;
    reply.token = IssueToken(userId, 0);
    if (reply.token.empty()) return KvsReply::Text(500, "The sign-in could not be stored.");
    reply.status = 202;
    nlohmann::ordered_json body;
    body["nickname"] = nickname;
    body["user_id"] = userId;
    reply.body = body.dump();
    KvsLog::Line("user " + std::to_string(userId) + " signed in");
    return reply;
}

std::string KvsAccounts::IssueToken(int64_t userId, int64_t notebookId) {
    std::string token = KvsCrypto::RandomText(KvsCrypto::kAlnum, kTokenLength);
    // A short result from RandomText means no token could be made, and the empty text tells
    // SignedIn to fail.
    if (token.size() != kTokenLength) return {};
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        // Expired tokens are purged on each issue in the same transaction as the insert;
        // expires_at <= now here matches Authenticate, which accepts only expires_at > now.
        KvsStatement purge(lease.Db(), "DELETE FROM tokens WHERE expires_at <= ?");
        purge.bind(1, static_cast<int64_t>(now));
        purge.exec();
        KvsStatement put(lease.Db(),
                              "INSERT INTO tokens(digest, user_id, notebook_id, expires_at) VALUES(?, ?, ?, ?)");
        // Only the SHA-256 hex digest is stored, so the token text itself is never in the
        // database; Authenticate hashes the header the same way to find the row.
        put.bind(1, KvsCrypto::Sha256Hex(token));
        put.bind(2, static_cast<int64_t>(userId));
        put.bind(3, static_cast<int64_t>(notebookId));
        // With now 1000 and a lifetime of 3600, expires_at is 4600, and the token is accepted
        // through time 4599.
        put.bind(4, static_cast<int64_t>(now + _ctx.settings.tokenLifetime));
        put.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("token: ") + e.what());
        return {};
    }
    return token;
}

std::optional<KvsSession> KvsAccounts::Authenticate(const std::string& header) {
    // Only the service's own shape can be a token; anything else is refused
    // before it reaches the database.
    if (!KvsText::IsAlnumOfLength(header, kTokenLength)) return std::nullopt;
    KvsSession session;
    // The digest is kept in the session so BindToken can update the row without hashing again.
    session.tokenDigest = KvsCrypto::Sha256Hex(header);
    try {
        auto lease = _ctx.store->Connection();
        KvsStatement get(lease.Db(),
                              "SELECT user_id, notebook_id FROM tokens WHERE digest = ? AND expires_at > ?");
        get.bind(1, session.tokenDigest);
        get.bind(2, static_cast<int64_t>(_ctx.clock.Now()));
        // No row means an unknown or expired token; a database error also gives nullopt, after a
        // log line.
        if (!get.executeStep()) return std::nullopt;
        session.userId = get.getColumn(0).getInt64();
        session.notebookId = get.getColumn(1).getInt64();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("token: ") + e.what());
        return std::nullopt;
    }
    return session;
}

void KvsAccounts::BindToken(const KvsSession& session, int64_t notebookId) {
    // Skips the write when the token already has this notebook; a database error is only logged
    // and the caller is not told.
    if (session.notebookId == notebookId) return;
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement put(lease.Db(), "UPDATE tokens SET notebook_id = ? WHERE digest = ?");
        put.bind(1, static_cast<int64_t>(notebookId));
        put.bind(2, session.tokenDigest);
        put.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("token: ") + e.what());
    }
}
