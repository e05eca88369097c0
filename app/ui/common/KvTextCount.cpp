// Counting overlapping occurrences: each search starts one code unit after
// the previous hit. The matcher's skip table is built once for all searches.
#include "ui/common/KvTextCount.h"

#include <QStringMatcher>

qsizetype KvTextCount::GetStrCounts(const QString& substring, const QString& text) {
    if (substring.isEmpty() || substring.size() > text.size()) return 0;
    const QStringMatcher matcher(substring, Qt::CaseSensitive);
    qsizetype count = 0;
    for (qsizetype at = matcher.indexIn(text, 0); at >= 0; at = matcher.indexIn(text, at + 1)) ++count;
    return count;
}
