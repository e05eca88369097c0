// KvCliTerminal: standard streams, hidden password entry and the spinner; see
// the header.
//
// All reading goes through the one stdio stream of standard input, so the
// password lines and the document that follows them share one buffer and
// nothing read ahead for one is lost to the other.
#include "KvCliTerminal.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KvCliCommand.h"
#include "shell/KvProgress.h"
#include "storage/KvInputCheck.h"

namespace {

// The terminal settings to put back if a signal ends the program while echo
// is off. Written before the handlers are installed, read only by them.
struct termios g_savedTermios;
volatile std::sig_atomic_t g_echoOff = 0;

// Signals that end the program. A stop (Ctrl-Z) is left alone: the entry
// resumes with echo still off, which is what the user is typing into.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kRestoreCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];

extern "C" void RestoreEchoAndRaise(int sig) {
    if (g_echoOff) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Echo off for the lifetime of the object, on standard input. A signal that
// was ignored when the program started (nohup) stays ignored.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &g_savedTermios) != 0) return;
        struct termios quiet = g_savedTermios;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        struct sigaction restore {};
        restore.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < kRestoreCount; ++i) {
            sigaction(kRestoreSignals[i], nullptr, &_old[i]);
            if (_old[i].sa_handler != SIG_IGN) sigaction(kRestoreSignals[i], &restore, nullptr);
        }
        g_echoOff = 1;
        _active = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        if (!_active) Restore();
    }
    ~EchoOff() {
        if (!_active) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTermios);
        Restore();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    void Restore() {
        g_echoOff = 0;
        for (size_t i = 0; i < kRestoreCount; ++i) sigaction(kRestoreSignals[i], &_old[i], nullptr);
    }

    bool _active = false;
    struct sigaction _old[kRestoreCount] = {};
};

// Writes and flushes; false when the stream did not take every byte.
bool WriteAll(std::FILE* stream, const QByteArray& bytes) {
    const auto size = static_cast<size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

[[noreturn]] void OutputFailed(int error) {
    throw KvCliWriteError{QStringLiteral("cannot write the results to standard output: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(error)))};
}

}  // namespace

void KvCliDecodeInput(const QByteArray& bytes, const QString& what, QString& text) {
    const QString reason = KvInputCheck::DecodeUtf8(bytes, what, text);
    if (!reason.isEmpty()) KvCliFail(KVR_INVALID_INPUT, reason);
}

KvCliTerminal::KvCliTerminal() : _inputTty(isatty(STDIN_FILENO) == 1), _errorTty(isatty(STDERR_FILENO) == 1) {}

void KvCliTerminal::Out(const QString& text) {
    errno = 0;
    if (!WriteAll(stdout, text.toUtf8())) OutputFailed(errno ? errno : EIO);
}

void KvCliTerminal::FinishOutput() {
    // Closing is what reports a write that the system took on trust and
    // could not complete; after it nothing more goes to standard output.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int error = errno;
    if (std::fclose(stdout) != 0 || !flushed) OutputFailed(error ? error : errno ? errno : EIO);
}

// A message that cannot be written has nowhere else to go.
void KvCliTerminal::Err(const QString& text) { WriteAll(stderr, text.toUtf8()); }

bool KvCliTerminal::ReadHiddenLine(QByteArray& line, const QString& prompt) {
    // Echo goes off before the prompt appears, so nothing typed in answer
    // to it can ever be echoed.
    std::unique_ptr<EchoOff> quiet;
    if (_inputTty) {
        quiet = std::make_unique<EchoOff>();
        Err(prompt);
    }
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t n = getline(&buffer, &capacity, stdin);
    bool ok = n >= 0;
    if (ok) {
        ssize_t len = n;
        if (len > 0 && buffer[len - 1] == '\n') --len;
        if (len > 0 && buffer[len - 1] == '\r') --len;
        line = QByteArray(buffer, len);
    }
    if (buffer) {
        explicit_bzero(buffer, capacity);
        std::free(buffer);
    }
    return ok;
}

QString KvCliTerminal::ReadPassword(const QString& prompt, const QString& what) {
    QByteArray line;
    if (!ReadHiddenLine(line, prompt))
        KvCliFail(KVR_INVALID_INPUT, QStringLiteral("standard input ended before %1").arg(what));
    QString text;
    const QString reason = KvInputCheck::DecodeUtf8(line, what, text);
    line.fill('\0');
    if (!reason.isEmpty()) KvCliFail(KVR_INVALID_INPUT, reason);
    return text;
}

QString KvCliTerminal::ReadNewPassword(const QString& prompt, const QString& what) {
    const QString first = ReadPassword(prompt, what);
    if (!_inputTty) return first;
    const QString again = ReadPassword(QStringLiteral("Repeat it: "), what);
    if (again != first) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("the two entries of %1 differ").arg(what));
    return first;
}

QString KvCliTerminal::ReadLine(const QString& prompt, const QString& what) {
    if (_inputTty) Err(prompt);
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t n = getline(&buffer, &capacity, stdin);
    QByteArray line;
    if (n >= 0) {
        ssize_t len = n;
        if (len > 0 && buffer[len - 1] == '\n') --len;
        if (len > 0 && buffer[len - 1] == '\r') --len;
        line = QByteArray(buffer, len);
    }
    std::free(buffer);
    if (n < 0) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("standard input ended before %1").arg(what));
    QString text;
    const QString reason = KvInputCheck::DecodeUtf8(line, what, text);
    if (!reason.isEmpty()) KvCliFail(KVR_INVALID_INPUT, reason);
    return text;
}

QString KvCliPrintable(const QString& text, qsizetype maxChars) {
    QString out;
    out.reserve(std::min(text.size(), maxChars));
    for (qsizetype i = 0; i < text.size() && out.size() < maxChars; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029;
        out += control ? QChar(u' ') : c;
    }
    if (out.size() < text.size()) out += QStringLiteral(" [... %1 more characters]").arg(text.size() - out.size());
    return out;
}

bool KvCliTerminal::AskYesNo(const QString& question) {
    Err(question);
    char* buffer = nullptr;
    size_t capacity = 0;
    const ssize_t n = getline(&buffer, &capacity, stdin);
    const bool yes = n > 0 && (buffer[0] == 'y' || buffer[0] == 'Y');
    std::free(buffer);
    return yes;
}

QString KvCliTerminal::ReadDocument(const QString& prompt) {
    if (_inputTty) Err(prompt);
    QByteArray bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, static_cast<qsizetype>(n));
    if (std::ferror(stdin)) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("standard input could not be read"));
    QString text;
    KvCliDecodeInput(bytes, QStringLiteral("the document on standard input"), text);
    return text;
}

KvCliProgress::KvCliProgress(KvCliTerminal& terminal, const QString& label)
    : _terminal(terminal), _label(label.toUtf8()) {
    if (!_terminal.ErrorIsTerminal()) return;
    KvProgress::SetCounts(0, 0);
    _running = true;
    _worker = std::thread([this] {
        static const char frames[] = "|/-\\";
        int i = 0;
        while (_running) {
            QByteArray line = "\r" + _label + " " + frames[i++ % 4];
            // Records done of total, as the bulk work reports them.
            const KvProgress::Counts counts = KvProgress::Current();
            if (counts.total > 0)
                line += " " + QByteArray::number(std::min<long long>(100, counts.done * 100 / counts.total)) + "%  ";
            else if (counts.done > 0)
                line += " " + QByteArray::number(counts.done) + "  ";
            WriteAll(stderr, line);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
    });
}

// Left without Finish (the call failed): end the spinner's line so the
// failure message starts on a line of its own.
KvCliProgress::~KvCliProgress() {
    if (!_worker.joinable()) return;
    Stop();
    WriteAll(stderr, "\n");
}

void KvCliProgress::Stop() {
    _running = false;
    _worker.join();
    // Blanks over the frame and the count, then the label again.
    WriteAll(stderr, "\r" + _label + QByteArray(24, ' ') + "\r" + _label);
}

void KvCliProgress::Finish(const QString& result) {
    if (!_worker.joinable()) return;
    Stop();
    WriteAll(stderr, " " + result.toUtf8() + "\n");
}
