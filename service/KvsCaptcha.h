// KvsCaptcha: the picture code a sign-in must carry.
//
// A code belongs to an account text and to the address that asked for it:
// one live code per (account, address). Asking again replaces only the
// asker's own code, and a sign-in attempt is checked only against the code
// of its own address, so a stranger elsewhere can neither replace the
// owner's picture nor use it up with a wrong guess. The choice over "several
// codes per account, any of which may match": there a guesser could stack up
// live codes and try a typed text against all of them at once, and the
// owner's code would still be spent by the stranger's attempts. Binding to
// the address needs nothing from the client (the request carries only the
// typed code).
//
// A code is valid for KvsSettings::kCaptchaLifetime seconds and good for one
// sign-in attempt: the attempt uses it up, right or wrong, so repeated wrong
// sign-ins each need a fresh picture. Codes are compared without regard to
// letter case. An account that does not exist gets a picture too, so the
// captcha never tells which accounts exist. Pictures are limited per address
// (kIssuesPerMinute), since each one costs a drawing and a stored row; the
// limit is loose because many users may share one address (an office, a
// proxy) and guessing is held back by the sign-in back-off, not here.
#pragma once

#include <string>

#include "KvsContext.h"

class KvsCaptcha {
public:
    explicit KvsCaptcha(KvsContext& ctx) : _ctx(ctx) {}

    // "noauth/captcha": a fresh code for account, asked by peer, and its
    // picture (200, image/png); 400 with a text for a bad account field; 429
    // when peer asked too often.
    KvsReply Issue(const std::string& account, const std::string& peer);

    // Uses up the code peer holds for account; true when typed matches it
    // (any letter case) and it had not expired.
    bool Consume(const std::string& account, const std::string& peer, const std::string& typed);

    // The PNG bytes of a picture of code (empty on failure).
    static std::string DrawPng(const std::string& code);

    // The code length and its letters: none of a pair that looks alike in
    // a picture (0/O/D/Q, 1/I/L/J, 2/Z, 5/S, 6/G/C, 8/B, 9/g, E/F, U/V/Y).
    static constexpr size_t kCodeLength = 5;
    static constexpr const char* kAlphabet = "AHKMNPRTWX347";
    static constexpr int kIssuesPerMinute = 120;

private:
    KvsContext& _ctx;
};
