// KvPackedText: packing, reading, comparing and searching stored texts; see
// the header.
#include "storage/KvPackedText.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QStringView>
#include <algorithm>
#include <cstdlib>
#include <new>

namespace KvText {

namespace {

// Big enough that a list of many short texts needs few chunks, small enough
// that a short list does not hold much it does not use.
constexpr size_t kChunk = 256 * 1024;

constexpr size_t RoundUp(size_t n) { return (n + 7) & ~size_t(7); }

Packed* Make(qsizetype n, bool wide, bool ascii, Arena* arena) {
    const size_t bytes = sizeof(Packed) + static_cast<size_t>(n) * (wide ? 2 : 1);
    void* at = arena ? arena->Allocate(bytes) : std::malloc(bytes);
    if (!at) throw std::bad_alloc();
    auto* p = static_cast<Packed*>(at);
    p->size = static_cast<quint32>(n);
    p->wide = wide;
    p->ascii = ascii;
    p->owned = arena == nullptr;
    p->foldSame = 0;
    return p;
}

// The bits of every code unit ORed together: below 256 the text fits one
// byte a character, below 128 it is ASCII. Eight units at a time where the
// processor can: a list load packs every title through here.
char16_t HighBits(const char16_t* u, qsizetype n) {
    qsizetype i = 0;
    char16_t high = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i)));
    alignas(16) char16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    for (char16_t lane : lanes) high |= lane;
#endif
    for (; i < n; ++i) high |= u[i];
    return high;
}

// Narrows code units that are all below 256 to bytes.
void Narrow(const char16_t* u, qsizetype n, char* out) {
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<char>(u[i]);
}

KvCell Handle(const Packed* p) { return static_cast<KvCell>(reinterpret_cast<quintptr>(p)); }

QStringView Units(const Packed& p) { return QStringView(p.Units(), static_cast<qsizetype>(p.size)); }
QLatin1StringView Latin1(const Packed& p) { return QLatin1StringView(p.Bytes(), static_cast<qsizetype>(p.size)); }

}  // namespace

void* Arena::Allocate(size_t bytes) {
    bytes = RoundUp(bytes);
    if (bytes > kChunk / 4) {
        // A long text gets a chunk of its own and leaves the current one open.
        _chunks.emplace_back(new char[bytes]);
        _bytes += bytes;
        return _chunks.back().get();
    }
    if (bytes > _left) {
        _chunks.emplace_back(new char[kChunk]);
        _bytes += kChunk;
        _next = _chunks.back().get();
        _left = kChunk;
    }
    void* at = _next;
    _next += bytes;
    _left -= bytes;
    return at;
}

void Arena::Adopt(Arena&& other) {
    // The other arena's open chunk stays open here only if this one has none.
    for (auto& chunk : other._chunks) _chunks.push_back(std::move(chunk));
    _bytes += other._bytes;
    if (_left < other._left) {
        _next = other._next;
        _left = other._left;
    }
    other._chunks.clear();
    other._next = nullptr;
    other._left = 0;
    other._bytes = 0;
}

void Arena::Clear() {
    _chunks.clear();
    _next = nullptr;
    _left = 0;
    _bytes = 0;
}

KvCell Pack(QStringView text, Arena* arena) {
    const qsizetype n = text.size();
    if (n == 0) return 0;
    const char16_t* u = text.utf16();
    const char16_t high = HighBits(u, n);
    if (high >= 256) {
        Packed* p = Make(n, true, false, arena);
        memcpy(const_cast<char16_t*>(p->Units()), u, static_cast<size_t>(n) * 2);
        return Handle(p);
    }
    Packed* p = Make(n, false, high < 128, arena);
    Narrow(u, n, const_cast<char*>(p->Bytes()));
    return Handle(p);
}

KvCell PackLatin1(const char* bytes, qsizetype n, Arena* arena) {
    if (n <= 0) return 0;
    unsigned char high = 0;
    for (qsizetype i = 0; i < n; ++i) high |= static_cast<unsigned char>(bytes[i]);
    Packed* p = Make(n, false, high < 128, arena);
    memcpy(const_cast<char*>(p->Bytes()), bytes, static_cast<size_t>(n));
    return Handle(p);
}

KvCell Share(const QString& text) {
    if (text.isEmpty()) return 0;
    return static_cast<KvCell>(reinterpret_cast<quintptr>(new QString(text))) | 1;
}

void Release(KvCell c) {
    if (c == 0) return;
    if (IsShared(c)) {
        delete AsShared(c);
        return;
    }
    const Packed* p = AsPacked(c);
    if (p->owned) std::free(const_cast<Packed*>(p));
}

QString ToString(KvCell c) {
    if (c == 0) return QString();
    if (IsShared(c)) return *AsShared(c);
    const Packed& p = *AsPacked(c);
    return p.wide ? Units(p).toString() : QString(Latin1(p));
}

int Compare(KvCell a, KvCell b) {
    if (a == b) return 0;
    // A handle other than 0 never holds the empty text.
    if (a == 0 || b == 0) return a == 0 ? -1 : 1;
    if (!IsShared(a) && !IsShared(b) && !AsPacked(a)->wide && !AsPacked(b)->wide) {
        // Latin-1 bytes compare as their code units do.
        const Packed& x = *AsPacked(a);
        const Packed& y = *AsPacked(b);
        const int c = memcmp(x.Bytes(), y.Bytes(), std::min(x.size, y.size));
        if (c != 0) return c;
        return x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
    }
    return QString::compare(ToString(a), ToString(b));
}

bool Equals(KvCell c, const QString& text) {
    if (c == 0) return text.isEmpty();
    if (IsShared(c)) return *AsShared(c) == text;
    const Packed& p = *AsPacked(c);
    if (p.size != static_cast<quint32>(text.size())) return false;
    return p.wide ? Units(p) == QStringView(text) : Latin1(p) == QStringView(text);
}

size_t OwnedBytes(KvCell c) {
    if (c == 0) return 0;
    if (IsShared(c)) {
        const QString& s = *AsShared(c);
        // The characters may be shared with others; counted here once per cell.
        return sizeof(QString) + 16 + static_cast<size_t>(s.capacity()) * 2;
    }
    const Packed& p = *AsPacked(c);
    return p.owned ? RoundUp(sizeof(Packed) + p.size * (p.wide ? 2u : 1u)) + 16 : 0;
}

}  // namespace KvText

KvTextNeedle::KvTextNeedle(const QString& text) : _text(text) {
    const char16_t high = KvText::HighBits(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    _isLatin1 = high < 256;
    _isAscii = high < 128;
    if (_isLatin1) _latin1 = text.toLatin1();
}

bool KvTextNeedle::In(KvCell c) const {
    if (c == 0) return _text.isEmpty();
    if (KvText::IsShared(c)) return KvText::AsShared(c)->contains(_text);
    const KvText::Packed& p = *KvText::AsPacked(c);
    if (p.wide) return QStringView(p.Units(), static_cast<qsizetype>(p.size)).indexOf(QStringView(_text)) >= 0;
    // A character above 255 cannot be part of a Latin-1 text.
    if (!_isLatin1) return false;
    return memmem(p.Bytes(), p.size, _latin1.constData(), static_cast<size_t>(_latin1.size())) != nullptr;
}

bool KvTextNeedle::InAsciiFolded(const KvText::Packed& p) const {
    // Folding keeps ASCII in ASCII and only lowers its capitals, so a folded
    // needle with anything else in it cannot be there.
    if (_text.isEmpty()) return true;
    if (!_isAscii) return false;
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; };
    const char* hay = p.Bytes();
    const char* pin = _latin1.constData();
    const qsizetype m = _latin1.size();
    const qsizetype n = static_cast<qsizetype>(p.size);
    const char first = pin[0];
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (lower(hay[i]) != first) continue;
        qsizetype j = 1;
        while (j < m && lower(hay[i + j]) == pin[j]) ++j;
        if (j == m) return true;
    }
    return false;
}
