// KvsPages: the login pages under "pages/" and the stand-in for the QR
// sign-in page.
//
// "wxapp.html", "reset.html", "register.html" and the home page (the
// folder itself, the program's home address) are small static pages
// (accounts and passwords are the administrator's business on this
// service). "connect/qrconnect" is the QR sign-in stand-in:
//
// 1. Loading it opens a sign-in request (a random 32-character id, stored
//    as its digest, alive KvsSettings::kQrRequestLifetime seconds) and shows
//    a QR code (libqrencode, inline SVG) of its approval address,
//    PUBLIC_URL/pages/approve?r=ID.
// 2. Opening that address on another device shows a form: the account, then
//    the password and a captcha; posting it with the right answers approves
//    the request (the same captcha and credential checks as "noauth/login").
// 3. The QR page polls "pages/qrstatus?r=ID"; once approved, the poll hands
//    out, once, a fresh 32-character code (stored as its digest, alive
//    KvsSettings::kWxCodeLifetime seconds), and the page goes to the
//    service's own "wxapp.html?code=CODE" (a fixed relative address: never
//    one taken from the request, so the page cannot be made to redirect
//    anywhere else). The client takes the code from that address.
// 4. "noauth/wxlogin" accepts the code once, within its lifetime.
//
// The pages carry a Content-Security-Policy: scripts only with the page's
// nonce, no frames, forms posting only to the service itself.
#pragma once

#include <map>
#include <string>

#include "KvsContext.h"

class KvsAccounts;

class KvsPages {
public:
    explicit KvsPages(KvsContext& ctx) : _ctx(ctx) {}

    static constexpr size_t kIdLength = 32;

    // A static page by its file name ("" or "index.html": the home page); 404
    // for any other.
    KvsReply Static(const std::string& name);
    KvsReply QrPage();
    KvsReply QrStatus(const std::string& requestId);
    // The approval form; its captcha is bound to peer, the asking address.
    KvsReply ApproveForm(const std::string& requestId, const std::string& account, const std::string& peer);
    // The approval by peer: the same checks and back-off as a sign-in.
    KvsReply Approve(const std::map<std::string, std::string>& form, KvsAccounts& accounts, const std::string& peer);
    // "noauth/wxlogin".
    KvsReply WxLogin(const std::string& code, KvsAccounts& accounts);

    // The inline SVG of a QR code of text (empty when it cannot be encoded).
    static std::string QrSvg(const std::string& text);

private:
    // The base address other devices reach the service by.
    std::string PublicBase() const;
    KvsContext& _ctx;
};
