// KvRecordCodec: the one place outside the library that turns record fields
// into their stored codes and back.
//
// It holds the open notebook's record key (also in UTF-8, for callers that
// code many columns straight from SQLite) and wipes both copies when it is
// dropped or given another key. Its rules:
// - the empty text is its own code, both ways, and costs no library call;
// - titles, links, tag lists and hints are title codes under the record key;
// - documents (compressed), account names and account passwords are content
//   codes under the content key: the record password when the record has
//   one, else the record key;
// - a stored value that is not empty must not decode to nothing: the
//   "Kept" decoders throw KvCodecError instead, so a damaged or wrongly keyed
//   value is reported, never shown or re-stored as empty.
// The record store, the CSV exchange, the list loader and the sync exchange
// all code through it.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

class KvCodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class KvRecordCodec {
public:
    explicit KvRecordCodec(const QString& recordKey = QString());
    ~KvRecordCodec();
    KvRecordCodec(const KvRecordCodec&) = delete;
    KvRecordCodec& operator=(const KvRecordCodec&) = delete;

    void SetKey(const QString& recordKey);
    const QString& Key() const { return _key; }
    bool HasKey() const { return !_key.isEmpty(); }
    // The content key of a record: its password when it has one.
    const QString& ContentKey(const QString& recordPassword) const {
        return recordPassword.isEmpty() ? _key : recordPassword;
    }

    // Title codes under the record key.
    QString EncodeTitle(const QString& text) const;
    QString DecodeTitle(const QString& code) const;
    // The same straight from SQLite's UTF-8 column text (n bytes, NUL after).
    QString DecodeTitle(const char* code, qsizetype n) const;
    // Whether a stored value has the form of a title code: empty, or
    // upper-case hex of even length below the length the library decodes.
    // Anything else cannot have been written by Kivero.
    static bool IsTitleCode(const QString& stored);

    // Content codes under the given key (the record key or a record password).
    QString EncodeContent(const QString& text, const QString& key, bool compressed) const;
    QString DecodeContent(const QString& code, const QString& key, bool compressed) const;
    // DecodeContent that throws KvCodecError when a stored value does not decode.
    QString DecodeContentKept(const QString& code, const QString& key, bool compressed) const;

    // The title a document gets: its first line, cut as the library cuts it,
    // as a title code. Saves derive it once with this.
    QString EncodeTitleOfDoc(const QString& doc) const;

private:
    void Wipe();

    QString _key;
    QByteArray _key_utf8;
};
