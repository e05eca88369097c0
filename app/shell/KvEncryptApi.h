// KvEncrypt: the program's binding to libkvencrypt.
//
// The library is loaded at run time with dlopen (lazy binding) by its file
// name, so the dynamic loader's search decides where it comes from; the
// program and the tests carry RUNPATH $ORIGIN and find it beside them, and
// the installed programs carry $ORIGIN/../lib/<multiarch>/kivero. Every
// method but Load and Finalize throws KvEncryptNotInitialized ("KvEncrypt not
// initialized") while the library is not loaded.
//
// Texts cross the boundary as NUL-terminated UTF-8. Short-result buffers are
// sized from the input for every call, so long titles, URLs and tag lists
// are never cut. Load and Finalize run on the main thread while no other
// thread uses the class; every other method may run on any thread.
#pragma once

#include <QString>
#include <stdexcept>

class KvEncryptNotInitialized : public std::runtime_error {
public:
    KvEncryptNotInitialized() : std::runtime_error("KvEncrypt not initialized") {}
};

class KvEncrypt {
public:
    KvEncrypt() = delete;

    // Loads the library (default: "libkvencrypt.so") and looks up its twelve
    // exports. Returns true at once when already loaded; false when the file
    // cannot be opened or an export is missing.
    static bool Load(const QString& path = QString());
    static void Finalize();
    static bool IsLoaded();

    static QString GetMd5(const QString& text);
    static QString CreateBase64Uuid();
    static QString GetTitleEx(const QString& title, const QString& key);
    static QString GetUrlEx(const QString& url, const QString& key);
    static QString GetTitleEx2(const QString& titleCode, const QString& key);
    static QString GetUrlEx2(const QString& urlCode, const QString& key);
    static QString CreatePasswordMask(const QString& password);
    static bool CheckPasswordWithMask(const QString& password, const QString& mask);
    static QString EncodeRecordTitle(const QString& text, const QString& key, bool encode);
    // The same for a text and key already in UTF-8: text holds length bytes
    // followed by a NUL (as SQLite hands out column text), key is
    // NUL-terminated. For callers that code many texts with one key.
    static QString EncodeRecordTitle(const char* text, qsizetype length, const QByteArray& key, bool encode);
    static QString GetTitleFromDoc(const QString& document);
    static QString EncodeRecordContent(const QString& text, const QString& key, bool encode, bool compressed);
    // Whether a content code decodes to some text under key, for a code and
    // key already in UTF-8 (both NUL-terminated). The decoded text is wiped
    // before its buffer goes back to the library; nothing of it is kept.
    static bool RecordContentDecodes(const char* code, const QByteArray& key, bool compressed);
    // EncodeRecordContent for a text and key already in UTF-8 (both
    // NUL-terminated), the result as UTF-8 bytes. The library's buffer is
    // wiped before it goes back; a decoded result is the caller's to wipe.
    static QByteArray EncodeRecordContentBytes(const char* text, const QByteArray& key, bool encode, bool compressed);
    static QString CreateClientRecordKeyMask();
    static QString GetClientRecordKeyFromMask(const QString& mask);
    static QString GetHTMLFromMarkdownString(const QString& markdown);
    static QString GetMachineId();
};
