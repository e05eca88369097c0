// The record codec over the library binding; see the header for its rules.
#include "storage/KvRecordCodec.h"

#include <string.h>

#include <utility>

#include "shell/KvEncryptApi.h"
#include "storage/KvRecordColumns.h"

namespace {

// The longest text the title code encodes, in UTF-8 bytes; a longer one is
// stored as it is.
constexpr qsizetype kTitleCodeReach = KvRecordColumns::kTitleCodeReach;

void WipeString(QString& s) {
    if (s.isEmpty()) return;
    // detach() first so the wipe reaches this copy's own buffer and never a
    // buffer another QString still shares.
    s.detach();
    explicit_bzero(static_cast<void*>(s.data()), static_cast<size_t>(s.size()) * sizeof(QChar));
    s.clear();
}

const char* const kNoKey = "no key to code a field with";

std::string DoesNotDecode(const char* field) { return std::string("the stored ") + field + " does not decode"; }

}  // namespace

KvRecordCodec::KvRecordCodec(const QString& recordKey) { SetKey(recordKey); }

KvRecordCodec::~KvRecordCodec() { Wipe(); }

void KvRecordCodec::Wipe() {
    WipeString(_key);
    if (!_key_utf8.isEmpty()) explicit_bzero(_key_utf8.data(), static_cast<size_t>(_key_utf8.size()));
    _key_utf8.clear();
}

void KvRecordCodec::SetKey(const QString& recordKey) {
    // Copied before the wipe: recordKey may be Key() itself. The copy owns
    // its buffer, so the wipe later reaches the only copy the codec made.
    QString key(recordKey.constData(), recordKey.size());
    QByteArray utf8 = key.toUtf8();
    Wipe();
    _key = std::move(key);
    _key_utf8 = std::move(utf8);
}

QString KvRecordCodec::EncodeTitle(const QString& text) const {
    if (text.isEmpty()) return QString();
    if (_key.isEmpty()) throw KvCodecError(kNoKey, "field");
    return KvEncrypt::EncodeRecordTitle(text, _key, true);
}

QString KvRecordCodec::DecodeTitle(const QString& code) const {
    return code.isEmpty() ? QString() : KvEncrypt::EncodeRecordTitle(code, _key, false);
}

QString KvRecordCodec::DecodeTitle(const char* code, qsizetype n) const {
    return n <= 0 ? QString() : KvEncrypt::EncodeRecordTitle(code, n, _key_utf8, false);
}

QString KvRecordCodec::DecodeTitleKept(const QString& code, const char* field) const {
    if (!IsTitleCode(code)) throw KvCodecError(DoesNotDecode(field), field);
    QString plain = DecodeTitle(code);
    if (!code.isEmpty() && plain.isEmpty()) throw KvCodecError(DoesNotDecode(field), field);
    return plain;
}

bool KvRecordCodec::IsTitleCode(const char* stored, qsizetype n) {
    if (n <= 0 || n > kTitleCodeReach) return true;
    if (n % 2 != 0) return false;
    // A span search: the list runs this over every row when it opens.
    return static_cast<qsizetype>(strspn(stored, "0123456789ABCDEF")) >= n;
}

bool KvRecordCodec::IsTitleCode(const QString& stored) {
    // Nothing longer than the reach can be judged, in bytes or in UTF-16
    // units (never more units than bytes), so a long value needs no copy.
    if (stored.size() > kTitleCodeReach) return true;
    const QByteArray bytes = stored.toUtf8();
    return IsTitleCode(bytes.constData(), bytes.size());
}

QString KvRecordCodec::EncodeContent(const QString& text, const QString& key, bool compressed) const {
    if (text.isEmpty()) return QString();
    if (key.isEmpty()) throw KvCodecError(kNoKey, "field");
    QString code = KvEncrypt::EncodeRecordContent(text, key, true, compressed);
    if (code.isEmpty()) throw KvCodecError("a field could not be encoded", "field");
    return code;
}

QString KvRecordCodec::DecodeContent(const QString& code, const QString& key, bool compressed) const {
    return code.isEmpty() ? QString() : KvEncrypt::EncodeRecordContent(code, key, false, compressed);
}

QString KvRecordCodec::DecodeContentKept(const QString& code, const QString& key, bool compressed,
                                         const char* field) const {
    QString plain = DecodeContent(code, key, compressed);
    if (!code.isEmpty() && plain.isEmpty()) throw KvCodecError(DoesNotDecode(field), field);
    return plain;
}

namespace {

// Whether bytes read the same as bytes and as a QString: fromUtf8 and toUtf8
// give back the very bytes for valid UTF-8, except a leading byte order
// mark, which fromUtf8 drops.
bool SameAsText(QByteArrayView bytes) {
    return bytes.isValidUtf8() && !bytes.startsWith(QByteArrayView("\xEF\xBB\xBF"));
}

}  // namespace

// The byte paths below hold exactly where a value reads the same as bytes
// and as text; any other value takes the QString path the rest of the
// program takes, replacement characters and all.
bool KvRecordCodec::TitleCodeSound(const char* stored, qsizetype n) const {
    const QByteArrayView bytes(stored, n);
    const QString code = QString::fromUtf8(bytes);
    if (!SameAsText(bytes)) {
        if (!IsTitleCode(code)) return false;
        const QString text = DecodeTitle(code);
        return !text.isEmpty() && EncodeTitle(text) == code;
    }
    if (!IsTitleCode(stored, n)) return false;
    const QString text = DecodeTitle(stored, n);
    return !text.isEmpty() && EncodeTitle(text) == code;
}

bool KvRecordCodec::ContentCodeDecodes(const char* stored, qsizetype n, bool compressed) const {
    if (n <= 0) return false;
    if (!SameAsText(QByteArrayView(stored, n)))
        return !DecodeContent(QString::fromUtf8(stored, n), _key, compressed).isEmpty();
    return KvEncrypt::RecordContentDecodes(stored, _key_utf8, compressed);
}

std::string KvRecordCodec::RecodeContent(const std::string& code, const KvRecordCodec& to, bool compressed,
                                         const char* field) const {
    if (code.empty()) return std::string();
    const auto asText = [&] {
        return to.EncodeContent(DecodeContentKept(QString::fromStdString(code), _key, compressed, field), to._key,
                                compressed)
            .toStdString();
    };
    if (!SameAsText(QByteArrayView(code.data(), static_cast<qsizetype>(code.size())))) return asText();
    QByteArray plain = KvEncrypt::EncodeRecordContentBytes(code.c_str(), _key_utf8, false, compressed);
    if (plain.isEmpty()) throw KvCodecError(DoesNotDecode(field), field);
    const auto wipe = [&plain] { explicit_bzero(plain.data(), static_cast<size_t>(plain.size())); };
    if (!SameAsText(plain)) {
        wipe();
        return asText();
    }
    if (to._key.isEmpty()) {
        wipe();
        throw KvCodecError(kNoKey, "field");
    }
    const QByteArray again = KvEncrypt::EncodeRecordContentBytes(plain.constData(), to._key_utf8, true, compressed);
    wipe();
    if (again.isEmpty()) throw KvCodecError("a field could not be encoded", "field");
    return again.toStdString();
}

QString KvRecordCodec::EncodeTitleOfDoc(const QString& doc) const {
    return EncodeTitle(KvEncrypt::GetTitleFromDoc(doc));
}
