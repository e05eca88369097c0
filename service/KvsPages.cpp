// KvsPages: static login pages and the QR sign-in stand-in (see the header).
#include "KvsPages.h"

#include <qrencode.h>

#include <nlohmann/json.hpp>

#include "KvsAccounts.h"
#include "KvsCaptcha.h"
#include "KvsCrypto.h"
#include "KvsLog.h"
#include "KvsText.h"

namespace {

std::string Page(const std::string& title, const std::string& body, const std::string& script = {},
                 const std::string& nonce = {}) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>" + KvsText::HtmlEscape(title) + "</title>"
        "<style>body{font-family:sans-serif;max-width:28em;margin:2em auto;padding:0 1em;color:#222}"
        "input{display:block;margin:.4em 0 1em;padding:.4em;width:100%;box-sizing:border-box}"
        "button{padding:.5em 1.5em}.qr{width:240px;height:240px}</style></head><body>"
        "<h1>" + KvsText::HtmlEscape(title) + "</h1>" + body;
    if (!script.empty()) html += "<script nonce=\"" + nonce + "\">" + script + "</script>";
    html += "</body></html>\n";
    return html;
}

// Scripts run only with the page's nonce; pictures only inline; the poll
// reaches only the service; forms post only to the service.
KvsReply Secured(KvsReply reply, const std::string& nonce = {}) {
    std::string csp = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; form-action 'self'; "
                      "frame-ancestors 'none'; base-uri 'none'";
    if (!nonce.empty()) csp += "; script-src 'nonce-" + nonce + "'; connect-src 'self'";
    reply.headers.emplace_back("Content-Security-Policy", csp);
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    return reply;
}

std::string Plain(const std::string& title, const std::string& text) {
    return Page(title, "<p>" + KvsText::HtmlEscape(text) + "</p>");
}

}  // namespace

std::string KvsPages::PublicBase() const {
    if (!_ctx.settings.publicUrl.empty()) return _ctx.settings.publicUrl;
    return "http://" + _ctx.settings.host + ":" + std::to_string(_ctx.settings.port) + "/b";
}

KvsReply KvsPages::Static(const std::string& name) {
    if (name.empty() || name == "index.html")
        return Secured(KvsReply::Html(
            200, Page("Kivero", "<p>This is a Kivero notebook service. Kivero keeps your notebooks encrypted on "
                                "your computer and, when you sign in, in step with this service, which only ever "
                                "holds them encoded.</p><p><a href=\"register.html\">Register</a> &middot; "
                                "<a href=\"reset.html\">Forgot the password</a></p>")));
    if (name == "wxapp.html")
        return Secured(KvsReply::Html(200, Plain("Kivero sign-in", "You are signed in. Kivero takes it from here; "
                                                                   "you may close this page.")));
    if (name == "reset.html")
        return Secured(KvsReply::Html(
            200, Plain("Reset your password",
                       "Passwords of this Kivero service are set by its administrator. Ask them to run "
                       "\"kivero-service set-password\" with your account.")));
    if (name == "register.html")
        return Secured(KvsReply::Html(
            200, Plain("Register", "Accounts of this Kivero service are made by its administrator. Ask them to "
                                   "run \"kivero-service add-user\" with the account and nickname you want.")));
    return KvsReply::Text(404, "No such page.");
}

std::string KvsPages::QrSvg(const std::string& text) {
    QRcode* qr = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return {};
    const int w = qr->width, quiet = 4, size = w + 2 * quiet;
    std::string path;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (qr->data[y * w + x] & 1)
                path += "M" + std::to_string(x + quiet) + " " + std::to_string(y + quiet) + "h1v1h-1z";
    QRcode_free(qr);
    return "<svg class=\"qr\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(size) + " " +
           std::to_string(size) + "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" " +
           "fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

KvsReply KvsPages::QrPage() {
    const std::string id = KvsCrypto::RandomText(KvsCrypto::kAlnum, kIdLength);
    const std::string nonce = KvsCrypto::RandomText(KvsCrypto::kAlnum, 24);
    if (id.size() != kIdLength || nonce.empty()) return KvsReply::Text(500, "The sign-in request could not be made.");
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement purge(lease.Db(), "DELETE FROM qr_requests WHERE expires_at <= ?");
        purge.bind(1, static_cast<int64_t>(now));
        purge.exec();
        KvsStatement put(lease.Db(), "INSERT INTO qr_requests(digest, expires_at) VALUES(?, ?)");
        put.bind(1, KvsCrypto::Sha256Hex(id));
        put.bind(2, static_cast<int64_t>(now + KvsSettings::kQrRequestLifetime));
        put.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("qr request: ") + e.what());
        return KvsReply::Text(500, "The sign-in request could not be stored.");
    }
    const std::string approve = PublicBase() + "/pages/approve?r=" + id;
    const std::string svg = QrSvg(approve);
    if (svg.empty()) return KvsReply::Text(500, "The QR code could not be made.");
    const std::string body = "<p>Scan this code with another device where you can sign in, or open the address "
                             "below there, and approve the sign-in.</p>" +
                             svg + "<p><small>" + KvsText::HtmlEscape(approve) +
                             "</small></p><p id=\"state\">Waiting for approval…</p>";
    // The page's own poll. The target is the fixed relative address of the
    // service's wxapp.html; only the code comes from the answer, and the
    // service made it of letters and digits.
    const std::string script =
        "(function(){var id='" + id +
        "';function poll(){fetch('../qrstatus?r='+id,{cache:'no-store'}).then(function(r){return r.json();})"
        ".then(function(s){if(s.state==='approved'&&/^[A-Za-z0-9]{32}$/.test(s.code)){"
        "location.replace('../wxapp.html?code='+s.code);}else if(s.state==='expired'){"
        "document.getElementById('state').textContent='This request has expired; reload the page.';}"
        "else{setTimeout(poll,1500);}}).catch(function(){setTimeout(poll,3000);});}poll();})();";
    return Secured(KvsReply::Html(200, Page("Sign in to Kivero", body, script, nonce)), nonce);
}

KvsReply KvsPages::QrStatus(const std::string& requestId) {
    nlohmann::ordered_json body;
    if (!KvsText::IsAlnumOfLength(requestId, kIdLength)) return KvsReply::Text(400, "Bad request id.");
    const int64_t now = _ctx.clock.Now();
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement get(lease.Db(),
                              "SELECT user_id, code_digest FROM qr_requests WHERE digest = ? AND expires_at > ?");
        const std::string digest = KvsCrypto::Sha256Hex(requestId);
        get.bind(1, digest);
        get.bind(2, static_cast<int64_t>(now));
        if (!get.executeStep()) {
            body["state"] = "expired";
            return KvsReply::Json(200, body.dump());
        }
        const int64_t userId = get.getColumn(0).getInt64();
        const bool handedOut = !get.getColumn(1).getString().empty();
        get.reset();
        if (userId == 0) {
            body["state"] = "waiting";
            return KvsReply::Json(200, body.dump());
        }
        if (handedOut) {
            body["state"] = "done";  // the code went out with an earlier poll
            return KvsReply::Json(200, body.dump());
        }
        const std::string code = KvsCrypto::RandomText(KvsCrypto::kAlnum, kIdLength);
        if (code.size() != kIdLength) return KvsReply::Text(500, "The sign-in code could not be made.");
        KvsStatement put(lease.Db(), "UPDATE qr_requests SET code_digest = ?, expires_at = ? WHERE digest = ?");
        put.bind(1, KvsCrypto::Sha256Hex(code));
        put.bind(2, static_cast<int64_t>(now + KvsSettings::kWxCodeLifetime));
        put.bind(3, digest);
        put.exec();
        tx.Commit();
        body["state"] = "approved";
        body["code"] = code;
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("qr status: ") + e.what());
        return KvsReply::Text(500, "The sign-in request could not be read.");
    }
    KvsReply reply = KvsReply::Json(200, body.dump());
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

KvsReply KvsPages::ApproveForm(const std::string& requestId, const std::string& account, const std::string& peer) {
    if (!KvsText::IsAlnumOfLength(requestId, kIdLength))
        return Secured(KvsReply::Html(400, Plain("Sign in to Kivero", "This address is not a sign-in request.")));
    const std::string hidden = "<input type=\"hidden\" name=\"r\" value=\"" + requestId + "\">";
    if (account.empty() || KvsAccounts::CheckAccountField(account)) {
        const std::string form = "<p>Approve a Kivero sign-in on another device.</p>"
                                 "<form method=\"get\" action=\"approve\">" + hidden +
                                 "<label>Account<input name=\"account\" autocomplete=\"username\" required></label>"
                                 "<button type=\"submit\">Next</button></form>";
        return Secured(KvsReply::Html(200, Page("Sign in to Kivero", form)));
    }
    KvsCaptcha captchas(_ctx);
    const KvsReply picture = captchas.Issue(account, peer);
    if (picture.status != 200) {
        KvsReply page = KvsReply::Html(picture.status == 429 ? 429 : 500, Plain("Sign in to Kivero", picture.body));
        page.headers = picture.headers;
        return Secured(page);
    }
    const std::string form =
        "<p>Approve a Kivero sign-in on another device as <b>" + KvsText::HtmlEscape(account) +
        "</b>.</p><form method=\"post\" action=\"approve\">" + hidden +
        "<input type=\"hidden\" name=\"account\" value=\"" + KvsText::HtmlEscape(account) + "\">"
        "<label>Password<input type=\"password\" name=\"password\" autocomplete=\"current-password\" required>"
        "</label><img alt=\"captcha\" src=\"data:image/png;base64," + KvsText::Base64(picture.body) +
        "\"><label>Captcha (case insensitive)<input name=\"captcha\" autocomplete=\"off\" required></label>"
        "<button type=\"submit\">Approve</button></form>";
    return Secured(KvsReply::Html(200, Page("Sign in to Kivero", form)));
}

KvsReply KvsPages::Approve(const std::map<std::string, std::string>& form, KvsAccounts& accounts,
                           const std::string& peer) {
    auto field = [&](const char* name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    const std::string id = field("r");
    if (!KvsText::IsAlnumOfLength(id, kIdLength))
        return Secured(KvsReply::Html(400, Plain("Sign in to Kivero", "This is not a sign-in request.")));
    // The same checks as a sign-in in the program: captcha, account, password.
    KvsReply refusal;
    const int64_t userId = accounts.Verify(field("account"), field("password"), field("captcha"), peer, refusal);
    if (userId == 0) {
        const std::string again = "<p>" + KvsText::HtmlEscape(refusal.body) +
                                  "</p><p><a href=\"approve?r=" + id + "\">Try again</a></p>";
        KvsReply page = KvsReply::Html(400, Page("Sign in to Kivero", again));
        page.headers = refusal.headers;  // Retry-After of a sign-in that must wait
        return Secured(page);
    }
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement put(lease.Db(),
                              "UPDATE qr_requests SET user_id = ? WHERE digest = ? AND expires_at > ? AND user_id = 0");
        put.bind(1, static_cast<int64_t>(userId));
        put.bind(2, KvsCrypto::Sha256Hex(id));
        put.bind(3, static_cast<int64_t>(_ctx.clock.Now()));
        if (put.exec() != 1)
            return Secured(KvsReply::Html(
                400, Plain("Sign in to Kivero", "This sign-in request has expired or was already approved.")));
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("qr approve: ") + e.what());
        return Secured(KvsReply::Html(500, Plain("Sign in to Kivero", "The approval could not be stored.")));
    }
    KvsLog::Line("user " + std::to_string(userId) + " approved a QR sign-in");
    return Secured(KvsReply::Html(200, Plain("Sign in to Kivero", "Approved. The other device signs in now.")));
}

KvsReply KvsPages::WxLogin(const std::string& code, KvsAccounts& accounts) {
    static const char* kRefused = "The sign-in code is not valid or has expired.";
    if (!KvsText::IsAlnumOfLength(code, kIdLength)) return KvsReply::Text(400, kRefused);
    int64_t userId = 0;
    try {
        auto lease = _ctx.store->Connection();
        KvsWrite tx(*_ctx.store, lease.Db());
        KvsStatement get(lease.Db(),
                              "SELECT user_id FROM qr_requests WHERE code_digest = ? AND code_used = 0 "
                              "AND expires_at > ?");
        const std::string digest = KvsCrypto::Sha256Hex(code);
        get.bind(1, digest);
        get.bind(2, static_cast<int64_t>(_ctx.clock.Now()));
        if (!get.executeStep()) return KvsReply::Text(400, kRefused);
        userId = get.getColumn(0).getInt64();
        get.reset();
        KvsStatement use(lease.Db(), "UPDATE qr_requests SET code_used = 1 WHERE code_digest = ?");
        use.bind(1, digest);
        use.exec();
        tx.Commit();
    } catch (const std::exception& e) {
        KvsLog::Line(std::string("wxlogin: ") + e.what());
        return KvsReply::Text(500, "The sign-in could not be stored.");
    }
    return accounts.SignedIn(userId);
}
