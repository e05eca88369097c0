// KvsContext and KvsReply: what every unit of the service shares. The
// context carries the settings, the clock and the store; a reply is what a
// unit answers (status, body, content type and, for a sign-in or a notebook
// opening, the new token for the "Authorization" answer header). Units never
// see HTTP objects and never throw to the routes: every refusal is a reply
// with its status and a text the client shows to the user.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "KvsClock.h"
#include "KvsSettings.h"
#include "KvsStore.h"

struct KvsContext {
    KvsSettings settings;
    KvsClock clock;
    KvsStore* store = nullptr;
};

struct KvsReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::string token;  // set: goes out as the "Authorization" answer header
    std::vector<std::pair<std::string, std::string>> headers;  // any other answer headers

    static KvsReply Json(int status, std::string body) { return {status, std::move(body), "application/json", {}, {}}; }
    static KvsReply Text(int status, std::string text) {
        return {status, std::move(text), "text/plain; charset=utf-8", {}, {}};
    }
    static KvsReply Html(int status, std::string html) {
        return {status, std::move(html), "text/html; charset=utf-8", {}, {}};
    }
};

// The signed-in caller of a "user/" resource, from its token.
struct KvsSession {
    int64_t userId = 0;
    int64_t notebookId = 0;  // the notebook the token was last used on; 0: none
    std::string tokenDigest;
};
