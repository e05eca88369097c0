// Start-up and shutdown of the whole window: the privacy notice of a new
// user, which notebook a returning user meets, the application events, the
// placement, and closing (state saved and parts released once).
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>

#include "gui_fixture.h"
#include "storage/KvDataConfig.h"
#include "ui/overlays/KvPrivacyNotice.h"
#include "ui/overlays/KvRecentList.h"
#include "ui/window/KvDockGeometry.h"
#include "window_support.h"

namespace {
QString IniValue(const QString& section, const QString& key) {
    QSettings ini(TKvAppConfig::GetIniFileName(), QSettings::IniFormat);
    return ini.value(section + QLatin1Char('/') + key).toString();
}
}  // namespace

TEST_F(GuiFixture, ReturningUserOpensTheDefaultNotebookCreatingItWhenMissing) {
    MarkReturningUser();
    ASSERT_FALSE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    Start();
    EXPECT_TRUE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_EQ(Page(), PageHome);
    EXPECT_FALSE(Window().PrivacyNotice()->isVisible());
}

TEST_F(GuiFixture, ReturningUserOpensTheLastNotebook) {
    const QString path = _home.Documents() + QStringLiteral("/diary.kvdbx");
    ASSERT_EQ(MakeNotebook(path), KVR_SUCCESS);
    MarkReturningUser();
    SetLastNotebook(path);
    Start();
    EXPECT_EQ(Page(), PageHome);
    EXPECT_FALSE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_EQ(Window().windowTitle(), Window().GetLocalText(QStringLiteral("Kivero")) + QStringLiteral(" - ") +
                                          Db().Config().GetName());
    EXPECT_EQ(Window().LastNotebookPath(), path);
}

// A last notebook whose file is gone: the default one opens, and the missing
// entry stays in the list (below the default one) until it is clicked.
TEST_F(GuiFixture, MissingLastNotebookFallsBackToTheDefault) {
    const QString gone = _home.Documents() + QStringLiteral("/gone.kvdbx");
    MarkReturningUser();
    SetLastNotebook(gone);
    Start();
    EXPECT_EQ(Page(), PageHome);
    EXPECT_TRUE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_EQ(Window().RecentList()->Paths().Paths(), QStringList({KvGlobal::DefaultNotebookPath(), gone}));
}

TEST_F(GuiFixture, FirstStartShowsThePrivacyNoticeAndOpensNothingUntilAgree) {
    Start();
    auto* notice = Find<QWidget>(QStringLiteral("LayoutPrivacy"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->geometry(), Window().rect());
    auto* memo = Find<QPlainTextEdit>(QStringLiteral("MemoPrivacy"));
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_FALSE(memo->toPlainText().isEmpty());
    auto* agree = Find<QPushButton>(QStringLiteral("ButtonAgree"));
    auto* decline = Find<QPushButton>(QStringLiteral("ButtonDecline"));
    ASSERT_TRUE(agree && decline);
    EXPECT_EQ(agree->text(), Window().GetLocalText(QStringLiteral("Agree")));
    EXPECT_EQ(decline->text(), Window().GetLocalText(QStringLiteral("Decline")));
    Settle(100);
    EXPECT_FALSE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_FALSE(TKvAppConfig::GetPrivacyAgreement());
    EXPECT_TRUE(Window().IsFirstRun());

    agree->click();
    Settle();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(TKvAppConfig::GetPrivacyAgreement());
    EXPECT_FALSE(Window().IsFirstRun());
    EXPECT_TRUE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_EQ(Page(), PageHome);

    // Agreed once, the next start goes straight to the notebook.
    Stop();
    Start();
    EXPECT_FALSE(Window().PrivacyNotice()->isVisible());
    EXPECT_EQ(Page(), PageHome);
}

// "Decline" closes the window and opens nothing; the notice comes back at
// the next start, as nothing was agreed to.
TEST_F(GuiFixture, DeclineClosesTheWindowAndTheNoticeReturnsNextStart) {
    Start();
    Find<QPushButton>(QStringLiteral("ButtonDecline"))->click();
    Settle();
    EXPECT_FALSE(Window().isVisible());
    EXPECT_FALSE(QFile::exists(KvGlobal::DefaultNotebookPath()));
    EXPECT_FALSE(TKvAppConfig::GetPrivacyAgreement());

    Stop();
    Start();
    EXPECT_TRUE(Window().PrivacyNotice()->isVisible());
    EXPECT_FALSE(QFile::exists(KvGlobal::DefaultNotebookPath()));
}

// Closing runs the save-state and release steps once, even when the close
// request is followed by the window's destruction.
TEST_F(GuiFixture, CloseThenDestructionSavesAndReleasesOnce) {
    LogCapture log;
    MarkReturningUser();
    Start();
    ASSERT_EQ(Page(), PageHome);
    Find<QSpinBox>(QStringLiteral("SpinBoxLockMinutes"))->setValue(7);
    Window().move(123, 77);
    Window().close();
    Settle();
    _program.reset();

    EXPECT_EQ(log.Count(QStringLiteral("on form close: saving state")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("on form close: releasing")), 1);
    int font = -1, color = -1, minutes = -1;
    TKvAppConfig::LoadUiOption(font, color, minutes);
    EXPECT_EQ(minutes, 7);
    EXPECT_EQ(IniValue(QStringLiteral("Recent"), QStringLiteral("db0")), KvGlobal::DefaultNotebookPath());
    int left = 0, top = 0, width = 0, height = 0, state = -1;
    TKvAppConfig::LoadUiState(left, top, width, height, state);
    EXPECT_EQ(QPoint(left, top), QPoint(123, 77));
    EXPECT_EQ(state, 0);
}

// Destruction without a close request saves the state too.
TEST_F(GuiFixture, DestructionAloneSavesTheState) {
    LogCapture log;
    MarkReturningUser();
    Start();
    Find<QSpinBox>(QStringLiteral("SpinBoxLockMinutes"))->setValue(3);
    _program.reset();
    EXPECT_EQ(log.Count(QStringLiteral("on form close: saving state")), 1);
    int font = -1, color = -1, minutes = -1;
    TKvAppConfig::LoadUiOption(font, color, minutes);
    EXPECT_EQ(minutes, 3);
}

TEST_F(GuiFixture, StartUpLogsInItsOrder) {
    LogCapture log;
    MarkReturningUser();
    Start();
    const QStringList lines = log.Lines();
    auto at = [&](const QString& text) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text)) return i;
        return -1;
    };
    const int created = at(QStringLiteral("on form created"));
    const int machine = at(QStringLiteral("GetMachineId --------------- : "));
    ASSERT_GE(created, 0);
    ASSERT_GT(machine, created);
    // The machine id is the only thing after the label.
    EXPECT_FALSE(lines[machine].endsWith(QStringLiteral(": ")));
    EXPECT_TRUE(WaitFor([&] { return log.Count(QStringLiteral("FinishedLaunching")) == 1; }));
}

TEST(ApplicationEvents, NamesTheFirstSixAndNothingElse) {
    LogCapture log;
    const QStringList names = {"FinishedLaunching",  "BecameActive",         "WillBecomeInactive",
                               "EnteredBackground", "WillBecomeForeground", "WillTerminate"};
    for (int event = 0; event <= 7; ++event) EXPECT_FALSE(TFormMain::OnApplicationEvent(event, nullptr)) << event;
    EXPECT_FALSE(TFormMain::OnApplicationEvent(-1, nullptr));
    EXPECT_EQ(log.Lines(), names);
}

TEST_F(GuiFixture, SavedPlacementIsRestored) {
    MarkReturningUser();
    struct Case {
        int state;
        bool maximised;
        int left;  // expected Left of the window
    };
    // State 5 maximises; State 1 starts hidden at the left edge with a
    // 10-point strip showing (Left = 10 - Width).
    for (const Case& c : {Case{5, true, 0}, Case{1, false, 10 - 500}}) {
        SCOPED_TRACE(c.state);
        TKvAppConfig::SaveUiState(200, 150, 500, 400, c.state);
        _program = std::make_unique<KvApplication>();
        EXPECT_EQ(Window().isMaximized(), c.maximised);
        if (!c.maximised) {
            EXPECT_EQ(Window().pos().x(), c.left);
        }
        _program.reset();
    }
}

TEST_F(GuiFixture, FirstStartRestoresNoPlacement) {
    TKvAppConfig::SaveUiState(200, 150, 500, 400, 5);
    _program = std::make_unique<KvApplication>();
    EXPECT_FALSE(Window().isMaximized());
}

// Without a saved placement (a new user, or one whose first start ended
// before the window was closed) the window comes up centred at a size that
// shows the list and a record with its colour and font selectors; a saved
// placement is kept.
TEST_F(GuiFixture, WithoutASavedPlacementTheWindowStartsCentredAndWide) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        bool returning;
        bool saved;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "returning " << c.returning << ", saved " << c.saved);
        QFile::remove(TKvAppConfig::GetIniFileName());
        if (c.returning) MarkReturningUser();
        if (c.saved) TKvAppConfig::SaveUiState(60, 50, 500, 400, 0);
        _program = std::make_unique<KvApplication>();
        if (c.saved) {
            EXPECT_EQ(Window().geometry(), QRect(60, 50, 500, 400));
        } else {
            EXPECT_EQ(Window().geometry().center(), available.center());
            EXPECT_EQ(Window().size(), KvDockGeometry::FirstPlacement(available).size());
            // Wider than the width that hides the record's colour and font
            // selectors (660), where the screen allows it.
            EXPECT_GT(Window().width(), 660);
        }
        _program.reset();
    }
}
