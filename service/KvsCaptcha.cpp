// KvsCaptcha: codes, their pictures and their single use (see the header).
#include "KvsCaptcha.h"

#include <gd.h>
#include <gdfontg.h>

#include <algorithm>
#include <cctype>

#include "KvsAccounts.h"
#include "KvsCrypto.h"
#include "KvsLog.h"

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A random number in [0, n).
int RandomBelow(int n) {
    unsigned value = 0;
    KvsCrypto::RandomBytes(&value, sizeof value);
    return static_cast<int>(value % static_cast<unsigned>(n));
}

}  // namespace

KvsReply KvsCaptcha::Issue(const std::string& account) {
    if (const auto refusal = KvsAccounts::CheckAccountField(account)) return *refusal;
    std::string code = _ctx.settings.fixedCaptcha.empty()
                           ? KvsCrypto::RandomText(kAlphabet, kCodeLength)
                           : _ctx.settings.fixedCaptcha;
    const std::string png = DrawPng(code);
    if (code.empty() || png.empty()) return KvsReply::Text(500, "The captcha could not be made.");
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        // Expired codes of any account go first, so the table stays as small
        // as the number of sign-ins in progress.
        SQLite::Statement purge(lease.Db(), "DELETE FROM captchas WHERE expires_at <= ?");
        purge.bind(1, static_cast<int64_t>(now));
        purge.exec();
        SQLite::Statement put(lease.Db(),
                              "INSERT OR REPLACE INTO captchas(account, code, expires_at) VALUES(?, ?, ?)");
        put.bind(1, account);
        put.bind(2, Upper(code));
        put.bind(3, static_cast<int64_t>(now + KvsSettings::kCaptchaLifetime));
        put.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("captcha: ") + e.what());
        return KvsReply::Text(500, "The captcha could not be stored.");
    }
    return {200, png, "image/png", {}, {}};
}

bool KvsCaptcha::Consume(const std::string& account, const std::string& typed) {
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        SQLite::Statement get(lease.Db(), "SELECT code, expires_at FROM captchas WHERE account = ?");
        get.bind(1, account);
        if (!get.executeStep()) return false;
        const std::string code = get.getColumn(0).getString();
        const int64_t expires = get.getColumn(1).getInt64();
        get.reset();
        SQLite::Statement drop(lease.Db(), "DELETE FROM captchas WHERE account = ?");
        drop.bind(1, account);
        drop.exec();
        tx.Commit();
        return expires > _ctx.clock.Now() && !code.empty() && Upper(typed) == code;
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("captcha: ") + e.what());
        return false;
    }
}

std::string KvsCaptcha::DrawPng(const std::string& code) {
    constexpr int kWidth = 120, kHeight = 40;
    gdImagePtr im = gdImageCreate(kWidth, kHeight);
    if (!im) return {};
    gdImageColorAllocate(im, 245, 245, 240);  // the first colour is the background
    const int ink = gdImageColorAllocate(im, 30, 40, 90);
    const int noise[] = {gdImageColorAllocate(im, 150, 160, 190), gdImageColorAllocate(im, 190, 140, 140),
                         gdImageColorAllocate(im, 120, 170, 130)};
    for (int i = 0; i < 8; ++i)
        gdImageLine(im, RandomBelow(kWidth), RandomBelow(kHeight), RandomBelow(kWidth), RandomBelow(kHeight),
                    noise[i % 3]);
    gdFontPtr font = gdFontGetGiant();
    int x = 10;
    for (char c : code) {
        unsigned char letter[2] = {static_cast<unsigned char>(c), 0};
        gdImageString(im, font, x, 6 + RandomBelow(kHeight - font->h - 10), letter, ink);
        x += font->w + 9 + RandomBelow(4);
    }
    for (int i = 0; i < 3; ++i)
        gdImageLine(im, 0, RandomBelow(kHeight), kWidth - 1, RandomBelow(kHeight), ink);
    int size = 0;
    void* bytes = gdImagePngPtr(im, &size);
    std::string png;
    if (bytes && size > 0) png.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
    if (bytes) gdFree(bytes);
    gdImageDestroy(im);
    return png;
}
