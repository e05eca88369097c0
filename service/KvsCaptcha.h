// KvsCaptcha: the picture code a sign-in must carry. One live code per
// account text (asking again replaces it), drawn as a PNG with libgd's
// built-in font over noise lines, valid for KvsSettings::kCaptchaLifetime
// seconds and good for one sign-in attempt only: the attempt uses it up,
// right or wrong, so repeated wrong sign-ins each need a fresh picture.
// Codes are compared without regard to letter case. An account that does not
// exist gets a picture too, so the captcha never tells which accounts exist.
#pragma once

#include <string>

#include "KvsContext.h"

class KvsCaptcha {
public:
    explicit KvsCaptcha(KvsContext& ctx) : _ctx(ctx) {}

    // "noauth/captcha": a fresh code for account and its picture (200,
    // image/png), or 400 with a text for a bad account field.
    KvsReply Issue(const std::string& account);

    // Uses up the account's code; true when typed matches it (any letter
    // case) and it had not expired.
    bool Consume(const std::string& account, const std::string& typed);

    // The PNG bytes of a picture of code (empty on failure).
    static std::string DrawPng(const std::string& code);

    // The code length and its letters: no 0/O, 1/I/L, which look alike.
    static constexpr size_t kCodeLength = 5;
    static constexpr const char* kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

private:
    KvsContext& _ctx;
};
