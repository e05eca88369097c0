// Platform helpers. OpenUrl starts the launcher directly with an argument
// list (QProcess never involves a shell), so quotes, blanks, "$", ";" or "`"
// in a record's link reach the launcher as they are.

#include "shell/KvCrossPlatform.h"

#include <QProcess>
#include <QStringList>

#include "shell/KvLog.h"
#include "shell/MacDeviceIdentifier.h"

namespace KvCrossPlatform {

QString GetDeviceId() { return MacDeviceIdentifier::ReadOrCreateDeviceId(); }

int GetPlatformCode() { return kPlatformCode; }

void OpenUrl(const QString& text) {
    // The text itself stays out of the log: it may be a private link.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{text}))
        KvLog::Log(QStringLiteral("OpenUrl: cannot start xdg-open"));
}

}  // namespace KvCrossPlatform
