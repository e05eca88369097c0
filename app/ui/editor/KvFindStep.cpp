#include "ui/editor/KvFindStep.h"

#include "ui/common/KvTextCount.h"

KvFindOutcome KvFindStep::Step(const QString& text, const QString& find, bool forward) {
    KvFindOutcome out;
    if (find.isEmpty()) {
        out.hideCounters = true;
        return out;
    }
    const int total = static_cast<int>(KvTextCount::GetStrCounts(find, text));
    const int len = static_cast<int>(find.size());
    int index = _FindIndex;
    if (total == 0) {
        index = 0;
    } else {
        int p = -1;
        if (total == 1) {
            index = 1;
            p = static_cast<int>(text.indexOf(find));
        } else if (forward) {
            if (index == total) {
                index = 1;
                p = static_cast<int>(text.indexOf(find));
            } else {
                ++index;
                // QString::indexOf counts a negative start from the end; a
                // position of -1 (nothing found last time) starts at 0.
                const qsizetype from = qMax<qsizetype>(0, qsizetype(_MemoDocFindPos) + len);
                p = from > text.size() ? -1 : static_cast<int>(text.indexOf(find, from));
            }
        } else {
            if (index <= 1) {
                index = total;
                p = static_cast<int>(text.lastIndexOf(find));
            } else {
                --index;
                // The last hit that starts before the current one. (Matching
                // up to the current hit's start plus one would find a
                // one-letter hit itself again and never move back.)
                const qsizetype from = qsizetype(_MemoDocFindPos) - qMax(1, len - 1);
                p = from < 0 ? -1 : static_cast<int>(text.lastIndexOf(find, from));
            }
        }
        _MemoDocFindPos = p;
        out.showCounters = true;
        out.select = p >= 0;
        out.position = p;
        out.length = len;
    }
    _FindIndex = index;
    _FindTotal = total;
    return out;
}
