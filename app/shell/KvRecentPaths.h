// KvRecentPaths: the recently opened notebook files shown in the window's
// drawer, without the list control that shows them.
//
// Entries run from the most recent (index 0) down. An entry's detail is the
// full path and is its identity: paths are compared character by character,
// so two paths that differ only in letter case are two entries. Its text is
// the file name without folder and extension. The list has no length limit
// while the program runs; only the first kSavedCount entries are written to
// the settings (section "Recent", keys "db0" to "db5"), so the next run
// starts with at most that many.
//
// Changes stay in memory until Save: the window saves after every attempt to
// open a notebook file and when it closes.
#pragma once

#include <QString>
#include <QStringList>

class KvRecentPaths {
public:
    // How many entries outlive the run.
    static constexpr int kSavedCount = 6;
    // The settings section the list lives in.
    static const QString kSection;

    // Replaces the entries with the non-empty paths saved in the settings,
    // "db0" on top.
    void Load();
    // Writes the first kSavedCount paths to the settings; the section is
    // rewritten, so an entry removed since the last Save goes too.
    void Save() const;

    // Puts the path on top, dropping the first entry equal to it. An empty
    // path is refused (returns false): it names no file and would hide the
    // notebook opened last from GetLastDbPath.
    bool Add(const QString& path);
    // Removes the entry at index; false (and nothing changes) for an index
    // outside the list.
    bool Remove(int index);

    // The top entry's path; empty when the list is empty.
    QString GetLastDbPath() const;

    int Count() const { return static_cast<int>(_paths.size()); }
    // The entry's full path, or empty for an index outside the list.
    QString Detail(int index) const;
    // The entry's file name without folder and extension, or empty for an
    // index outside the list.
    QString Text(int index) const;
    const QStringList& Paths() const { return _paths; }

private:
    QStringList _paths;
};
