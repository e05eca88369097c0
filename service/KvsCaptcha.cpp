// KvsCaptcha: codes bound to the asking address, their pictures and their
// single use (see the header).
#include "KvsCaptcha.h"

#include <gd.h>
#include <gdfontg.h>

#include <algorithm>
#include <cctype>

#include "KvsAccounts.h"
#include "KvsCrypto.h"
#include "KvsGuard.h"
#include "KvsLog.h"

namespace {

// Both the stored code and the typed text pass through this, so the comparison in Consume ignores
// letter case; each char goes through unsigned char because std::toupper is undefined for negative
// values other than EOF.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// A random number in [0, n).
int RandomBelow(int n) {
    // The result is the random unsigned value modulo n, so n must be positive. For example,
    // RandomBelow(5) - 2 gives an offset from -2 to 2.
    unsigned value = 0;
    KvsCrypto::RandomBytes(&value, sizeof value);
    return static_cast<int>(value % static_cast<unsigned>(n));
}

}  // namespace

// Issue works in this order: check the account text (400), check the per-address picture window
// (429), make and draw the code, then store it. A code that fails to draw therefore leaves no
// stored row.
KvsReply KvsCaptcha::Issue(const std::string& account, const std::string& peer) {
    if (const auto refusal = KvsAccounts::CheckAccountField(account)) return *refusal;
    // Allow returns the seconds left to wait, or 0 when the request is counted and let through.
    // The key is the address in AddressKey form, so all IPv6 addresses of one /64 share a single
    // window of kIssuesPerMinute pictures per 60 seconds.
    if (const int64_t wait = KvsGuard(_ctx).Allow("captcha", KvsGuard::AddressKey(peer), kIssuesPerMinute, 60)) {
        KvsLog::Line("captcha refused: too many pictures for " + peer);
        return KvsGuard::Wait(429, wait);
    }
    // A non-empty settings.fixedCaptcha takes the place of the random code for every request.
    std::string code = _ctx.settings.fixedCaptcha.empty()
                           ? KvsCrypto::RandomText(kAlphabet, kCodeLength)
                           : _ctx.settings.fixedCaptcha;
    const std::string png = DrawPng(code);
    // RandomText returns empty when randomness fails, and DrawPng returns empty when libgd fails;
    // either way nothing has been written yet.
    if (code.empty() || png.empty()) return KvsReply::Text(500, "The captcha could not be made.");
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        // Expired codes of any account go first, so the table stays as small
        // as the number of sign-ins in progress.
        KvsStatement purge(lease.Db(), "DELETE FROM captcha_codes WHERE expires_at <= ?");
        purge.bind(1, static_cast<int64_t>(now));
        purge.exec();
        KvsStatement put(lease.Db(),
                              "INSERT INTO captcha_codes(account, peer, code, expires_at) "
                              "VALUES(?, ?, ?, ?) ON CONFLICT(account, peer) DO UPDATE SET code = excluded.code, "
                              "expires_at = excluded.expires_at");
        // The upsert keys on (account, peer), so asking again overwrites only this asker's code
        // and expiry.
        put.bind(1, account);
        // This must be the same AddressKey form that Consume looks up, or the code could never be
        // found.
        put.bind(2, KvsGuard::AddressKey(peer));
        // The code is stored upper-cased because Consume compares it against Upper(typed).
        put.bind(3, Upper(code));
        // The purge deletes rows with expires_at <= now, and Consume needs expires > now, so both
        // agree that a code is dead at its expiry second.
        put.bind(4, static_cast<int64_t>(now + KvsSettings::kCaptchaLifetime));
        put.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("captcha: ") + e.what());
        return KvsReply::Text(500, "The captcha could not be stored.");
    }
    KvsReply reply{200, png, "image/png", {}, {}};
    // no-store keeps a cache from serving an old picture after its code has been replaced.
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

// The code is read and deleted in one write transaction, and the deletion is committed before the
// comparison, so any attempt that finds a row spends it, right or wrong.
bool KvsCaptcha::Consume(const std::string& account, const std::string& peer, const std::string& typed) {
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement get(lease.Db(),
                              "SELECT code, expires_at FROM captcha_codes WHERE account = ? AND peer = ?");
        get.bind(1, account);
        get.bind(2, KvsGuard::AddressKey(peer));
        // With no code for this (account, address), the attempt fails and nothing is deleted.
        if (!get.executeStep()) return false;
        const std::string code = get.getColumn(0).getString();
        const int64_t expires = get.getColumn(1).getInt64();
        get.reset();
        KvsStatement drop(lease.Db(), "DELETE FROM captcha_codes WHERE account = ? AND peer = ?");
        drop.bind(1, account);
        drop.bind(2, KvsGuard::AddressKey(peer));
        drop.exec();
        tx.Commit();
        // An expired code also yields false. For example, with expires 1000 and now 1000, the code
        // counts as expired even though it was just removed.
        return expires > _ctx.clock.Now() && !code.empty() && Upper(typed) == code;
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("captcha: ") + e.what());
        return false;
    }
}

// Each letter is drawn with libgd's largest built-in font into a small tile
// and copied three times larger onto the picture, each at its own height,
// over and under a few light lines: large and plain enough for a person,
// with no font file to depend on.
std::string KvsCaptcha::DrawPng(const std::string& code) {
    // The geometry for a w×h font and a 5-letter code is: each cell is 3w×3h, and the width is
    // 2·16 + 5·3w + 4·8. With a 9×15 font that is 199×77 pixels.
    constexpr int kScale = 3, kPad = 16, kGap = 8;
    gdFontPtr font = gdFontGetGiant();
    const int cellW = font->w * kScale, cellH = font->h * kScale;
    const int n = static_cast<int>(code.size());
    // max(0, n - 1) keeps an empty code from adding a negative gap.
    const int width = 2 * kPad + n * cellW + std::max(0, n - 1) * kGap;
    const int height = cellH + 2 * kPad;
    gdImagePtr im = gdImageCreateTrueColor(width, height);
    gdImagePtr tile = gdImageCreate(font->w, font->h);
    // If either image failed to be created, the one that did succeed is freed before returning
    // empty.
    if (!im || !tile) {
        if (im) gdImageDestroy(im);
        if (tile) gdImageDestroy(tile);
        return {};
    }
    gdImageFilledRectangle(im, 0, 0, width - 1, height - 1, gdTrueColor(248, 247, 240));
    const int noise[] = {gdTrueColor(180, 190, 215), gdTrueColor(215, 180, 180), gdTrueColor(175, 205, 180)};
    gdImageSetThickness(im, 2);
    for (int i = 0; i < 6; ++i)
        gdImageLine(im, RandomBelow(width), RandomBelow(height), RandomBelow(width), RandomBelow(height),
                    noise[i % 3]);
    gdImageSetThickness(im, 1);
    // The tile is a palette image. Marking paper as transparent makes only the ink pixels land on
    // the picture, leaving the noise lines underneath visible.
    const int paper = gdImageColorAllocate(tile, 248, 247, 240);
    const int ink = gdImageColorAllocate(tile, 25, 35, 95);
    gdImageColorTransparent(tile, paper);
    int x = kPad;
    for (char c : code) {
        // The tile is repainted for each letter, because it still holds the previous one.
        gdImageFilledRectangle(tile, 0, 0, font->w - 1, font->h - 1, paper);
        gdImageChar(tile, font, 0, 0, static_cast<unsigned char>(c), ink);
        // The vertical offset lies in [8, 24), and the horizontal one is jittered by -2 to 2
        // around x.
        const int y = kPad / 2 + RandomBelow(kPad);
        // The copy scales the whole w×h tile up to cellW×cellH, which is three times larger.
        gdImageCopyResized(im, tile, x + RandomBelow(5) - 2, y, 0, 0, cellW, cellH, font->w, font->h);
        x += cellW + kGap;
    }
    // Two thin lines across the letters: they cost a reading machine more
    // than a person.
    for (int i = 0; i < 2; ++i)
        gdImageLine(im, 0, kPad + RandomBelow(cellH), width - 1, kPad + RandomBelow(cellH), gdTrueColor(90, 100, 150));
    int size = 0;
    // gdImagePngPtr allocates the bytes and sets size. They are copied into the string and freed
    // with gdFree, and a null result leaves png empty.
    void* bytes = gdImagePngPtr(im, &size);
    std::string png;
    if (bytes && size > 0) png.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
    if (bytes) gdFree(bytes);
    gdImageDestroy(tile);
    gdImageDestroy(im);
    return png;
}
