// The record codec over the library binding; see the header for its rules.
#include "storage/KvRecordCodec.h"

#include <string.h>

#include "shell/KvEncryptApi.h"

namespace {

// The library decodes title codes of up to 2047 bytes; longer texts come
// back unchanged, so they cannot be codes Kivero wrote.
constexpr qsizetype kMaxTitleCode = 2047;

void WipeString(QString& s) {
    if (s.isEmpty()) return;
    // detach() first so the wipe reaches this copy's own buffer and never a
    // buffer another QString still shares.
    s.detach();
    explicit_bzero(static_cast<void*>(s.data()), static_cast<size_t>(s.size()) * sizeof(QChar));
    s.clear();
}

}  // namespace

KvRecordCodec::KvRecordCodec(const QString& recordKey) { SetKey(recordKey); }

KvRecordCodec::~KvRecordCodec() { Wipe(); }

void KvRecordCodec::Wipe() {
    WipeString(_key);
    if (!_key_utf8.isEmpty()) explicit_bzero(_key_utf8.data(), static_cast<size_t>(_key_utf8.size()));
    _key_utf8.clear();
}

void KvRecordCodec::SetKey(const QString& recordKey) {
    Wipe();
    _key = QString(recordKey.constData(), recordKey.size());
    _key_utf8 = recordKey.toUtf8();
}

QString KvRecordCodec::EncodeTitle(const QString& text) const {
    return text.isEmpty() ? QString() : KvEncrypt::EncodeRecordTitle(text, _key, true);
}

QString KvRecordCodec::DecodeTitle(const QString& code) const {
    return code.isEmpty() ? QString() : KvEncrypt::EncodeRecordTitle(code, _key, false);
}

QString KvRecordCodec::DecodeTitle(const char* code, qsizetype n) const {
    return n <= 0 ? QString() : KvEncrypt::EncodeRecordTitle(code, n, _key_utf8, false);
}

bool KvRecordCodec::IsTitleCode(const QString& stored) {
    if (stored.isEmpty()) return true;
    if (stored.size() % 2 != 0 || stored.size() > kMaxTitleCode) return false;
    for (QChar c : stored) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

QString KvRecordCodec::EncodeContent(const QString& text, const QString& key, bool compressed) const {
    return text.isEmpty() ? QString() : KvEncrypt::EncodeRecordContent(text, key, true, compressed);
}

QString KvRecordCodec::DecodeContent(const QString& code, const QString& key, bool compressed) const {
    return code.isEmpty() ? QString() : KvEncrypt::EncodeRecordContent(code, key, false, compressed);
}

QString KvRecordCodec::DecodeContentKept(const QString& code, const QString& key, bool compressed) const {
    QString plain = DecodeContent(code, key, compressed);
    if (!code.isEmpty() && plain.isEmpty()) throw KvCodecError("a stored field does not decode");
    return plain;
}

QString KvRecordCodec::EncodeTitleOfDoc(const QString& doc) const {
    return EncodeTitle(KvEncrypt::GetTitleFromDoc(doc));
}
