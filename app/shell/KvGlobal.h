// KvGlobal: the per-user data folder and small text helpers shared by the
// whole program.
//
// AppDataDir is the folder "kivero" inside the user's Documents folder; it is
// created (one level, mode 0777 before the umask) whenever a call finds it
// missing, and a failure to create it is left for the later file operation to
// meet. The text helpers are pure functions of their arguments (and of the
// local time zone, for FormatUnixTime) and may run on any thread.
#pragma once

#include <QString>
#include <QtGlobal>

namespace KvGlobal {

QString AppDataDir();
QString AppDataFile(const QString& name);
QString DefaultNotebookPath();

// The last path part without its extension: "/a/notes.kvdbx" gives "notes",
// "a.b.c" gives "a.b", a name without a full stop stays whole.
QString ExtractFileTitle(const QString& path);

// Seconds since 1970 as local "yyyy-mm-dd hh:nn:ss" (hour 00-23). The
// zone's offsets are remembered per thread between its transitions, so a
// long list asks the system about the zone a few times, not once a row; a
// change of TZ is seen at once, a new zone file of the system (TZ unset) by
// the next process.
QString FormatUnixTime(quint32 seconds);

// Trims characters up to code 32 at both ends and puts "http://" in front
// unless the text starts with "http://" or "https:/" (case-sensitive).
QString NormalizeUrl(const QString& text);

// A new time-based GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
QString NewGuidString();

}  // namespace KvGlobal
