// KvCliClip: loading the clipboard plugin; see the header.
#include "KvCliClip.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "KvCliClipPlugin.h"

namespace {

KvClipMakeApplicationFn g_make = nullptr;
KvClipHoldFn g_hold = nullptr;
QString g_error;

bool Load() {
    void* handle = dlopen(KvCliClip::kPluginName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // A sanitizer runtime that intercepts dlopen becomes the caller whose
        // RUNPATH counts, and has none: look where the RUNPATH points.
        const QString dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
        for (const char* folder : {"/", "/../" KV_PRIVATE_LIBDIR "/"}) {
            const QByteArray path = (dir + QLatin1String(folder) + QLatin1String(KvCliClip::kPluginName)).toUtf8();
            if ((handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL))) break;
        }
    }
    if (!handle) {
        const char* why = dlerror();
        g_error = QStringLiteral("the clipboard plugin %1 could not be loaded (%2)")
                      .arg(QLatin1String(KvCliClip::kPluginName), QString::fromLocal8Bit(why ? why : "unknown reason"));
        return false;
    }
    // Kept loaded: the application and the clipboard live in it.
    g_make = reinterpret_cast<KvClipMakeApplicationFn>(dlsym(handle, "KvClipMakeApplication"));
    g_hold = reinterpret_cast<KvClipHoldFn>(dlsym(handle, "KvClipHold"));
    if (!g_make || !g_hold) {
        g_error = QStringLiteral("the clipboard plugin %1 is incomplete").arg(QLatin1String(KvCliClip::kPluginName));
        g_make = nullptr;
        g_hold = nullptr;
        return false;
    }
    return true;
}

void Copied(void* context) { (*static_cast<const std::function<void()>*>(context))(); }

}  // namespace

namespace KvCliClip {

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    if (!Load()) return nullptr;
    return std::unique_ptr<QCoreApplication>(g_make(&argc, argv));
}

QString LoadError() { return g_error; }

bool Hold(const QString& value, int seconds, const std::function<void()>& copied) {
    return g_hold(&value, seconds, Copied, const_cast<std::function<void()>*>(&copied)) != 0;
}

}  // namespace KvCliClip
