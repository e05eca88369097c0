// KvFindStep: the find bar's stepping through the record editor's text,
// kept apart from the widgets so that every step can be checked on plain
// strings.
//
// It holds the find state the window keeps between finds: the 1-based index
// of the current hit (0 for none), the number of hits, and the 0-based
// position of the current hit (-1 when the last step found nothing). The
// position outlives the text it was found in: it stays from one record to
// the next, and a step on a new text starts from it.
//
// Hits are counted with overlaps (KvTextCount::GetStrCounts), but a forward
// step searches from the current hit's end, so a hit that overlaps the
// current one is counted and yet skipped.
#pragma once

#include <QString>

// What one step asks of the find bar and the editor.
struct KvFindOutcome {
    bool hideCounters = false;  // the find text is empty: hide the counters, nothing else
    bool showCounters = false;  // there is at least one hit: show the counters
    bool select = false;        // select `length` characters at `position`
    int position = -1;
    int length = 0;
};

class KvFindStep {
public:
    // One step: forward (Next, Enter) or backward (Previous).
    KvFindOutcome Step(const QString& text, const QString& find, bool forward);
    // Entering edit mode forgets the index and the count, not the position.
    void ResetCounts() {
        _FindIndex = 0;
        _FindTotal = 0;
    }

    int FindIndex() const { return _FindIndex; }
    int FindTotal() const { return _FindTotal; }
    int FindPos() const { return _MemoDocFindPos; }

private:
    int _FindIndex = 0;
    int _FindTotal = 0;
    int _MemoDocFindPos = 0;
};
