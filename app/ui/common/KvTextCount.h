// GetStrCounts: how often a text occurs in another, for the find bar's
// "hit n of total". Occurrences may overlap ("aa" occurs three times in
// "aaaa"), and letters are compared exactly (case-sensitive, UTF-16 code
// unit by code unit). An empty search text occurs nowhere.
#pragma once

#include <QString>

namespace KvTextCount {

qsizetype GetStrCounts(const QString& substring, const QString& text);

}  // namespace KvTextCount
