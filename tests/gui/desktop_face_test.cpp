// The window as a desktop program, driven with real keys and clicks: two
// panes in a wide window (and the switch back and forth with a record being
// edited), the sign-in details above the note, and the keyboard's ways
// through the list and the record page.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "face_fixture.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "ui/common/KvTheme.h"
#include "ui/editor/KvColorSchemes.h"
#include "ui/editor/PageDetail.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/list/PageHome.h"
#include "ui/overlays/KvCaptchaBox.h"
#include "ui/overlays/KvDrawer.h"
#include "ui/overlays/KvRecordPanel.h"
#include "ui/tags/KvTagChips.h"
#include "ui/tags/KvTagsPanel.h"

namespace {

class FaceTest : public FaceFixture {};

// Wide: the list stays on the left and a row opens beside it; narrow (the
// width every other window test uses): the page stack as before.
TEST_F(FaceTest, AWideWindowShowsTheListBesideTheOpenRecord) {
    struct {
        int width;
        bool twoPanes;
    } cases[] = {{1280, true}, {900, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ResizeTo(c.width);
        EXPECT_FALSE(Window().IsTwoPane()) << "the list alone spans the window";
        ClickRow(0);
        ASSERT_EQ(Page(), PageDetail);
        EXPECT_EQ(Window().IsTwoPane(), c.twoPanes);
        EXPECT_EQ(List()->isVisible(), c.twoPanes);
        if (c.twoPanes) {
            const qint64 first = OpenId();
            EXPECT_LT(List()->mapTo(&Window(), QPoint(0, 0)).x(), Detail()->mapTo(&Window(), QPoint(0, 0)).x());
            ExpectMarkedRow(0);
            ClickRow(1);
            EXPECT_EQ(Page(), PageDetail);
            EXPECT_NE(OpenId(), first) << "the other row opened beside the list";
            EXPECT_EQ(Window().TabMain()->count(), kPageCount);
            ExpectMarkedRow(1);
        }
        Key(Qt::Key_Escape);
        ASSERT_EQ(Page(), PageHome);
        EXPECT_FALSE(Window().IsTwoPane());
        EXPECT_EQ(Home()->MarkedRecord(), 0) << "no record is open";
        EXPECT_TRUE(List()->isVisible());
    }
}

// A record being edited keeps its text, its mode and its fields through the
// switch from two panes to the stack and back, and is saved afterwards.
TEST_F(FaceTest, AnEditedRecordSurvivesTheLayoutSwitch) {
    ResizeTo(1280);
    ClickRow(0);
    ASSERT_TRUE(Window().IsTwoPane());
    const qint64 id = OpenId();
    ClickTool("toolEdit");
    ASSERT_TRUE(Detail()->IsEditMode());
    Memo()->setFocus();
    Memo()->moveCursor(QTextCursor::End);
    QTest::keyClicks(Memo(), QStringLiteral(" typed"));
    const QString typed = Memo()->toPlainText();
    for (const int width : {700, 1280, 640}) {
        SCOPED_TRACE(width);
        ResizeTo(width);
        EXPECT_EQ(Window().IsTwoPane(), width >= TFormMain::kTwoPaneWidth);
        EXPECT_EQ(Page(), PageDetail);
        EXPECT_TRUE(Detail()->IsEditMode());
        EXPECT_EQ(Memo()->toPlainText(), typed);
    }
    ResizeTo(1280);
    Memo()->setFocus();
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(Detail()->IsEditMode()) << "Ctrl+S saves and keeps editing";
    EXPECT_EQ(StoredDoc(id), typed);
}

// Opening another row beside a record whose save is refused keeps that
// record and its text.
TEST_F(FaceTest, ARefusedSaveKeepsTheRecordWhenAnotherRowIsClicked) {
    ResizeTo(1280);
    ClickRow(0);
    const qint64 id = OpenId();
    ClickTool("toolEdit");
    Memo()->selectAll();
    Memo()->setPlainText(QString());
    Field("EditLogin")->setText(QStringLiteral("bob"));
    ClickRow(1);
    EXPECT_EQ(OpenId(), id);
    EXPECT_TRUE(Detail()->IsEditMode());
    EXPECT_EQ(Field("EditLogin")->text(), QStringLiteral("bob"));
}

// A sign-in reads as one: labelled fields of one width above the note,
// shown while reading when the record has any of them, read-only there with
// their copy, reveal and open actions; a plain note shows none.
TEST_F(FaceTest, TheSignInDetailsShowAboveTheNote) {
    ResizeTo(1280);
    auto* panel = Find<QWidget>(QStringLiteral("PanelDetailInput"));
    for (int row = 0; row < 2; ++row) {
        ClickRow(row);
        const bool bank = OpenId() == _bank;
        SCOPED_TRACE(bank ? "bank" : "plain");
        EXPECT_EQ(panel->isVisible(), bank);
        if (bank) {
            EXPECT_EQ(Field("EditLogin")->text(), QStringLiteral("alice"));
            EXPECT_TRUE(Field("EditLogin")->isReadOnly());
            EXPECT_EQ(Find<QLabel>(QStringLiteral("LabelEditPwd"))->buddy(), Field("EditPwd"));
            EXPECT_LT(panel->mapTo(&Window(), QPoint(0, 0)).y(),
                      Find<QWidget>(QStringLiteral("WebBrowserMd"))->mapTo(&Window(), QPoint(0, 0)).y());
            ClickOn(ActionButton(Field("EditPwd"), "ActionCopyPassword"));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("s3cret!"));
            ClickOn(ActionButton(Field("EditPwd"), "ActionDisplayPassword"));
            EXPECT_EQ(Field("EditPwd")->echoMode(), QLineEdit::Normal);
            EXPECT_FALSE(ActionButton(Field("EditPwd"), "ActionGeneratePassword")->isVisible())
                << "nothing is generated into a record being read";
        }
        Key(Qt::Key_Escape);
        ASSERT_EQ(Page(), PageHome);
    }
    // Editing a sign-in opens its details at once; every field keeps its
    // width whichever has the focus.
    ClickRow(RowOf(_bank));
    ClickTool("toolEdit");
    for (const char* focused : {"EditLogin", "EditPwd", "EditUrl"}) {
        SCOPED_TRACE(focused);
        ClickOn(Field(focused));
        EXPECT_FALSE(Field(focused)->isReadOnly());
        const int login = Field("EditLogin")->parentWidget()->width();
        // One width, give or take the layout's rounding.
        EXPECT_LE(std::abs(Field("EditPwd")->parentWidget()->width() - login), 1);
        EXPECT_LE(std::abs(Field("EditUrl")->parentWidget()->width() - login), 1);
    }
}

// The keyboard alone: Ctrl+F to the search box, arrows and Enter to open,
// Esc back, Ctrl+N a new record with the keyboard in it, Delete asks first.
TEST_F(FaceTest, TheKeyboardDoesTheDailyWork) {
    List()->setFocus();
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("ListViewRecordsSearch"));

    List()->setFocus();
    List()->setCurrentIndex(List()->model()->index(0, 0));
    Key(Qt::Key_Down);
    EXPECT_EQ(List()->currentIndex().row(), 1);
    Key(Qt::Key_Return);
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_GT(OpenId(), 0);
    Key(Qt::Key_Escape);
    ASSERT_EQ(Page(), PageHome);

    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_TRUE(Detail()->IsEditMode());
    EXPECT_EQ(QApplication::focusWidget(), Memo());
    QTest::keyClicks(Memo(), QStringLiteral("# Fresh"));
    Key(Qt::Key_S, Qt::ControlModifier);
    const qint64 fresh = OpenId();
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(StoredDoc(fresh), QStringLiteral("# Fresh"));
    ClickTool("toolBack");
    ASSERT_EQ(Page(), PageHome);

    // Delete on the current row: a question, No keeps it, Yes deletes it.
    const int before = List()->model()->rowCount();
    List()->setFocus();
    List()->setCurrentIndex(List()->model()->index(0, 0));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        Key(Qt::Key_Delete);
        ASSERT_TRUE(WaitFor([&] { return Window().OpenQuestion() != nullptr; }, 3000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
        QMessageBox* question = Window().OpenQuestion();
        question->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        Settle();
        EXPECT_EQ(List()->model()->rowCount(), yes ? before - 1 : before);
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
        List()->setFocus();
    }
}

// The window follows the desktop's palette: on a dark one the record page
// takes the dark scheme and the icons redraw in the light text colour; a
// scheme the user picked stays through the next change of palette.
TEST_F(FaceTest, TheWindowFollowsALightOrDarkDesktop) {
    const QPalette light = QApplication::palette();
    ClickRow(RowOf(_bank));
    ClickTool("toolEdit");
    auto* save = Find<QToolButton>(QStringLiteral("toolDone"));
    const QImage lightIcon = save->icon().pixmap(24, 24).toImage();
    ASSERT_FALSE(lightIcon.isNull());
    EXPECT_EQ(Detail()->ShownScheme(), Detail()->ColorScheme());

    auto* combo = Find<QComboBox>(QStringLiteral("ComboBoxColor"));
    auto* more = Find<QToolButton>(QStringLiteral("toolMore"));
    auto* sync = Find<QToolButton>(QStringLiteral("toolSync"));
    const QImage lightMore = more->icon().pixmap(24, 24).toImage();
    const QImage lightSync = sync->icon().pixmap(24, 24).toImage();
    QApplication::setPalette(KvTheme::DarkPalette());
    Settle();
    EXPECT_EQ(Detail()->ShownScheme(), KvColorSchemes::kDarkScheme);
    EXPECT_EQ(combo->currentIndex(), KvColorSchemes::kDarkScheme) << "the box names the scheme shown";
    EXPECT_NE(more->icon().pixmap(24, 24).toImage(), lightMore) << "the drawer's glyph follows the palette";
    EXPECT_NE(sync->icon().pixmap(24, 24).toImage(), lightSync) << "the sync drawing follows the palette";
    EXPECT_EQ(Memo()->palette().color(QPalette::Base), KvColorSchemes::Background(KvColorSchemes::kDarkScheme));
    EXPECT_NE(save->icon().pixmap(24, 24).toImage(), lightIcon) << "the icon is drawn in the dark palette's colours";

    QApplication::setPalette(light);
    Settle();
    EXPECT_EQ(Detail()->ShownScheme(), Detail()->ColorScheme());
    EXPECT_EQ(combo->currentIndex(), Detail()->ColorScheme());
    EXPECT_EQ(save->icon().pixmap(24, 24).toImage(), lightIcon);

    // A picked scheme stays on a dark desktop.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);  // the next scheme, as a user picks it
    Settle();
    const int picked = combo->currentIndex();
    QApplication::setPalette(KvTheme::DarkPalette());
    Settle();
    EXPECT_EQ(Detail()->ShownScheme(), picked);
    EXPECT_EQ(combo->currentIndex(), picked);
    QApplication::setPalette(light);
}

// Every icon button names itself, as a tooltip and to assistive tools, in
// the window's language, and follows a change of language at once.
TEST_F(FaceTest, IconButtonsNameThemselvesInBothLanguages) {
    ClickRow(RowOf(_bank));
    ClickTool("toolEdit");
    const char* buttons[] = {"toolBack", "toolDone", "toolArchive", "toolFindBar", "toolOpenLink"};
    QMap<QString, QString> english;
    for (const char* name : buttons) {
        auto* b = Find<QToolButton>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
        EXPECT_FALSE(b->accessibleName().isEmpty()) << name;
        english[QString::fromLatin1(name)] = b->accessibleName();
    }
    Window().SetLanguageChoice(QStringLiteral("cn"));
    Settle();
    for (const char* name : buttons) {
        auto* b = Find<QToolButton>(QString::fromLatin1(name));
        EXPECT_NE(b->accessibleName(), english[QString::fromLatin1(name)]) << name;
        EXPECT_EQ(b->toolTip(), b->accessibleName()) << name;
    }
}

// Tab walks every page as it reads, top to bottom and left to right, and
// Shift+Tab walks back; real key presses, from the page's first stop. A
// widget made of parts (a spin box's line edit, a tab widget's bar) is
// named by its owner. A note's editor keeps Tab for indenting, so the walk
// back starts before it.
TEST_F(FaceTest, TabWalksEveryPageInReadingOrder) {
    const QStringList list{"toolMore", "ComboBoxView", "toolSync", "toolLock", "toolAdd",
                           "ListViewRecordsSearch", "ButtonSearchScope", "ListViewRecords"};
    const QStringList read{"toolBack", "ComboBoxColor", "ComboBoxFontSize", "toolEdit", "toolArchive",
                           "EditLogin", "EditPwd", "EditUrl", "toolOpenLink"};
    const QStringList edit{"toolBack", "ComboBoxColor", "ComboBoxFontSize", "toolDone", "toolArchive",
                           "toolFindBar", "toolExpand", "EditLogin", "EditPwd", "EditUrl", "toolOpenLink",
                           "toolHideInput", "EditFind", "toolFindNext", "toolPrev", "toolFindHide", "MemoDoc"};
    const auto openBank = [this] { ClickRow(RowOf(_bank)); };
    const auto editBank = [this] {
        ClickRow(RowOf(_bank));
        ClickTool("toolEdit");
        ClickTool("toolFindBar");
    };
    const auto go = [this](KvPage page) { return [this, page] { Window().GoToPage(page); }; };
    struct {
        const char* page;
        int width;
        std::function<void()> open;
        QStringList stops;
    } cases[] = {
        {"list", 900, [] {}, list},
        {"record read", 900, openBank, read},
        {"record edited, details and find bar", 900, editBank, edit},
        {"list beside the record", 1280, openBank, list + read},
        {"settings", 900, go(PageOption),
         {"ButtonBack", "SpinBoxLockMinutes", "ComboBoxLanguage", "RowMarkdownSyntax", "RowHome"}},
        {"notebook options", 900, go(PageOpenedDb),
         {"toolOpenedDbBack", "ButtonModifyPassword", "ButtonImportCsv", "ButtonExportCsv"}},
        {"password change", 900, go(PageModifyPwd),
         {"toolModifyPwdBack", "EditPwdOld", "EditPwdNew", "EditPwdConfirm", "ButtonPasswordOk"}},
        {"password", 900, go(PageInputPwd), {"toolInputPwdMore", "EditInputPassword", "Button1"}},
        {"history", 900, go(PageBackups), {"toolBackToDetail", "toolRestore", "ListViewBackups", "MemoBackup"}},
        {"sign-in", 900,
         [this] {
             Window().GoToPage(PageSync);
             Settle();
             Find<QTabWidget>(QStringLiteral("TabLogin"))->setCurrentIndex(0);
         },
         {"toolSyncBack", "TabLogin", "EditSyncAccount", "EditSyncPassword", "CornerButtonLogin", "ButtonForget",
          "ButtonRegister"}},
        {"notebook choice", 900, go(PageNotebooksSel), {"toolNotebooksBack", "toolAddNotebook", "ListViewNotebook"}},
        {"comments", 900, go(PageComment),
         {"toolCommentBack", "toolSend", "toolGetComments", "MemoComment", "ListViewComments"}},
        {"tags", 900,
         [this] {
             const QRect item = List()->visualRect(List()->model()->index(RowOf(_bank), 0));
             QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, KvRecordItemLayout::MoreRect(item).center());
             Settle();
             auto* menu = Window().RecordPanel()->findChild<QListWidget*>(QStringLiteral("ListBoxRecordMenu"));
             QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(2)).center());
             Settle();
         },
         {"ComboEditTag", "ButtonAddTag"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ResizeTo(c.width);
        c.open();
        Settle();
        QWidget* first = Find<QWidget>(c.stops.first());
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->isVisible());
        first->setFocus(Qt::TabFocusReason);
        QStringList met{FocusName()};
        for (int i = 1; i < c.stops.size(); ++i) {
            Key(Qt::Key_Tab);
            met << FocusName();
        }
        EXPECT_EQ(met.join(QLatin1Char(' ')).toStdString(), c.stops.join(QLatin1Char(' ')).toStdString());
        int from = c.stops.size() - 1;
        if (qobject_cast<QPlainTextEdit*>(Find<QWidget>(c.stops.last())) &&
            !qobject_cast<QPlainTextEdit*>(Find<QWidget>(c.stops.last()))->tabChangesFocus())
            --from;
        Find<QWidget>(c.stops[from])->setFocus(Qt::TabFocusReason);
        QStringList back{FocusName()};
        for (int i = from - 1; i >= 0; --i) {
            Key(Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(FocusName());
        }
        EXPECT_EQ(back.join(QLatin1Char(' ')).toStdString(), c.stops.mid(0, from + 1).join(QLatin1Char(' ')).toStdString());
        // Back to the list for the next page.
        Window().HideRecordPanel();
        Window().GoToPage(PageHome);
        Settle();
    }
}

// A settings row that leads somewhere answers Enter and Space as a click.
TEST_F(FaceTest, SettingsRowsAnswerTheKeyboard) {
    const QString opened = InstallLauncherStandIn();
    Window().GoToPage(PageOption);
    Settle();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        QFile::remove(opened);
        Find<QWidget>(QStringLiteral("RowMarkdownSyntax"))->setFocus(Qt::TabFocusReason);
        Key(key);
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(opened); }, 3000));
    }
}

// The open record's tag area, opened as a person does: the row's "more"
// glyph, then "Tags" in its menu.
class OverlayKeys : public FaceTest {
protected:
    void OpenMenuOf(qint64 id) {
        const QRect item = List()->visualRect(List()->model()->index(RowOf(id), 0));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, KvRecordItemLayout::MoreRect(item).center());
        Settle();
        ASSERT_TRUE(Window().RecordPanel()->IsShown());
    }
    TKvTagsBox* OpenTags(qint64 id) {
        OpenMenuOf(id);
        auto* menu = Window().RecordPanel()->findChild<QListWidget*>(QStringLiteral("ListBoxRecordMenu"));
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(2)).center());
        Settle();
        EXPECT_EQ(Window().RecordPanel()->ShownKind(), kvrpTags);
        return Window().RecordPanel()->findChild<TKvTagsBox*>();
    }
    QString StoredTags(qint64 id) {
        return Program().Storage().FDMemTableHeaders->ValueAt(RowOf(id), KvField::Tags).toString();
    }
    // The tags whose chip's remove button has the focus, or empty.
    static QString FocusedChip(TKvTagsBox* box) {
        for (QToolButton* chip : box->Chips().Chips())
            if (KvTagChips::RemoveButton(chip)->hasFocus()) return chip->text();
        return QString();
    }
};

// A tag chip's remove button is reached with Tab, names its tag as tooltip
// and to assistive tools in the window's language, and Delete, Enter or
// Space removes the tag, the focus moving on to the neighbouring chip.
TEST_F(OverlayKeys, TagChipsAreRemovedWithTheKeyboard) {
    TKvTagsBox* box = OpenTags(_bank);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(FocusName(), QStringLiteral("ComboEditTag")) << "the box takes the keyboard when it opens";
    for (const char* tag : {"alpha", "beta", "gamma"}) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(tag));
        Key(Qt::Key_Return);
    }
    ASSERT_EQ(StoredTags(_bank), QStringLiteral("alpha,beta,gamma"));
    ASSERT_EQ(box->Chips().Chips().size(), 3u);
    for (QToolButton* chip : box->Chips().Chips()) {
        QToolButton* remove = KvTagChips::RemoveButton(chip);
        EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove tag ") + chip->text());
        EXPECT_EQ(remove->accessibleName(), remove->toolTip());
    }

    // Tab: the add button, then each chip's remove button in order.
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusName(), QStringLiteral("ButtonAddTag"));
    for (const char* tag : {"alpha", "beta", "gamma"}) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(FocusedChip(box), QString::fromLatin1(tag));
    }
    // The focused remove button shows it: a ring in the highlight colour
    // that the others do not have.
    const auto ringed = [](QToolButton* button) {
        const QImage shot = button->grab().toImage();
        const QColor ring = button->palette().color(QPalette::Highlight);
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, shot.height() / 2).rgb() == ring.rgb()) return true;
        return false;
    };
    EXPECT_TRUE(ringed(KvTagChips::RemoveButton(box->Chips().Chips()[2])));
    EXPECT_FALSE(ringed(KvTagChips::RemoveButton(box->Chips().Chips()[0])));

    // Each key removes the chip it is pressed on; after the last chip the
    // focus goes to the one before.
    struct {
        Qt::Key key;
        const char* removed;
        const char* stored;
        const char* focusAfter;
    } cases[] = {{Qt::Key_Delete, "gamma", "alpha,beta", "beta"},
                 {Qt::Key_Return, "beta", "alpha", "alpha"},
                 {Qt::Key_Space, "alpha", "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        ASSERT_EQ(FocusedChip(box), QString::fromLatin1(c.removed));
        Key(c.key);
        EXPECT_EQ(StoredTags(_bank), QString::fromLatin1(c.stored));
        EXPECT_EQ(FocusedChip(box), QString::fromLatin1(c.focusAfter));
    }
    EXPECT_TRUE(box->Chips().Chips().empty());
    EXPECT_TRUE(Window().RecordPanel()->isAncestorOf(QApplication::focusWidget()))
        << "the last chip's focus stays in the box: " << FocusName().toStdString();

    // The names follow a change of language at once.
    QTest::keyClicks(box->findChild<QComboBox*>(QStringLiteral("ComboEditTag"))->lineEdit(), QStringLiteral("delta"));
    box->findChild<QPushButton*>(QStringLiteral("ButtonAddTag"))->click();
    Settle();
    ASSERT_EQ(box->Chips().Chips().size(), 1u);
    Window().SetLanguageChoice(QStringLiteral("cn"));
    Settle();
    QToolButton* remove = KvTagChips::RemoveButton(box->Chips().Chips().front());
    EXPECT_EQ(remove->toolTip(), QStringLiteral("移除标签 delta"));
    EXPECT_EQ(remove->accessibleName(), remove->toolTip());
}

// An overlay keeps the keyboard while it is open: it takes the focus,
// Tab and Shift+Tab go round its own widgets and never reach the page
// below, and Esc closes it and gives the focus back to what opened it.
TEST_F(OverlayKeys, AnOverlayKeepsTheKeyboardAndEscGivesItBack) {
    QWidget* more = Find<QToolButton>(QStringLiteral("toolMore"));
    struct {
        const char* name;
        std::function<QWidget*()> open;  // the overlay, open; the opener has the focus
        std::function<QWidget*()> opener;
    } cases[] = {
        {"record menu",
         [&]() -> QWidget* {
             OpenMenuOf(_bank);
             return Window().RecordPanel();
         },
         [&]() -> QWidget* { return List(); }},
        {"tags",
         [&]() -> QWidget* {
             OpenTags(_bank);
             return Window().RecordPanel();
         },
         [&]() -> QWidget* { return List(); }},
        {"drawer",
         [&]() -> QWidget* {
             more->setFocus(Qt::TabFocusReason);
             Key(Qt::Key_Space);
             EXPECT_TRUE(WaitFor([&] { return Window().Drawer()->IsOpen(); }));
             return Window().Drawer();
         },
         [&]() -> QWidget* { return more; }},
        {"captcha",
         [&]() -> QWidget* {
             more->setFocus(Qt::TabFocusReason);
             auto* captcha = Window().findChild<TKvCaptchaBox*>();
             captcha->ShowBox(true);
             Settle();
             return captcha;
         },
         [&]() -> QWidget* { return more; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* overlay = c.open();
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->isVisible());
        EXPECT_TRUE(overlay->isAncestorOf(QApplication::focusWidget())) << FocusName().toStdString();
        for (const bool forward : {true, false}) {
            QStringList met;
            for (int i = 0; i < 12; ++i) {
                if (forward)
                    Key(Qt::Key_Tab);
                else
                    Key(Qt::Key_Backtab, Qt::ShiftModifier);
                ASSERT_TRUE(overlay->isAncestorOf(QApplication::focusWidget()))
                    << "Tab left the overlay for " << FocusName().toStdString() << " after "
                    << met.join(QLatin1Char(' ')).toStdString();
                met << FocusName();
            }
        }
        Key(Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !overlay->isVisible(); }));
        EXPECT_EQ(QApplication::focusWidget(), c.opener()) << FocusName().toStdString();
    }
}

// WCAG's contrast ratio of two colours (1 to 21; 4.5 is body text's
// minimum, 3 large or secondary text's).
double Contrast(const QColor& a, const QColor& b) {
    const auto lum = [](const QColor& c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The link tip, the settings' detail lines and the list's tag chips take
// their colours from the palette, light and dark: each reads against its
// background, and a chip is drawn in the palette's chip colours.
TEST_F(FaceTest, TipsDetailsAndChipsTakeThePalettesColours) {
    ASSERT_EQ(Db().AddTag(_bank, QStringLiteral("work")), KVR_SUCCESS);
    Settle();
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? KvTheme::DarkPalette() : light);
        Settle();
        const QPalette window = QApplication::palette();

        auto* tip = Find<QWidget>(QStringLiteral("LayoutRecordItemTip"));
        EXPECT_TRUE(tip->autoFillBackground());
        EXPECT_EQ(tip->palette().color(QPalette::Window), window.color(QPalette::ToolTipBase));
        EXPECT_EQ(tip->palette().color(QPalette::WindowText), window.color(QPalette::ToolTipText));
        EXPECT_NE(tip->palette().color(QPalette::Window), List()->palette().color(QPalette::Base))
            << "the tip stands apart from the list above it";
        EXPECT_GE(Contrast(tip->palette().color(QPalette::WindowText), tip->palette().color(QPalette::Window)), 4.5);

        Window().GoToPage(PageOption);
        Settle();
        const auto details =
            Find<QWidget>(QStringLiteral("PageOption"))->findChildren<QLabel*>(QStringLiteral("Detail"));
        ASSERT_FALSE(details.isEmpty());
        for (const QLabel* label : details) {
            const QColor text = label->palette().color(QPalette::WindowText);
            EXPECT_GE(Contrast(text, label->palette().color(QPalette::Window)), 3.0) << label->text().toStdString();
            EXPECT_NE(text, window.color(QPalette::WindowText)) << "a detail is quieter than a title";
        }
        Window().GoToPage(PageHome);
        Settle();

        // The chip is painted in the chip colours, and its text reads on it.
        const QPalette list = List()->palette();
        EXPECT_GE(Contrast(list.color(QPalette::Text), KvTheme::ChipFill(list)), 4.5);
        EXPECT_NE(KvTheme::ChipFill(list), list.color(QPalette::Base));
        const QRect item = List()->visualRect(List()->model()->index(RowOf(_bank), 0));
        const QFontMetrics fm(List()->font());
        const auto chips = KvRecordItemLayout::LayoutChips(QStringLiteral("work"), item,
                                                           [&fm](const QString& t) { return fm.horizontalAdvance(t); });
        ASSERT_EQ(chips.size(), 1u);
        const QImage shot = List()->viewport()->grab().toImage();
        const QPoint inside(chips[0].rect.left() + 4, chips[0].rect.center().y());
        EXPECT_EQ(shot.pixelColor(inside * shot.devicePixelRatio()).rgb(), KvTheme::ChipFill(list).rgb());
    }
}

}  // namespace
