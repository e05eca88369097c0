// KvTags: the tag list text of a record, a comma-separated list in which an
// item holding a comma, a double quote or a character at or below the space
// is written in double quotes (inner quotes doubled).
//
// Reading is lenient in the same way as writing is strict: unquoted spaces
// and control characters separate items too, blanks before an item are
// skipped, and a comma at the very end adds an empty last item. Join(Split(t))
// gives t back for every text Join wrote.
#pragma once

#include <QString>
#include <QStringList>

namespace KvTags {

QStringList Split(const QString& text);
QString Join(const QStringList& items);

}  // namespace KvTags
