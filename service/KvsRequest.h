// KvsRequest: one HTTP request as the routes see it, with no transport in
// it: the method, the path (percent-decoded, without the query), the query
// and form parameters, the headers (names matched without regard to case),
// the body and the peer's address. The transport fills one in after the
// whole request has arrived within its limits; the fuzz target builds them
// from raw bytes. Nothing here throws or trusts its input.
#pragma once

#include <map>
#include <string>
#include <string_view>

struct KvsRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // "/b/noauth/login": decoded, no query
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> form;  // from a form-encoded body
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string peer;  // the remote address as text ("127.0.0.1")

    // The first value of a query or form parameter (query first); empty
    // when absent.
    std::string Param(const std::string& name) const;
    // The first value of a header; empty when absent.
    std::string Header(std::string name) const;
    void AddHeader(std::string name, std::string value);

    // Splits a request target ("/b/x%20y?a=1&b=2") into path and query.
    void SetTarget(std::string_view target);
    // Parses the body as a form when the content type says it is one.
    void ParseForm();

    // "%41+b" -> "A b" (plusIsSpace) or "A+b"; a "%" not followed by two hex
    // digits stays as it is.
    static std::string Decode(std::string_view text, bool plusIsSpace);
    // "a=1&b=%20" -> {a: "1", b: " "}
    static void ParsePairs(std::string_view text, std::multimap<std::string, std::string>& out);
};
