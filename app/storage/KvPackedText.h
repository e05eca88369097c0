// KvPackedText: how the in-memory tables keep their texts small.
//
// A stored text is one 64-bit cell. 0 is the empty text. Any other value is
// a handle of one of two kinds:
// - a packed text: a short header and the characters, one byte each when
//   every character is below 256 (Latin-1), else UTF-16 code units. Packed
//   texts are either carved out of an arena (a whole list loaded at once:
//   no allocation per text, freed with the arena) or allocated on their own
//   (a value written later: freed when it is overwritten or its row goes);
// - a shared text: a heap QString, for long texts such as documents, so that
//   a value handed in or out is shared, never copied.
// Packing is lossless: any QString, lone surrogates included, comes back
// exactly as it went in.
//
// A packed text in an arena may be referenced by many cells (rows with the
// same tag list share one); a text allocated on its own belongs to exactly
// one cell.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <utility>
#include <vector>

using KvCell = quint64;

namespace KvText {

struct Packed {
    quint32 size;     // characters
    quint8 wide;      // UTF-16 code units follow; else one Latin-1 byte each
    quint8 ascii;     // every character is below 128
    quint8 owned;     // allocated on its own, else part of an arena
    quint8 foldSame;  // case folding was seen to leave the text unchanged
    const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
    const char16_t* Units() const { return reinterpret_cast<const char16_t*>(this + 1); }
};
static_assert(sizeof(Packed) == 8);

// Append-only storage for packed texts, in chunks; nothing in it is freed
// before the whole arena is.
class Arena {
public:
    Arena() = default;
    Arena(Arena&& other) noexcept { Swap(other); }
    Arena& operator=(Arena&& other) noexcept {
        if (this != &other) {
            Clear();
            Swap(other);
        }
        return *this;
    }
    void* Allocate(size_t bytes);
    // Takes over the other arena's chunks.
    void Adopt(Arena&& other);
    void Clear();
    size_t Bytes() const { return _bytes; }

private:
    void Swap(Arena& other) noexcept {
        _chunks.swap(other._chunks);
        std::swap(_next, other._next);
        std::swap(_left, other._left);
        std::swap(_bytes, other._bytes);
    }

    std::vector<std::unique_ptr<char[]>> _chunks;
    char* _next = nullptr;
    size_t _left = 0;
    size_t _bytes = 0;
};

inline bool IsShared(KvCell c) { return (c & 1) != 0; }
inline const Packed* AsPacked(KvCell c) { return reinterpret_cast<const Packed*>(static_cast<quintptr>(c)); }
inline const QString* AsShared(KvCell c) {
    return reinterpret_cast<const QString*>(static_cast<quintptr>(c & ~KvCell(1)));
}

// A packed copy of the text, in the arena or (arena null) on its own.
KvCell Pack(QStringView text, Arena* arena);
// The same from Latin-1 bytes (ASCII, for example, as SQLite hands it out).
KvCell PackLatin1(const char* bytes, qsizetype n, Arena* arena);
// A shared handle of the text (no copy of the characters).
KvCell Share(const QString& text);
// Frees what the cell owns: a packed text of its own or a shared text.
void Release(KvCell c);

QString ToString(KvCell c);
int Compare(KvCell a, KvCell b);  // as QString::compare, by code units
bool Equals(KvCell c, const QString& text);
// Heap bytes the cell owns by itself (arena texts count with the arena).
size_t OwnedBytes(KvCell c);

}  // namespace KvText

// A text to look for, prepared once for a search over many rows.
class KvTextNeedle {
public:
    explicit KvTextNeedle(const QString& text);
    const QString& Text() const { return _text; }

    // Whether the cell's text contains the needle, letter case as it is.
    bool In(KvCell c) const;
    // Whether the case-folded form of an ASCII text contains the needle
    // (the needle itself already folded).
    bool InAsciiFolded(const KvText::Packed& p) const;

private:
    QString _text;
    QByteArray _latin1;  // when every character is below 256
    bool _isLatin1 = false;
    bool _isAscii = false;
};
