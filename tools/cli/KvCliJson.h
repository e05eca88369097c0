// The --json form of the listing commands (ls, tags, history, show,
// notebooks): one JSON document on standard output, UTF-8, for scripts. The
// tab-separated text stays the default. A JSON form carries the same fields
// as its text form and nothing more, so it shows a secret only where the
// text form does (show --secrets).
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "KvCliCommand.h"

using KvCliJson = nlohmann::ordered_json;

inline const QString kKvCliOptJson = QStringLiteral("json");

inline KvCliOption KvCliJsonOption() {
    return {{kKvCliOptJson}, QString(), QStringLiteral("Print one JSON document (UTF-8), for scripts.")};
}

// A text as a JSON string value (QString holds UTF-16; JSON is written as
// UTF-8). A lone surrogate cannot be UTF-8 and becomes U+FFFD.
inline KvCliJson KvCliJsonText(const QString& text) { return text.toStdString(); }

// A value as one line of JSON; invalid UTF-8 cannot reach here, and if it
// did it would be replaced rather than end the run.
inline std::string KvCliJsonDump(const KvCliJson& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A whole document, pretty-printed, with the closing line end.
inline QString KvCliJsonDocument(const KvCliJson& value) {
    return QString::fromStdString(value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace)) + u'\n';
}
