/*
 * Decides from the last extension of the file name, lower-cased, whether a dropped file is
 * accepted: a listed text extension passes, a name without a dot passes only as an existing
 * regular file under the size limit, and anything else is refused.
 */
#include "ui/editor/KvDropRule.h"

#include <QFileInfo>

namespace {

const char* const kTextExtensions[] = {".txt", ".log",  ".md",  ".pas", ".js",  ".css", ".java", ".c",
                                       ".ini", ".php",  ".cpp", ".h",   ".cxx", ".cfg", ".hpp",  ".json",
                                       ".bat", ".sh",   ".pl",  ".ppk", ".pem", ".pub"};

}  // namespace

QString KvDropRule::ExtensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // For example, "Notes.TXT" gives ".txt", and "my.dir/README" gives "".
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool KvDropRule::IsAcceptedDropFile(const QString& path) {
    const QString ext = ExtensionOf(path);
    if (ext.isEmpty()) {
        const QFileInfo info(path);
        return info.isFile() && info.size() < kMaxPlainFileBytes;
    }
    for (const char* known : kTextExtensions)
        if (ext == QLatin1String(known)) return true;
    return false;
}
