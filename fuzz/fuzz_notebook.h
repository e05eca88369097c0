// What the storage targets share: a private HOME and work folder per
// process, the real libkvencrypt.so, a small valid notebook made once, and
// the walk a user's session takes through an opened notebook.
//
// Every target writes its input to a file of its own folder and goes through
// the facade exactly as the window and kivero-cli do; nothing reaches the
// network or needs a display.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace KvFuzzNotebook {

// Prepares the process once (HOME, the library, the work folder); aborts
// when the library cannot be loaded, as no input could then mean anything.
void Init();

// A file path inside the process's work folder.
QString PathOf(const QString& name);

// The bytes of a small valid notebook without a master password: plain and
// tagged records, a link, a locked record (password "rp"), history copies.
const QByteArray& ValidNotebook();

// The stored document of a notebook without a master password, decoded,
// and the way back (the configuration key of the empty password).
QString DecodeConfigDocument(const QString& stored);
QString EncodeConfigDocument(const QString& document);

bool WriteFile(const QString& path, const QByteArray& bytes);

// Opens the file through the facade, lists it, switches every view, opens
// each record (a locked one with "rp" after the empty password is refused)
// and its history, then closes. Returns whether it opened.
bool Walk(const QString& path);

}  // namespace KvFuzzNotebook
