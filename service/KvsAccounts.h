// KvsAccounts: users, passwords and sign-in tokens.
//
// Passwords are kept only as Argon2id hashes with a random salt each. A
// sign-in checks the back-off first (KvsGuard.h), then the captcha of the
// requesting address (using it up), then the account and the password; an
// unknown account and a wrong password get the same answer, after the same
// amount of work (an unknown account is checked against a stand-in hash).
// A caller who must wait gets "Too many attempts. Try again in N seconds."
// with KvsGuard::kShownStatus and a Retry-After header. Tokens are 128 random letters and digits, handed out in the
// "Authorization" answer header and stored only as their SHA-256 digest with
// an expiry; a token that is unknown, malformed or expired gets 403.
#pragma once

#include <optional>
#include <string>

#include "KvsContext.h"

class KvsAccounts {
public:
    explicit KvsAccounts(KvsContext& ctx) : _ctx(ctx) {}

    static constexpr size_t kTokenLength = 128;
    // The client's own limits: account 6 to 120 characters, password 6 to 60.
    static constexpr size_t kAccountMin = 6, kAccountMax = 120;
    static constexpr size_t kPasswordMin = 6, kPasswordMax = 60;
    static constexpr size_t kNicknameMax = 50;

    // A 400 reply when account is not a valid account text.
    static std::optional<KvsReply> CheckAccountField(const std::string& account);
    // A message when password is not a valid new password.
    static std::optional<std::string> CheckNewPassword(const std::string& password);

    // The administrator's commands. Empty on success, else the reason.
    std::string AddUser(const std::string& account, const std::string& nickname, const std::string& password);
    std::string SetPassword(const std::string& account, const std::string& password);
    // The user id of account, or 0.
    int64_t FindUser(const std::string& account);

    // "noauth/login" from the address peer: 202 with a token and
    // {"nickname","user_id"}, or 400.
    KvsReply Login(const std::string& account, const std::string& password, const std::string& captcha,
                   const std::string& peer);

    // The checks of a sign-in from peer without its token: the user id, or 0
    // and the refusal to answer with.
    int64_t Verify(const std::string& account, const std::string& password, const std::string& captcha,
                   const std::string& peer, KvsReply& refusal);

    // Account and password alone (the captcha is the caller's business):
    // the user id, or 0. Same work for an unknown account as for a known one.
    int64_t CheckCredentials(const std::string& account, const std::string& password);

    // A sign-in answer for userId: 202, a fresh token, nickname and id.
    KvsReply SignedIn(int64_t userId);

    // A new token for userId, bound to notebookId (0: none); empty on failure.
    std::string IssueToken(int64_t userId, int64_t notebookId);
    // The session of a raw "Authorization" header value, when it is a live token.
    std::optional<KvsSession> Authenticate(const std::string& header);
    // Records that the token is now used on notebookId.
    void BindToken(const KvsSession& session, int64_t notebookId);

private:
    const std::string& StandInHash();

    KvsContext& _ctx;
    std::string _standInHash;
};
