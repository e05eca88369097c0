// KvInputCheck: what a record field must be before it is stored. Every
// entry point (command line, CSV import, the window, sync answers) asks
// these checks, so one input is accepted or refused the same way wherever it
// comes from, and a refusal names the field and the reason instead of
// storing a cut or unreadable value.
//
// The limits follow the file format:
// - the title code encodes texts of 1 to 999 UTF-8 bytes; a longer text
//   would be stored as it is, in clear, and may read back as something else.
//   Links, tag lists and hints must stay below that reach (titles are
//   derived from the document and always do);
// - a document is compressed and enciphered whole, and reading refuses
//   frames that declare more than 64 MiB; documents are capped well below;
// - texts travel through the library as NUL-terminated UTF-8, so a NUL
//   character would cut them, and a lone surrogate has no UTF-8 form.
//
// Each check returns an empty text when the value may be stored, else a
// short English reason such as "the link is 1200 bytes long; at most 999
// are stored". Reasons never quote the value: it may be a secret.
#pragma once

#include <QByteArray>
#include <QString>

#include "storage/KvRecordColumns.h"

namespace KvInputCheck {

// Longest link, tag list or hint, in UTF-8 bytes (the record column table's
// limits).
constexpr qsizetype kMaxCodedBytes = KvRecordColumns::kTitleCodeReach;
// Longest document, in UTF-8 bytes.
constexpr qsizetype kMaxDocumentBytes = KvRecordColumns::kMaxDocumentBytes;

// A text of any field: no NUL character, no lone surrogate.
QString CheckText(const QString& value, const QString& field);
// A link, tag list or hint: CheckText and at most kMaxCodedBytes.
QString CheckCoded(const QString& value, const QString& field);
// A document: CheckText and at most kMaxDocumentBytes. (Whether an empty
// document may be saved is the record store's decision.)
QString CheckDocument(const QString& doc);
// Every field of a record about to be saved; the first reason found.
QString CheckRecord(const QString& doc, const QString& url, const QString& account, const QString& password,
                    const QString& tags, const QString& hint);

// Bytes read from outside (a file, standard input, an answer): valid UTF-8
// without NUL. On success text holds the decoded text.
QString DecodeUtf8(const QByteArray& bytes, const QString& what, QString& text);

}  // namespace KvInputCheck
