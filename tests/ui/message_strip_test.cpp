// The message strip: box height by text length, the two looks, and the
// 2 s hide rule on a millisecond timeline.

#include <gtest/gtest.h>

#include "ui/overlays/KvMessageStrip.h"

namespace {

TEST(KvMessageStrip, BoxHeightByLength) {
    const struct {
        QString text;
        int height;
    } cases[] = {
        {QString(), 36},
        {QString(30, QChar('x')), 36},
        {QString(31, QChar('x')), 64},
        // Chinese text counts one per character.
        {QString(30, QChar(0x9501)), 36},
        {QString(31, QChar(0x9501)), 64},
        // A character outside the basic plane counts twice, as the toolkit
        // counts a text's length.
        {QString(28, QChar('x')) + QString::fromUcs4(U"\U0001F512"), 36},
        {QString(29, QChar('x')) + QString::fromUcs4(U"\U0001F512"), 64},
    };
    for (const auto& c : cases) EXPECT_EQ(KvMessageStrip::BoxHeight(c.text), c.height) << c.text.size();
}

TEST(KvMessageStrip, Looks) {
    const KvPromptLook ok = KvMessageStrip::LookOf(QStringLiteral("Successfully!"), true);
    EXPECT_EQ(ok.fill.rgba(), 0xFF5CBF2Au);
    EXPECT_FALSE(ok.border);
    EXPECT_EQ(ok.textColor.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(ok.height, 36);

    const KvPromptLook neutral = KvMessageStrip::LookOf(QStringLiteral("Incorrect password!"), false);
    EXPECT_EQ(neutral.fill.rgba(), 0xFFFFF8DCu);
    EXPECT_TRUE(neutral.border);
    EXPECT_EQ(neutral.borderColor.rgba(), 0xFFDCDCDCu);
    EXPECT_EQ(neutral.textColor.rgba(), 0xFF000080u);
    EXPECT_EQ(neutral.fontFamily, QStringLiteral("Arial"));
    EXPECT_EQ(neutral.text, QStringLiteral("Incorrect password!"));
}

TEST(KvMessageStrip, HidesTwoSecondsAfterTheFirstPrompt) {
    KvMessageStrip strip;
    EXPECT_FALSE(strip.IsShown());
    EXPECT_TRUE(strip.ShowPrompt(QStringLiteral("first"), true, 10000));
    EXPECT_TRUE(strip.IsShown());
    EXPECT_EQ(strip.HideAtMs(), 12000);

    // A second prompt 1.5 s later replaces text and look, not the timer.
    strip.Tick(11500);
    EXPECT_FALSE(strip.ShowPrompt(QString(40, QChar('y')), false, 11500));
    EXPECT_EQ(strip.Look().text, QString(40, QChar('y')));
    EXPECT_EQ(strip.Look().height, 64);
    EXPECT_TRUE(strip.Look().border);
    EXPECT_EQ(strip.HideAtMs(), 12000);

    strip.Tick(11999);
    EXPECT_TRUE(strip.IsShown());
    strip.Tick(12000);
    EXPECT_FALSE(strip.IsShown());
    EXPECT_FALSE(strip.IsTimerRunning());

    // Once hidden, the next prompt starts a fresh timer.
    EXPECT_TRUE(strip.ShowPrompt(QStringLiteral("again"), true, 13000));
    EXPECT_EQ(strip.HideAtMs(), 15000);
    strip.OnMessageTimer();
    EXPECT_FALSE(strip.IsShown());
}

}  // namespace
