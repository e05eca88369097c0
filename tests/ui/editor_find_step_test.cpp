// The find bar's stepping on plain strings: counts with overlaps, forward
// and backward steps, wrapping, and what an empty find text leaves alone.

#include <gtest/gtest.h>

#include <vector>

#include "ui/editor/KvFindStep.h"

namespace {

struct Step {
    bool forward;
    int index, total, position;  // after the step; position -1: nothing selected
};

void Steps(KvFindStep& find, const QString& text, const QString& what, const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
        const KvFindOutcome out = find.Step(text, what, s.forward);
        SCOPED_TRACE(testing::Message() << "step " << ++n << (s.forward ? " forward" : " backward"));
        EXPECT_EQ(find.FindIndex(), s.index);
        EXPECT_EQ(find.FindTotal(), s.total);
        EXPECT_EQ(out.select, s.position >= 0);
        if (s.position >= 0) {
            EXPECT_EQ(out.position, s.position);
            EXPECT_EQ(out.length, what.size());
        }
    }
}

TEST(KvFindStep, BananaForwardWrapsToTheFirstHit) {
    KvFindStep find;
    Steps(find, QStringLiteral("banana"), QStringLiteral("a"),
        {{true, 1, 3, 1}, {true, 2, 3, 3}, {true, 3, 3, 5}, {true, 1, 3, 1}});
}

TEST(KvFindStep, BackwardFromTheFirstHitWrapsToTheLast) {
    KvFindStep find;
    Steps(find, QStringLiteral("banana"), QStringLiteral("a"), {{true, 1, 3, 1}, {false, 3, 3, 5}});
}

TEST(KvFindStep, BackwardStepsMoveToTheHitBefore) {
    // A one-letter hit must not be found again in place of the one before it.
    KvFindStep a;
    Steps(a, QStringLiteral("banana"), QStringLiteral("a"),
        {{false, 3, 3, 5}, {false, 2, 3, 3}, {false, 1, 3, 1}, {false, 3, 3, 5}});
    KvFindStep na;
    Steps(na, QStringLiteral("banana"), QStringLiteral("na"), {{false, 2, 2, 4}, {false, 1, 2, 2}});
}

TEST(KvFindStep, OneHitAndNoHit) {
    KvFindStep find;
    Steps(find, QStringLiteral("kivero notes"), QStringLiteral("notes"), {{true, 1, 1, 7}, {false, 1, 1, 7}});
    const KvFindOutcome none = find.Step(QStringLiteral("kivero"), QStringLiteral("x"), true);
    EXPECT_FALSE(none.select);
    EXPECT_FALSE(none.showCounters);
    EXPECT_EQ(find.FindIndex(), 0);
    EXPECT_EQ(find.FindTotal(), 0);
    // The position of the last hit stays for the next find.
    EXPECT_EQ(find.FindPos(), 7);
}

TEST(KvFindStep, OverlappingHitsAreCountedButSkippedForward) {
    // "aa" occurs at 0, 1 and 2. A forward step searches on from the
    // current position plus the text's length (from 2 on a fresh window),
    // so the count runs ahead of what the steps can reach; a step that
    // finds nothing selects nothing and the next starts over.
    KvFindStep find;
    Steps(find, QStringLiteral("aaaa"), QStringLiteral("aa"),
          {{true, 1, 3, 2}, {true, 2, 3, -1}, {true, 3, 3, 1}, {true, 1, 3, 0}});
    EXPECT_EQ(find.FindPos(), 0);
}

TEST(KvFindStep, EmptyFindTextHidesCountersAndKeepsTheCounts) {
    KvFindStep find;
    find.Step(QStringLiteral("banana"), QStringLiteral("a"), true);
    find.Step(QStringLiteral("banana"), QStringLiteral("a"), true);
    const KvFindOutcome out = find.Step(QStringLiteral("banana"), QString(), true);
    EXPECT_TRUE(out.hideCounters);
    EXPECT_FALSE(out.select);
    EXPECT_EQ(find.FindIndex(), 2);
    EXPECT_EQ(find.FindTotal(), 3);
    EXPECT_EQ(find.FindPos(), 3);
}

TEST(KvFindStep, PositionCarriesOverToAnotherText) {
    KvFindStep find;
    Steps(find, QStringLiteral("xxxxxxxxxa"), QStringLiteral("a"), {{true, 1, 1, 9}});
    find.ResetCounts();
    EXPECT_EQ(find.FindPos(), 9);
    // A new, shorter text: the first forward step has one hit before the
    // kept position and finds it by the single-hit rule; with two hits the
    // second step searches on from the kept position and finds nothing.
    Steps(find, QStringLiteral("ab"), QStringLiteral("a"), {{true, 1, 1, 0}});
    KvFindStep two;
    Steps(two, QStringLiteral("xxxxxxxxxa"), QStringLiteral("a"), {{true, 1, 1, 9}});
    Steps(two, QStringLiteral("aba"), QStringLiteral("a"), {{true, 2, 2, -1}, {true, 1, 2, 0}});
}

TEST(KvFindStep, CaseAndNonLatinText) {
    KvFindStep find;
    Steps(find, QStringLiteral("Note note NOTE"), QStringLiteral("note"), {{true, 1, 1, 5}});
    KvFindStep cjk;
    Steps(cjk, QStringLiteral("和和笔记和笔记"), QStringLiteral("笔记"), {{true, 1, 2, 2}, {true, 2, 2, 5}});
}

}  // namespace
