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
//   "Kept" decoders throw KvCodecError instead, so a damaged value is
//   reported, never shown or re-stored as empty. A document under another
//   key is refused the same way (its compressed frame does not survive);
//   an account name or password carries no check of its own and may decode
//   to other text, which is why a record password is checked against its
//   mask before its fields are decoded;
// - a text that is not empty is never coded under an empty key (the library
//   would store it in clear) and must not encode to nothing: the encoders
//   throw KvCodecError rather than store either in its place.
// The record store, the CSV exchange, the list loader, the notebook check
// and the sync exchange all code through it.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <string>

class KvCodecError : public std::runtime_error {
public:
    // field names the value the way the caller's messages do ("link",
    // "account password"); it must outlive the error (a string literal).
    KvCodecError(const std::string& what, const char* field) : std::runtime_error(what), _field(field) {}
    const char* Field() const { return _field; }

private:
    const char* _field;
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
    // DecodeTitle that throws KvCodecError when the stored value is no title
    // code (IsTitleCode) or decodes to nothing.
    QString DecodeTitleKept(const QString& code, const char* field) const;

    // Whether a value stored in a title-coded column (title, link, tag list,
    // hint) can be what Kivero wrote there: empty, upper-case hex of even
    // length, or a text of 1,000 UTF-8 bytes or more. The title code only
    // reaches texts of up to 999 bytes and older builds kept longer ones in
    // clear, so only shorter values can be judged: one of those that is no
    // code has been damaged. The first form reads SQLite's column text: n
    // bytes with a NUL after them.
    static bool IsTitleCode(const char* stored, qsizetype n);
    static bool IsTitleCode(const QString& stored);

    // Content codes under the given key (the record key or a record password).
    QString EncodeContent(const QString& text, const QString& key, bool compressed) const;
    QString DecodeContent(const QString& code, const QString& key, bool compressed) const;
    // DecodeContent that throws KvCodecError when a stored value does not decode.
    QString DecodeContentKept(const QString& code, const QString& key, bool compressed, const char* field) const;

    // The notebook check's tests of stored values, read as SQLite's column
    // text (n bytes with a NUL after them). A title-coded value is sound when
    // it has a form Kivero writes (IsTitleCode) and its text codes back to
    // the very same value; a content code under the record key when it
    // decodes to some text. Both answer as the QString decoders would, without
    // turning the stored value into a QString and back on the way.
    bool TitleCodeSound(const char* stored, qsizetype n) const;
    bool ContentCodeDecodes(const char* stored, qsizetype n, bool compressed) const;

    // Re-encoding: a stored content code under this codec's record key,
    // decoded and coded again under to's record key; the same bytes as
    // to.EncodeContent(DecodeContentKept(...)) and the same KvCodecError
    // when the code does not decode or the text cannot be coded. The text
    // stays in UTF-8 on the way and is wiped.
    std::string RecodeContent(const std::string& code, const KvRecordCodec& to, bool compressed,
                              const char* field) const;

    // The title a document gets: its first line, cut as the library cuts it,
    // as a title code. Saves derive it once with this.
    QString EncodeTitleOfDoc(const QString& doc) const;

private:
    void Wipe();

    QString _key;
    QByteArray _key_utf8;
};
