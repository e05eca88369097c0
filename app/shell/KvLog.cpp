// The log sink. State: one file descriptor (-1 for the empty sink), whether
// it is owned (stderr is not closed), and whether Init has run; all of it
// guarded by one mutex, which is also held for the single write of each line
// so that concurrent lines stay whole and in one piece.

#include "shell/KvLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_logMutex;
int g_fd = -1;
bool g_ownsFd = false;
bool g_initDone = false;

void CloseSinkLocked() {
    if (g_ownsFd && g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_ownsFd = false;
}

void InitLocked() {
    CloseSinkLocked();
    g_initDone = true;
    const char* target = std::getenv("KIVERO_LOG");
    if (target == nullptr || *target == '\0') return;
    if (qstrcmp(target, "stderr") == 0) {
        g_fd = STDERR_FILENO;
        return;
    }
    const int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        g_fd = fd;
        g_ownsFd = true;
    }
}

}  // namespace

void KvLog::Init() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    InitLocked();
}

void KvLog::Log(const QString& line) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_initDone) InitLocked();
    if (g_fd < 0) return;

    QByteArray bytes = line.toUtf8();
    bytes.replace('\n', ' ').replace('\r', ' ');
    bytes.append('\n');
    // O_APPEND makes a single write land whole at the end of the file; the
    // loop only matters for pipes and terminals that accept part of a line.
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(g_fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= n;
    }
}
