// The record page as a daily tool, driven with the mouse and the keyboard
// on the real window: a new note takes the keyboard, Enter in the tag box
// adds each tag and the box grows with its chips, only a plain click in a
// rendered note starts editing, every colour scheme keeps links, code and
// quotes readable, the copy buttons and the clipboard that forgets a copied
// password, the password pages' eye, and fields that stay readable.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEngineSettings>
#include <algorithm>
#include <cmath>

#include "gui_fixture.h"
#include "shell/KvClock.h"
#include "storage/KvDataRecords.h"
#include "ui/common/KvHost.h"
#include "ui/editor/KvColorSchemes.h"
#include "ui/editor/KvSecretClipboard.h"
#include "ui/editor/PageDetail.h"
#include "ui/overlays/KvRecordPanel.h"
#include "ui/tags/KvTagChips.h"
#include "ui/tags/KvTagsPanel.h"
#include "web_input.h"

namespace {

const QString kPlain = QStringLiteral("Plain words to click on and to select across the line");
const QString kLinked = QStringLiteral("Read [the manual](https://example.org/manual) first");
const QString kRefresh = QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=kvweb://enter/\">\n\nRefreshing");
const QString kParts = QStringLiteral("Text with [a link](https://example.org/) and `code`\n\n> a quote\n");

class NotesTest : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        _opened = InstallLauncherStandIn();
        const QString path = _home.Path() + QStringLiteral("/notes.kvdbx");
        {
            TestNotebook book;
            ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
            for (const QString& doc : {kPlain, kLinked, kRefresh, kParts}) {
                qint64 id = 0;
                ASSERT_EQ(book.AddRecord(id, doc), KVR_SUCCESS);
                _ids[doc] = id;
            }
            book.Db().CloseDb();
        }
        SetLastNotebook(path);
        Start();
        ASSERT_EQ(Page(), PageHome);
        Window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    }

    TPageDetail* Detail() { return Find<TPageDetail>(QStringLiteral("PageDetail")); }
    QPlainTextEdit* Memo() { return Find<QPlainTextEdit>(QStringLiteral("MemoDoc")); }
    KvMdBrowser* Browser() { return Find<KvMdBrowser>(QStringLiteral("WebBrowserMd")); }
    QLineEdit* Field(const char* name) { return Find<QLineEdit>(QString::fromLatin1(name)); }
    QString Opened() {
        QFile f(_opened);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A left click of the mouse in the middle of the widget.
    static void ClickOn(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        Settle();
    }
    void ClickTool(const char* name) { ClickOn(Find<QToolButton>(QString::fromLatin1(name))); }
    // The button a line edit shows for one of its actions.
    static QToolButton* ActionButton(QLineEdit* edit, const char* action) {
        for (QToolButton* b : edit->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(action)) return b;
        return nullptr;
    }
    // Keys as the keyboard sends them: to whichever widget has the focus.
    static void Keys(const QString& text) {
        for (const QChar c : text) {
            QWidget* target = QApplication::focusWidget();
            if (c == QLatin1Char('\n'))
                QTest::keyClick(target, Qt::Key_Return);
            else
                QTest::keyClicks(target, QString(c));
        }
        Settle();
    }

    // Opens the record in view mode and waits for its page.
    void OpenRendered(const QString& doc) {
        QSignalSpy loaded(Browser(), &KvMdBrowser::PageLoaded);
        ASSERT_EQ(Db().LocateRecord(_ids.value(doc)), KVR_SUCCESS);
        Window().OpenRecord();
        ASSERT_EQ(Page(), PageDetail);
        ASSERT_FALSE(Detail()->IsEditMode());
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
        ASSERT_TRUE(loaded.first().first().toBool());
    }
    QString Js(const QString& script) { return KvWebInput::Js(Browser(), script).toString(); }

    QMap<QString, qint64> _ids;
    QString _opened;
};

// "+" and typing right away: every key reaches the editor (no button is
// pressed by the first space), and the text starts empty, so "# " makes a
// heading.
TEST_F(NotesTest, NewNoteTakesTheKeyboard) {
    ClickTool("toolAdd");
    ASSERT_EQ(Page(), PageDetail);
    EXPECT_EQ(QApplication::focusWidget(), Memo());
    EXPECT_EQ(Memo()->toPlainText(), QString());

    Keys(QStringLiteral("# Title\nHello world"));
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("# Title\nHello world"));

    QSignalSpy loaded(Browser(), &KvMdBrowser::PageLoaded);
    ClickTool("toolDone");
    ASSERT_FALSE(Detail()->IsEditMode());
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")),
              QStringLiteral("Title"));
    EXPECT_EQ(Db().Records().RecordsGetNumber(), 5);

    // An untouched new note is still not stored.
    ClickTool("toolBack");
    ClickTool("toolAdd");
    EXPECT_EQ(QApplication::focusWidget(), Memo());
    ClickTool("toolBack");
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Db().Records().RecordsGetNumber(), 5);

    // A login typed into a new note without a line of text is not dropped
    // on the way out: the page stays and says why.
    ClickTool("toolAdd");
    ClickTool("toolExpand");
    ClickOn(Find<QLineEdit>(QStringLiteral("EditLogin")));
    Keys(QStringLiteral("alice"));
    ClickTool("toolBack");
    EXPECT_EQ(Page(), PageDetail);
    auto* strip = Find<QLabel>(QStringLiteral("LabelMessage"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(Db().Records().RecordsGetNumber(), 5);
    ClickOn(Memo());
    Keys(QStringLiteral("Bank"));
    ClickTool("toolBack");
    EXPECT_EQ(Page(), PageHome);
    EXPECT_EQ(Db().Records().RecordsGetNumber(), 6);
}

// Enter typed into the tag box adds the tag and empties the box, so the
// next word is a tag of its own; the box grows as chips wrap onto new
// lines, and every chip stays whole.
TEST_F(NotesTest, EnterInTheTagBoxAddsEachTagAndTheBoxGrowsWithItsChips) {
    ASSERT_EQ(Db().LocateRecord(_ids.value(kPlain)), KVR_SUCCESS);
    Window().ShowRecordPanel(kvrpTags);
    TKvRecordPanel* panel = Window().RecordPanel();
    ASSERT_TRUE(panel->IsShown());
    auto* box = qobject_cast<TKvTagsBox*>(panel->Box(kvrpTags));
    ASSERT_NE(box, nullptr);
    auto* combo = box->findChild<QComboBox*>(QStringLiteral("ComboEditTag"));
    ClickOn(combo->lineEdit());
    ASSERT_TRUE(combo->hasFocus() || combo->lineEdit()->hasFocus());

    Keys(QStringLiteral("money\nbank\n"));
    EXPECT_EQ(Db().Records().GetTags(), QStringLiteral("money,bank"));
    EXPECT_TRUE(combo->currentText().isEmpty());
    const int oneLine = box->height();
    EXPECT_GE(box->width(), TKvRecordPanel::kMinBoxWidth);

    const auto chipsWhole = [&] {
        const std::vector<QToolButton*> chips = box->Chips().Chips();
        return !chips.empty() && std::all_of(chips.begin(), chips.end(), [](QToolButton* chip) {
            return chip->isVisible() && chip->visibleRegion().boundingRect() == chip->rect();
        });
    };
    EXPECT_TRUE(WaitFor(chipsWhole));
    for (int i = 1; i <= 12; ++i) Keys(QStringLiteral("groceries %1\n").arg(i));
    EXPECT_EQ(box->Chips().Chips().size(), 14u);
    EXPECT_TRUE(WaitFor(chipsWhole)) << "a chip is cut off";
    EXPECT_GT(box->height(), oneLine);
    EXPECT_TRUE(panel->rect().contains(box->geometry()));
}

// Editing starts from a plain click of the mouse in the text, and from
// nothing else: not a click on a link (which opens it outside), not the
// end of a selection or a double click that selects a word (the text is
// copied from the view), not the note sending itself to the click address.
TEST_F(NotesTest, OnlyAPlainClickInARenderedNoteStartsEditing) {
    enum class Act { ClickText, ClickLink, SelectText, DoubleClickWord, Nothing };
    const struct {
        const char* what;
        QString doc;
        Act act;
        bool edits;
        QString opened;
    } cases[] = {
        {"plain click", kPlain, Act::ClickText, true, QString()},
        {"click on a link", kLinked, Act::ClickLink, false, QStringLiteral("https://example.org/manual\n")},
        {"selecting text", kPlain, Act::SelectText, false, QString()},
        {"double click on a word", kPlain, Act::DoubleClickWord, false, QString()},
        {"a note that refreshes to the click address", kRefresh, Act::Nothing, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(_opened);
        OpenRendered(c.doc);
        KvMdBrowser* view = Browser();
        switch (c.act) {
            case Act::ClickText:
                KvWebInput::Click(view, KvWebInput::PointOf(view, QStringLiteral("p")));
                break;
            case Act::ClickLink:
                KvWebInput::Click(view, KvWebInput::PointOf(view, QStringLiteral("a")));
                break;
            case Act::SelectText:
                KvWebInput::Drag(view, KvWebInput::PointOf(view, QStringLiteral("p"), 0.02),
                                 KvWebInput::PointOf(view, QStringLiteral("p"), 0.6));
                break;
            case Act::DoubleClickWord:
                KvWebInput::DoubleClick(view, KvWebInput::PointOf(view, QStringLiteral("p"), 0.1));
                break;
            case Act::Nothing:
                break;
        }
        if (c.edits) {
            EXPECT_TRUE(WaitFor([&] { return Detail()->IsEditMode(); }));
        } else {
            if (!c.opened.isEmpty()) {
                EXPECT_TRUE(WaitFor([&] { return !Opened().isEmpty(); }));
            }
            Settle(800);  // room for a wrong switch to edit mode
            EXPECT_FALSE(Detail()->IsEditMode());
        }
        EXPECT_EQ(Opened(), c.opened);
        if (c.act == Act::SelectText || c.act == Act::DoubleClickWord) {
            EXPECT_FALSE(Js(QStringLiteral("window.getSelection().toString()")).isEmpty());
        }
        ClickTool("toolBack");
        ASSERT_EQ(Page(), PageHome);
    }
}

// The contrast ratio of the web's accessibility guidelines.
double Contrast(const QColor& a, const QColor& b) {
    const auto lum = [](const QColor& c) {
        const auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor CssColor(const QString& rgb) {
    const auto m = QRegularExpression(QStringLiteral("rgba?\\((\\d+), (\\d+), (\\d+)")).match(rgb);
    return m.hasMatch() ? QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QColor();
}

// Each scheme chosen in the colour selector: the note's link, code and
// quote take the scheme's colours, readable on its background, and the
// font list ends in a face the machine has.
TEST_F(NotesTest, EverySchemeKeepsLinksCodeAndQuotesReadable) {
    OpenRendered(kParts);
    auto* combo = Find<QComboBox>(QStringLiteral("ComboBoxColor"));
    ASSERT_TRUE(combo->isVisible());
    combo->setFocus();
    for (int scheme = 0; scheme < KvColorSchemes::kSchemeCount; ++scheme) {
        const QString name = KvColorSchemes::SchemeNames()[scheme];
        SCOPED_TRACE(name.toStdString());
        QSignalSpy loaded(Browser(), &KvMdBrowser::PageLoaded);
        QTest::keyClick(combo, scheme == 0 ? Qt::Key_Home : Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), scheme);
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
        const QColor background = CssColor(Js(QStringLiteral("getComputedStyle(document.body).backgroundColor")));
        ASSERT_EQ(background.name(), KvColorSchemes::Background(scheme).name());
        const struct {
            const char* selector;
            QColor expected;
        } parts[] = {{"a", KvColorSchemes::LinkColor(scheme)},
                     {"code", KvColorSchemes::CodeColor(scheme)},
                     {"blockquote", KvColorSchemes::QuoteColor(scheme)}};
        for (const auto& p : parts) {
            const QColor shown = CssColor(Js(
                QStringLiteral("getComputedStyle(document.querySelector('%1')).color").arg(QLatin1String(p.selector))));
            EXPECT_EQ(shown.name(), p.expected.name()) << p.selector;
            EXPECT_GE(Contrast(shown, background), 4.5) << p.selector;
        }
    }
    EXPECT_TRUE(
        Js(QStringLiteral("getComputedStyle(document.body).fontFamily")).endsWith(QStringLiteral("sans-serif")));
    const QString sans = Browser()->page()->settings()->fontFamily(QWebEngineSettings::SansSerifFont);
    EXPECT_TRUE(QFontDatabase::hasFamily(sans)) << sans.toStdString();
}

class CopyTest : public NotesTest {
protected:
    // A new note with a login and a password typed into its fields.
    void TypeSignIn() {
        ClickTool("toolAdd");
        Keys(QStringLiteral("bank"));
        ClickTool("toolExpand");
        ClickOn(Field("EditLogin"));
        Keys(QStringLiteral("alice"));
        ClickOn(Field("EditPwd"));
        Keys(QStringLiteral("s3cret!"));
        ASSERT_EQ(Field("EditPwd")->text(), QStringLiteral("s3cret!"));
    }
    static QString ClipText() { return QGuiApplication::clipboard()->text(); }
    static QByteArray ClipHint() {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime ? mime->data(KvSecretClipboard::kHintFormat) : QByteArray();
    }
    KvSecretClipboard* Clip() { return Window().findChild<KvSecretClipboard*>(); }
    void TearDown() override {
        NotesTest::TearDown();
        KvClock::Reset();
    }
};

TEST_F(CopyTest, CopyButtonsPutTheFieldsOnTheClipboard) {
    TypeSignIn();
    ClickOn(ActionButton(Field("EditLogin"), "ActionCopyLogin"));
    EXPECT_EQ(ClipText(), QStringLiteral("alice"));
    EXPECT_TRUE(ClipHint().isEmpty()) << "a login is no secret";
    ClickOn(ActionButton(Field("EditPwd"), "ActionCopyPassword"));
    EXPECT_EQ(ClipText(), QStringLiteral("s3cret!"));
    EXPECT_EQ(ClipHint(), QByteArrayLiteral("secret"));
    EXPECT_EQ(Field("EditPwd")->echoMode(), QLineEdit::Password) << "copying does not show it";

    // The clock moves; the timer that watches it clears the clipboard.
    KvClock::Set(2'000'000'000);
    ClickOn(ActionButton(Field("EditPwd"), "ActionCopyPassword"));
    KvClock::Advance(30);
    EXPECT_TRUE(WaitFor([] { return ClipText().isEmpty(); }));
}

TEST_F(CopyTest, ACopiedPasswordIsClearedUnlessSomethingElseWasCopied) {
    TypeSignIn();
    QToolButton* copy = ActionButton(Field("EditPwd"), "ActionCopyPassword");
    const struct {
        const char* what;
        const char* setting;  // ClipboardClearSeconds in the settings file; null: none
        bool otherCopied;
        int before, after;  // seconds: still there after `before`, gone after `after`
    } cases[] = {
        {"default of 30 seconds", nullptr, false, 29, 30},         {"set to 5 seconds", "5", false, 4, 5},
        {"something else copied since", nullptr, true, 29, 30},    {"0: never cleared", "0", false, 29, 3600},
        {"unreadable setting: 30 seconds", "soon", false, 29, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            QSettings ini(TKvAppConfig::GetIniFileName(), QSettings::IniFormat);
            if (c.setting)
                ini.setValue(QStringLiteral("UI/ClipboardClearSeconds"), QString::fromLatin1(c.setting));
            else
                ini.remove(QStringLiteral("UI/ClipboardClearSeconds"));
        }
        KvClock::Set(2'000'000'000);
        ClickOn(copy);
        ASSERT_EQ(ClipText(), QStringLiteral("s3cret!"));
        if (c.otherCopied) QGuiApplication::clipboard()->setText(QStringLiteral("other text"));
        const QString expectedAfter = c.otherCopied                                   ? QStringLiteral("other text")
                                      : QByteArray(c.setting ? c.setting : "") == "0" ? QStringLiteral("s3cret!")
                                                                                      : QString();
        KvClock::Advance(c.before);
        Clip()->CheckDue();
        EXPECT_EQ(ClipText(), c.otherCopied ? QStringLiteral("other text") : QStringLiteral("s3cret!"));
        KvClock::Advance(c.after - c.before);
        Clip()->CheckDue();
        EXPECT_EQ(ClipText(), expectedAfter);
    }
}

// The password field's eye is the one of the password pages, and it shows
// the password while checked.
TEST_F(CopyTest, PasswordFieldHasThePasswordPagesEye) {
    TypeSignIn();
    QLineEdit* pwd = Field("EditPwd");
    QToolButton* eye = ActionButton(pwd, "ActionDisplayPassword");
    ASSERT_NE(eye, nullptr);
    auto* lockEye = Window().findChild<QAction*>(QStringLiteral("EyeInputPassword"));
    ASSERT_NE(lockEye, nullptr);
    EXPECT_EQ(eye->defaultAction()->icon().pixmap(24, 24).toImage(), lockEye->icon().pixmap(24, 24).toImage());
    EXPECT_EQ(eye->defaultAction()->toolTip(), lockEye->toolTip());
    ClickOn(eye);
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Normal);
    ClickOn(eye);
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
}

// Whichever field has the focus, none of the three shrinks below a
// readable width: side by side in a wide window, one under the other in a
// narrow one (the window keeps its width).
TEST_F(CopyTest, FieldsKeepAReadableWidthWhicheverHasTheFocus) {
    TypeSignIn();
    QLineEdit* fields[] = {Field("EditLogin"), Field("EditPwd"), Field("EditUrl")};
    for (const int width : {900, 420}) {
        SCOPED_TRACE(width);
        Window().resize(width, 700);
        Settle();
        ASSERT_EQ(Window().width(), width);
        for (QLineEdit* focused : fields) {
            SCOPED_TRACE(focused->objectName().toStdString());
            ClickOn(focused);
            ASSERT_TRUE(focused->hasFocus());
            for (QLineEdit* f : fields) {
                const int readable = 12 * f->fontMetrics().averageCharWidth();
                EXPECT_GE(f->width(), readable) << f->objectName().toStdString();
            }
            EXPECT_EQ(Window().width(), width);
        }
    }
}

}  // namespace

// The generator under the password field: a click opens it with a fresh
// password and its entropy, the options change the draw, "Use" puts it in
// the field; its texts follow the language at once.
TEST_F(CopyTest, GeneratorPopupPutsAFreshPasswordInTheField) {
    TypeSignIn();
    ClickOn(ActionButton(Field("EditPwd"), "ActionGeneratePassword"));
    auto* popup = Window().findChild<QFrame*>(QStringLiteral("PopupGenerator"));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(WaitFor([&] { return popup->isVisible(); }));
    auto* generated = popup->findChild<QLineEdit*>(QStringLiteral("EditGenerated"));
    auto* entropy = popup->findChild<QLabel*>(QStringLiteral("LabelEntropy"));
    auto* use = popup->findChild<QPushButton*>(QStringLiteral("ButtonUsePassword"));
    const auto check = [&](const char* name) { return popup->findChild<QCheckBox*>(QLatin1String(name)); };
    const auto tick = [&](const char* name) {
        QCheckBox* box = check(name);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        Settle();
    };
    EXPECT_EQ(generated->text().size(), 20);
    EXPECT_TRUE(entropy->text().contains(QStringLiteral("位"))) << entropy->text().toStdString();
    EXPECT_FALSE(generated->text().contains(QRegularExpression(QStringLiteral("[0Oo1Il|]"))));

    // Digits only: twenty of them.
    for (const char* name : {"CheckLower", "CheckUpper", "CheckSymbols"}) tick(name);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[2-9]{20}$")).match(generated->text()).hasMatch())
        << generated->text().toStdString();
    // No class at all: nothing to use, and the popup says why.
    tick("CheckDigits");
    EXPECT_FALSE(use->isEnabled());
    EXPECT_EQ(entropy->text(), Window().GetLocalText(QStringLiteral("Choose at least one character class")));
    // A passphrase of six words from the list.
    tick("CheckPassphrase");
    EXPECT_EQ(generated->text().split(u'-').size(), 6) << generated->text().toStdString();
    EXPECT_TRUE(use->isEnabled());

    Window().SetLanguageChoice(QStringLiteral("en"));
    Settle();
    EXPECT_EQ(use->text(), QStringLiteral("Use"));
    EXPECT_TRUE(entropy->text().startsWith(QStringLiteral("Entropy: 77.5 bits"))) << entropy->text().toStdString();
    Window().SetLanguageChoice(QStringLiteral("cn"));
    Settle();
    EXPECT_EQ(use->text(), QStringLiteral("使用"));

    const QString phrase = generated->text();
    ClickOn(use);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Field("EditPwd")->text(), phrase);
}

// A document with an otpauth:// address shows its code and the seconds
// left by the program's clock; the copy button puts the code on the
// clipboard as a secret; a broken address says why in the window's
// language.
TEST_F(CopyTest, OneTimeCodeRowFollowsTheClockAndCopies) {
    KvClock::Set(59);
    ClickTool("toolAdd");
    Keys(QStringLiteral("bank\notpauth://totp/Bank:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8"));
    auto* row = Window().findChild<QWidget*>(QStringLiteral("PanelTotp"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(WaitFor([&] { return row->isVisible(); }));
    auto* code = row->findChild<QLabel*>(QStringLiteral("LabelTotpCode"));
    auto* left = row->findChild<QLabel*>(QStringLiteral("LabelTotpLeft"));
    // The RFC 6238 answer for 59 seconds, SHA-1, eight digits.
    EXPECT_EQ(code->text(), QStringLiteral("94287082"));
    EXPECT_EQ(left->text(), QStringLiteral("还剩 1 秒"));
    KvClock::Set(1111111109);
    EXPECT_TRUE(WaitFor([&] { return code->text() == QStringLiteral("07081804"); })) << code->text().toStdString();
    ClickOn(row->findChild<QToolButton*>(QStringLiteral("toolCopyTotp")));
    EXPECT_EQ(ClipText(), QStringLiteral("07081804"));
    EXPECT_EQ(ClipHint(), QByteArrayLiteral("secret"));

    Keys(QStringLiteral("&algorithm=MD5"));
    EXPECT_TRUE(code->text().isEmpty());
    EXPECT_EQ(left->text(), QStringLiteral("一次性验证码地址的算法未知"));
    Window().SetLanguageChoice(QStringLiteral("en"));
    Settle();
    EXPECT_EQ(left->text(), QStringLiteral("The one-time address names an unknown algorithm"));
    Window().SetLanguageChoice(QStringLiteral("cn"));
    Settle();
}
