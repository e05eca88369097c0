// The window's overlays and feedback: the message strip, the waiter, the
// Yes/No question, the record panel, the drawer, the keys of the window, the
// resize rules, the settings page and the idle lock.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "gui_fixture.h"
#include "shell/KvClock.h"
#include "storage/KvDataConfig.h"
#include "ui/overlays/KvDrawer.h"
#include "ui/overlays/KvMessageBar.h"
#include "ui/overlays/KvRecordPanel.h"
#include "ui/overlays/KvWaiter.h"
#include "ui/window/KvVersion.h"
#include "window_support.h"

class WindowTest : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        Start();
        ASSERT_EQ(Page(), PageHome);
    }
};

TEST_F(WindowTest, MessageStripHeightFollowsTheTextLength) {
    auto* strip = Find<QWidget>(QStringLiteral("LayoutMessage"));
    auto* label = Find<QLabel>(QStringLiteral("LabelMessage"));
    ASSERT_TRUE(strip && label);
    struct Case {
        int length;
        int height;
    };
    for (const Case& c : {Case{1, 36}, Case{30, 36}, Case{31, 64}, Case{200, 64}}) {
        SCOPED_TRACE(c.length);
        const QString text(c.length, QLatin1Char('x'));
        Window().ShowPrompt(text, c.length % 2 == 0);
        EXPECT_TRUE(strip->isVisible());
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(strip->height(), c.height);
        // At the bottom, inside the window.
        EXPECT_TRUE(Window().rect().contains(strip->geometry()));
    }
}

// A second prompt while the strip is shown replaces the text but does not
// restart the timer: the strip still hides 2 s after the first prompt. The
// timer's remaining time shows it without depending on how quickly the test
// itself runs; a stall longer than the strip's time spoils a round, which is
// then tried again.
TEST_F(WindowTest, MessageStripHidesTwoSecondsAfterTheFirstPrompt) {
    auto* strip = Window().MessageBar();
    bool checked = false;
    for (int round = 0; round < 3 && !checked; ++round) {
        ASSERT_TRUE(WaitFor([&] { return !strip->isVisible(); }));
        QElapsedTimer clock;
        clock.start();
        Window().ShowPrompt(QStringLiteral("first"), true);
        QTest::qWait(500);
        const int before = strip->Timer().remainingTime();
        if (!strip->isVisible() || before <= 0) continue;
        Window().ShowPrompt(QStringLiteral("second"), false);
        const int after = strip->Timer().remainingTime();
        if (!strip->isVisible() || after <= 0) continue;
        checked = true;
        EXPECT_EQ(strip->Label()->text(), QStringLiteral("second"));
        EXPECT_LE(after, before) << "the second prompt restarted the timer";
        EXPECT_LE(before, 1500);
        ASSERT_TRUE(WaitFor([&] { return !strip->isVisible(); }));
        EXPECT_GE(clock.elapsed(), 1990);
    }
    EXPECT_TRUE(checked) << "every round stalled longer than the strip is shown";
}

TEST_F(WindowTest, ActionResultNamesWhatFailedOnASecondLine) {
    auto* label = Window().MessageBar()->Label();
    Window().ShowActionResult(KVR_INVALID_PATH, QStringLiteral("/tmp/x.kvdbx"));
    EXPECT_EQ(label->text(), Window().GetActionResultMsg(KVR_INVALID_PATH) + QStringLiteral("\n/tmp/x.kvdbx"));
    EXPECT_EQ(Window().MessageBar()->Strip().Look().fill, QColor(0xFFFFF8DC));
    Window().ShowActionResult(KVR_SUCCESS, QStringLiteral("ignored"));
    EXPECT_EQ(label->text(), Window().GetActionResultMsg(KVR_SUCCESS));
    EXPECT_EQ(Window().MessageBar()->Strip().Look().fill, QColor(0xFF5CBF2A));
}

TEST_F(WindowTest, WaiterCoversTheWindowTakesTheClicksAndEscHidesIt) {
    TKvWaiter* waiter = Window().Waiter();
    Window().ShowWaiter(true);
    EXPECT_TRUE(waiter->isVisible());
    EXPECT_EQ(waiter->geometry(), Window().rect());
    EXPECT_TRUE(waiter->Indicator()->IsRunning());
    EXPECT_EQ(Window().childAt(Window().rect().center()), waiter);
    EXPECT_EQ(Window().childAt(QPoint(5, 5)), waiter);

    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(waiter->isVisible());
    EXPECT_FALSE(waiter->Indicator()->IsRunning());
}

TEST_F(WindowTest, QuestionRunsTheActionOnlyOnYes) {
    struct Case {
        QMessageBox::StandardButton answer;  // NoButton: Esc
        int runs;
    };
    for (const Case& c : {Case{QMessageBox::Yes, 1}, Case{QMessageBox::No, 0}, Case{QMessageBox::NoButton, 0}}) {
        SCOPED_TRACE(c.answer);
        int runs = 0;
        Window().DoAsk(QStringLiteral("Sure?"), [&] { ++runs; });
        // DoAsk returned at once; the box is open and waits.
        QMessageBox* box = Window().OpenQuestion();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("Sure?"));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_EQ(runs, 0);
        if (c.answer == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(c.answer)->click();
        Settle();
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(WindowTest, RecordPanelShowsOneBoxAndClosesOnAClickBesideIt) {
    auto* tags = new QFrame;
    tags->resize(200, 120);
    auto* colors = new QFrame;
    colors->resize(150, 150);
    Window().SetRecordPanelBox(kvrpTags, tags);
    Window().SetRecordPanelBox(kvrpColor, colors);
    TKvRecordPanel* panel = Window().RecordPanel();
    ASSERT_EQ(panel->objectName(), QStringLiteral("PanelRecordItem"));

    Window().ShowRecordPanel(kvrpTags);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), Window().rect());
    EXPECT_TRUE(tags->isVisible());
    EXPECT_FALSE(colors->isVisible());
    // A click inside the box stays with the box.
    QTest::mouseClick(tags, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(panel->isVisible());
    // A click on the panel beside it closes the panel.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(panel->isVisible());

    Window().ShowRecordPanel(kvrpColor);
    EXPECT_TRUE(colors->isVisible());
    EXPECT_FALSE(tags->isVisible());
    QTest::keyClick(&Window(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());

    // A kind without a box shows nothing; a new box replaces the old one.
    Window().ShowRecordPanel(99);
    EXPECT_FALSE(panel->isVisible());
    QPointer<QFrame> old(tags);
    Window().SetRecordPanelBox(kvrpTags, new QFrame);
    EXPECT_TRUE(old.isNull());
}

TEST_F(WindowTest, DrawerShowsTheOpenNotebookAndItsButtonsMovePages) {
    Window().OpenDrawer();
    TKvDrawer* drawer = Window().Drawer();
    ASSERT_TRUE(WaitFor([&] { return drawer->Panel()->pos().x() == 0; }));
    auto* name = Find<QLabel>(QStringLiteral("LabelDbName"));
    auto* created = Find<QLabel>(QStringLiteral("LabelCreatedAt"));
    ASSERT_TRUE(name && created);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), Db().Config().GetName());
    EXPECT_FALSE(created->text().isEmpty());
    EXPECT_TRUE(Find<QPushButton>(QStringLiteral("ButtonDbMore"))->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(QStringLiteral("ButtonMultiSelect"))->isEnabled());

    Find<QPushButton>(QStringLiteral("ButtonDbMore"))->click();
    EXPECT_EQ(Page(), PageOpenedDb);
    EXPECT_FALSE(drawer->IsOpen());

    Window().OpenDrawer();
    Find<QAbstractButton>(QStringLiteral("toolOption"))->click();
    EXPECT_EQ(Page(), PageOption);

    // With no notebook in use the labels hide and the two buttons disable.
    Db().CloseDb();
    Window().OpenDrawer();
    EXPECT_FALSE(name->isVisible());
    EXPECT_FALSE(Find<QPushButton>(QStringLiteral("ButtonDbMore"))->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(QStringLiteral("ButtonMultiSelect"))->isEnabled());
    EXPECT_TRUE(Find<QPushButton>(QStringLiteral("ButtonOpenDb"))->isEnabled());
}

// F1 does nothing on the lock page; elsewhere it shows help, and while help
// is shown a second F1 does nothing. Leaving the page ends the help.
TEST_F(WindowTest, F1ShowsHelpExceptOnTheLockPageOrWhenHelpIsShown) {
    Window().ShowPasswordPage(kvpLock, KvGlobal::DefaultNotebookPath());
    ASSERT_EQ(Page(), PageInputPwd);
    QTest::keyClick(&Window(), Qt::Key_F1);
    EXPECT_EQ(Page(), PageInputPwd);

    Window().GoToPage(PageHome);
    Window().OpenDrawer();
    QTest::keyClick(&Window(), Qt::Key_F1);
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_FALSE(Window().Drawer()->IsOpen());

    auto* helpBar = Find<QWidget>(QStringLiteral("ToolbarHelp"));
    ASSERT_NE(helpBar, nullptr);
    EXPECT_TRUE(helpBar->isVisible());
    QTest::keyClick(&Window(), Qt::Key_F1);
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_TRUE(helpBar->isVisible());

    Window().GoToPage(PageHome);
    EXPECT_FALSE(helpBar->isVisibleTo(Find<QWidget>(QStringLiteral("PageDetail"))));
    QTest::keyClick(&Window(), Qt::Key_F1);
    EXPECT_EQ(Page(), PageDetail);
}

// The resize rules reach the pages' widgets: the record's address field
// above 300, the colour and font selectors above 660, the backup list on the
// left from 481.
TEST_F(WindowTest, ResizeThresholdsApplyToThePages) {
    auto* url = Find<QWidget>(QStringLiteral("EditUrl"));
    auto* color = Find<QWidget>(QStringLiteral("ComboBoxColor"));
    auto* font = Find<QWidget>(QStringLiteral("ComboBoxFontSize"));
    auto* backups = Find<QWidget>(QStringLiteral("ListViewBackups"));
    if (!url && !color && !font && !backups) GTEST_SKIP() << "the record and history pages carry none of these";
    struct Case {
        int width;
        bool url, selectors, backupsLeft;
    };
    for (const Case& c : {Case{300, false, false, false}, Case{301, true, false, false},
                          Case{480, true, false, false}, Case{481, true, false, true},
                          Case{660, true, false, true}, Case{661, true, true, true}}) {
        SCOPED_TRACE(c.width);
        Window().resize(c.width, 600);
        Settle();
        ASSERT_EQ(Window().width(), c.width) << "a page's minimum width keeps the window wider";
        // Shown within its page (the page itself need not be the one on top).
        const auto shown = [](QWidget* w) { return w->isVisibleTo(w->window()->findChild<QWidget*>(QStringLiteral("PageDetail"))); };
        if (url) {
            EXPECT_EQ(!url->isHidden(), c.url);  // its input panel opens on demand
        }
        if (color) {
            EXPECT_EQ(shown(color), c.selectors);
        }
        if (font) {
            EXPECT_EQ(shown(font), c.selectors);
        }
        if (backups && c.backupsLeft) {
            EXPECT_EQ(backups->width(), 280);
        } else if (backups) {
            EXPECT_EQ(backups->height(), 278);
        }
    }
}

TEST_F(WindowTest, SettingsPageRows) {
    Window().GoToPage(PageOption);
    auto row = [&](const char* name) { return Find<QWidget>(QLatin1String(name)); };
    ASSERT_TRUE(row("RowStartup") && row("RowLockDatabase") && row("RowMarkdownSyntax") && row("RowComment") &&
                row("RowHome") && row("RowVersion") && row("RowCheckVersion"));
    EXPECT_FALSE(row("RowStartup")->isVisible());
    EXPECT_FALSE(row("RowCheckVersion")->isVisible());
    // Not signed in: no "Comment" row.
    EXPECT_FALSE(row("RowComment")->isVisible());
    // The shown rows, top to bottom.
    int y = -1;
    for (const char* name : {"RowLockDatabase", "RowMarkdownSyntax", "RowHome", "RowVersion"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(row(name)->isVisible());
        EXPECT_GT(row(name)->y(), y);
        y = row(name)->y();
    }
    auto* minutes = Find<QSpinBox>(QStringLiteral("SpinBoxLockMinutes"));
    ASSERT_NE(minutes, nullptr);
    EXPECT_EQ(minutes->minimum(), 0);
    EXPECT_EQ(minutes->maximum(), 999);
    auto* version = row("RowVersion")->findChild<QLabel*>(QStringLiteral("Detail"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("V ") + QLatin1String(kKiveroVersion));
}

// The idle lock: the timer's check locks only once the set minutes have
// passed without input, and any input starts the count again.
TEST_F(WindowTest, IdleLockWaitsForTheMinutesWithoutInput) {
    LogCapture log;
    KvClock::Set(1'000'000);
    Window().CheckIdleLock();
    EXPECT_EQ(log.Count(QStringLiteral("idle lock")), 0);  // lock minutes 0: never
    Find<QSpinBox>(QStringLiteral("SpinBoxLockMinutes"))->setValue(1);
    QTest::keyClick(&Window(), Qt::Key_Shift);  // input now
    KvClock::Advance(60);
    Window().CheckIdleLock();
    EXPECT_EQ(log.Count(QStringLiteral("idle lock")), 0);
    QTest::keyClick(&Window(), Qt::Key_Shift);
    KvClock::Advance(61);
    Window().CheckIdleLock();
    EXPECT_EQ(log.Count(QStringLiteral("idle lock")), 1);

    // No notebook in use: nothing to lock.
    Db().CloseDb();
    KvClock::Advance(120);
    Window().CheckIdleLock();
    EXPECT_EQ(log.Count(QStringLiteral("idle lock")), 1);
    KvClock::Reset();
}

// Locked already (the lock page shows): the check does not lock again.
TEST_F(WindowTest, IdleLockLeavesTheLockPageAlone) {
    LogCapture log;
    KvClock::Set(1'000'000);
    Find<QSpinBox>(QStringLiteral("SpinBoxLockMinutes"))->setValue(1);
    QTest::keyClick(&Window(), Qt::Key_Shift);
    Window().ShowPasswordPage(kvpLock, KvGlobal::DefaultNotebookPath());
    KvClock::Advance(120);
    Window().CheckIdleLock();
    EXPECT_EQ(log.Count(QStringLiteral("idle lock")), 0);
    KvClock::Reset();
}
