// The run-time binding to libkvencrypt.
//
// Module state: the loader handle, the loaded flag and the twelve export
// pointers. Load and Finalize write it on the main thread while no other
// thread uses the class; the flag is atomic and published last, so a thread
// that sees it set also sees the pointers.
//
// Short results come back in a buffer owned here and sized from the inputs
// (never below 513 bytes, but for title codes, whose size is known from the
// input alone), whose size the library respects: a result that
// would not fit comes back empty rather than cut. The largest short result is
// a title code, two hex digits per input byte; a decoded title or a text the
// library hands back unchanged is never longer than its input, so twice the
// input plus the terminator always fits. Long results are copied out and the
// library's buffer is handed back to ReleaseStringBuffer at once.
//
// Secrets (passwords, keys, masks, documents) pass through here; none of them
// is ever written to the log.

#include "shell/KvEncryptApi.h"

#include <dlfcn.h>
#include <string.h>

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "kvencrypt_api.h"
#include "shell/KvCrossPlatform.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"

namespace {

constexpr const char* kDefaultLibraryName = "libkvencrypt.so";
// 512 bytes of text and the terminator: enough for every fixed-size result
// (hashes, masks, keys) and for derived titles.
constexpr size_t kMinResultSize = 513;

struct Exports {
    KvGetMd5Fn getMd5 = nullptr;
    KvCreatePasswordMaskFn createPasswordMask = nullptr;
    KvCheckPasswordWithMaskFn checkPasswordWithMask = nullptr;
    KvCreateClientRecordKeyMaskFn createClientRecordKeyMask = nullptr;
    KvGetClientRecordKeyFromMaskFn getClientRecordKeyFromMask = nullptr;
    KvGetTitleFromDocFn getTitleFromDoc = nullptr;
    KvGetTitleExFn getTitleEx = nullptr;
    KvGetUrlExFn getUrlEx = nullptr;
    KvEncodeRecordTitleFn encodeRecordTitle = nullptr;
    KvEncodeRecordContentFn encodeRecordContent = nullptr;
    KvGetHTMLFromMarkdownStringFn getHTMLFromMarkdownString = nullptr;
    KvReleaseStringBufferFn releaseStringBuffer = nullptr;
};

void* g_handle = nullptr;
Exports g_fn;
std::atomic<bool> g_loaded{false};

const Exports& Require() {
    if (!g_loaded.load(std::memory_order_acquire)) throw KvEncryptNotInitialized();
    return g_fn;
}

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& target) {
    target = reinterpret_cast<Fn>(dlsym(handle, name));
    return target != nullptr;
}

// A result buffer for inputs of the given UTF-8 byte lengths.
class ResultBuffer {
public:
    explicit ResultBuffer(qsizetype inputBytes)
        : _data(std::max(kMinResultSize, 2 * static_cast<size_t>(inputBytes) + 1), '\0') {}
    // The buffer may have held a decoded title or a record key.
    ~ResultBuffer() { explicit_bzero(_data.data(), _data.size()); }

    char* data() { return _data.data(); }
    size_t size() const { return _data.size(); }
    QString text() const {
        const auto end = std::find(_data.begin(), _data.end(), '\0');
        return QString::fromUtf8(_data.data(), end - _data.begin());
    }

private:
    std::vector<char> _data;
};

// The result of a title code: twice the input and the terminator always
// fit (see above). Short texts, the common case, stay on the stack. The
// library writes the result once, so wiping up to its terminator clears
// every byte a decoded title may have left.
class TitleResult {
public:
    explicit TitleResult(qsizetype inputBytes) : _size(2 * static_cast<size_t>(inputBytes) + 1) {
        if (_size > sizeof _inline) _heap.reset(new char[_size]);
        _data = _heap ? _heap.get() : _inline;
        _data[0] = '\0';
    }
    ~TitleResult() { explicit_bzero(_data, std::min(_size, Length() + 1)); }
    TitleResult(const TitleResult&) = delete;
    TitleResult& operator=(const TitleResult&) = delete;

    char* data() { return _data; }
    size_t size() const { return _size; }
    QString text() const { return QString::fromUtf8(_data, static_cast<qsizetype>(Length())); }

private:
    size_t Length() const { return strnlen(_data, _size); }

    char _inline[512];
    std::unique_ptr<char[]> _heap;
    char* _data;
    size_t _size;
};

QString TakeLongResult(char* buffer) {
    // A null pointer is the empty result, and is still handed back.
    QString text = buffer ? QString::fromUtf8(buffer) : QString();
    g_fn.releaseStringBuffer(buffer);
    return text;
}

}  // namespace

bool KvEncrypt::Load(const QString& path) {
    if (g_loaded.load(std::memory_order_acquire)) return true;

    QByteArray file = path.isEmpty() ? QByteArray(kDefaultLibraryName) : path.toUtf8();
    void* handle = dlopen(file.constData(), RTLD_LAZY);
    if (handle == nullptr && path.isEmpty()) {
        // The search normally finds the library through the program's
        // RUNPATH: $ORIGIN in the build tree, $ORIGIN/../KV_PRIVATE_LIBDIR
        // once installed. A sanitizer runtime that intercepts dlopen becomes the
        // caller whose RUNPATH counts, and has none; so look in those same
        // two places by hand.
        const QString dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
        for (const char* folder : {"/", "/../" KV_PRIVATE_LIBDIR "/"}) {
            const QByteArray candidate = (dir + QLatin1String(folder) + QLatin1String(kDefaultLibraryName)).toUtf8();
            handle = dlopen(candidate.constData(), RTLD_LAZY);
            if (handle != nullptr) {
                file = candidate;
                break;
            }
        }
    }
    if (handle == nullptr) {
        const char* why = dlerror();
        KvLog::Log(QStringLiteral("KvEncrypt: cannot load ") + QString::fromUtf8(file) + QStringLiteral(": ") +
                   QString::fromUtf8(why ? why : "unknown error"));
        g_handle = nullptr;
        return false;
    }

    Exports fn;
    const bool complete =
        Resolve(handle, "GetMd5", fn.getMd5) && Resolve(handle, "CreatePasswordMask", fn.createPasswordMask) &&
        Resolve(handle, "CheckPasswordWithMask", fn.checkPasswordWithMask) &&
        Resolve(handle, "CreateClientRecordKeyMask", fn.createClientRecordKeyMask) &&
        Resolve(handle, "GetClientRecordKeyFromMask", fn.getClientRecordKeyFromMask) &&
        Resolve(handle, "GetTitleFromDoc", fn.getTitleFromDoc) && Resolve(handle, "GetTitleEx", fn.getTitleEx) &&
        Resolve(handle, "GetUrlEx", fn.getUrlEx) && Resolve(handle, "EncodeRecordTitle", fn.encodeRecordTitle) &&
        Resolve(handle, "EncodeRecordContent", fn.encodeRecordContent) &&
        Resolve(handle, "GetHTMLFromMarkdownString", fn.getHTMLFromMarkdownString) &&
        Resolve(handle, "ReleaseStringBuffer", fn.releaseStringBuffer);
    if (!complete) {
        KvLog::Log(QStringLiteral("KvEncrypt: ") + QString::fromUtf8(file) +
                   QStringLiteral(" lacks an export, not loaded"));
        dlclose(handle);
        g_handle = nullptr;
        return false;
    }

    g_handle = handle;
    g_fn = fn;
    g_loaded.store(true, std::memory_order_release);
    return true;
}

void KvEncrypt::Finalize() {
    if (!g_loaded.load(std::memory_order_acquire)) return;
    g_loaded.store(false, std::memory_order_release);
    if (g_handle != nullptr) dlclose(g_handle);
    g_handle = nullptr;
    g_fn = Exports{};
}

bool KvEncrypt::IsLoaded() { return g_loaded.load(std::memory_order_acquire); }

QString KvEncrypt::GetMd5(const QString& text) {
    const Exports& fn = Require();
    const QByteArray in = text.toUtf8();
    ResultBuffer out(0);
    fn.getMd5(in.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::CreateBase64Uuid() {
    Require();
    return GetMd5(KvGlobal::NewGuidString());
}

QString KvEncrypt::GetTitleEx(const QString& title, const QString& key) {
    const Exports& fn = Require();
    const QByteArray in = title.toUtf8();
    const QByteArray k = key.toUtf8();
    ResultBuffer out(in.size());
    fn.getTitleEx(in.constData(), k.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::GetUrlEx(const QString& url, const QString& key) {
    const Exports& fn = Require();
    const QByteArray in = url.toUtf8();
    const QByteArray k = key.toUtf8();
    ResultBuffer out(in.size());
    fn.getUrlEx(in.constData(), k.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::GetTitleEx2(const QString& titleCode, const QString& key) {
    const Exports& fn = Require();
    const QByteArray in = titleCode.toUtf8();
    const QByteArray k = key.toUtf8();
    // The library copies its inputs before writing, so the decoded title can
    // be read from the same buffer the match code is written to.
    ResultBuffer out(in.size());
    fn.encodeRecordTitle(in.constData(), k.constData(), false, out.data(), out.size());
    fn.getTitleEx(out.data(), k.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::GetUrlEx2(const QString& urlCode, const QString& key) {
    const Exports& fn = Require();
    const QByteArray in = urlCode.toUtf8();
    const QByteArray k = key.toUtf8();
    ResultBuffer out(in.size());
    fn.encodeRecordTitle(in.constData(), k.constData(), false, out.data(), out.size());
    fn.getUrlEx(out.data(), k.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::CreatePasswordMask(const QString& password) {
    const Exports& fn = Require();
    const QByteArray in = password.toUtf8();
    ResultBuffer out(0);
    fn.createPasswordMask(in.constData(), out.data(), out.size());
    return out.text();
}

bool KvEncrypt::CheckPasswordWithMask(const QString& password, const QString& mask) {
    const Exports& fn = Require();
    const QByteArray in = password.toUtf8();
    const QByteArray m = mask.toUtf8();
    return fn.checkPasswordWithMask(in.constData(), m.constData());
}

QString KvEncrypt::EncodeRecordTitle(const QString& text, const QString& key, bool encode) {
    Require();
    // The empty text is its own code both ways.
    if (text.isEmpty()) return QString();
    const QByteArray in = text.toUtf8();
    QByteArray k = key.toUtf8();
    QString result = EncodeRecordTitle(in.constData(), in.size(), k, encode);
    if (!k.isEmpty()) explicit_bzero(k.data(), static_cast<size_t>(k.size()));
    return result;
}

QString KvEncrypt::EncodeRecordTitle(const char* text, qsizetype length, const QByteArray& key, bool encode) {
    const Exports& fn = Require();
    if (length == 0) return QString();
    TitleResult out(length);
    fn.encodeRecordTitle(text, key.constData(), encode, out.data(), out.size());
    return out.text();
}

QString KvEncrypt::GetTitleFromDoc(const QString& document) {
    const Exports& fn = Require();
    const QByteArray in = document.toUtf8();
    // A derived title is at most 127 bytes of the document; the fixed buffer
    // suffices however long the document is.
    ResultBuffer out(0);
    fn.getTitleFromDoc(in.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::EncodeRecordContent(const QString& text, const QString& key, bool encode, bool compressed) {
    const Exports& fn = Require();
    const QByteArray in = text.toUtf8();
    const QByteArray k = key.toUtf8();
    return TakeLongResult(fn.encodeRecordContent(in.constData(), k.constData(), encode, compressed));
}

bool KvEncrypt::RecordContentDecodes(const char* code, const QByteArray& key, bool compressed) {
    const Exports& fn = Require();
    char* plain = fn.encodeRecordContent(code, key.constData(), false, compressed);
    if (plain == nullptr) return false;
    const size_t n = strlen(plain);
    explicit_bzero(plain, n);
    fn.releaseStringBuffer(plain);
    return n > 0;
}

QByteArray KvEncrypt::EncodeRecordContentBytes(const char* text, const QByteArray& key, bool encode,
                                               bool compressed) {
    const Exports& fn = Require();
    char* result = fn.encodeRecordContent(text, key.constData(), encode, compressed);
    if (result == nullptr) return QByteArray();
    const size_t n = strlen(result);
    QByteArray bytes(result, static_cast<qsizetype>(n));
    explicit_bzero(result, n);
    fn.releaseStringBuffer(result);
    return bytes;
}

QString KvEncrypt::CreateClientRecordKeyMask() {
    const Exports& fn = Require();
    ResultBuffer out(0);
    fn.createClientRecordKeyMask(out.data(), out.size());
    return out.text();
}

QString KvEncrypt::GetClientRecordKeyFromMask(const QString& mask) {
    const Exports& fn = Require();
    const QByteArray in = mask.toUtf8();
    ResultBuffer out(in.size());
    fn.getClientRecordKeyFromMask(in.constData(), out.data(), out.size());
    return out.text();
}

QString KvEncrypt::GetHTMLFromMarkdownString(const QString& markdown) {
    const Exports& fn = Require();
    const QByteArray in = markdown.toUtf8();
    return TakeLongResult(fn.getHTMLFromMarkdownString(in.constData()));
}

QString KvEncrypt::GetMachineId() {
    Require();
    const QString md5 = GetMd5(KvCrossPlatform::GetDeviceId());
    if (md5.isEmpty()) {
        const QChar digit = QString::number(KvCrossPlatform::GetPlatformCode()).at(0);
        return QString(22, digit);
    }
    return md5;
}
