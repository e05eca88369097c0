// The recent notebooks list: a list of paths kept most recent first.

#include "shell/KvRecentPaths.h"

#include "shell/KvAppConfig.h"
#include "shell/KvGlobal.h"

const QString KvRecentPaths::kSection = QStringLiteral("Recent");

void KvRecentPaths::Load() {
    QStringList loaded;
    TKvAppConfig::LoadRecentList(loaded, kSection);
    _paths.clear();
    // The settings skip empty values already; a path is never an empty entry
    // here either, whatever the file holds.
    for (const QString& path : loaded)
        if (!path.isEmpty()) _paths.append(path);
}

void KvRecentPaths::Save() const { TKvAppConfig::SaveRecentList(_paths.mid(0, kSavedCount), kSection); }

bool KvRecentPaths::Add(const QString& path) {
    if (path.isEmpty()) return false;
    // QStringList::indexOf compares exactly, letter case included.
    const qsizetype found = _paths.indexOf(path);
    if (found >= 0) _paths.removeAt(found);
    _paths.prepend(path);
    return true;
}

bool KvRecentPaths::Remove(int index) {
    if (index < 0 || index >= Count()) return false;
    _paths.removeAt(index);
    return true;
}

QString KvRecentPaths::GetLastDbPath() const { return _paths.isEmpty() ? QString() : _paths.first(); }

QString KvRecentPaths::Detail(int index) const { return index >= 0 && index < Count() ? _paths.at(index) : QString(); }

QString KvRecentPaths::Text(int index) const {
    return index >= 0 && index < Count() ? KvGlobal::ExtractFileTitle(_paths.at(index)) : QString();
}
