// The window starts without the browser engine: no view, no page and none
// of the engine's processes until a page is shown. Opening a note with the
// mouse makes the engine and renders the note; the help page makes it too.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include "gui_fixture.h"
#include "ui/editor/PageDetail.h"
#include "ui/overlays/KvDrawer.h"
#include "ui/web/KvMdBrowser.h"
#include "web_input.h"

namespace {

// The browser engine's helper processes started by this process.
int EngineProcesses() {
    int count = 0;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1() &&
            text.mid(open + 1, close - open - 1).startsWith("QtWebEngine"))
            ++count;
    }
    return count;
}

class LeanStart : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        const QString path = _home.Path() + QStringLiteral("/lean.kvdbx");
        {
            TestNotebook book;
            ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
            qint64 id = 0;
            ASSERT_EQ(book.AddRecord(id, QStringLiteral("# Shopping\n\nBread and *butter*")), KVR_SUCCESS);
            book.Db().CloseDb();
        }
        SetLastNotebook(path);
        Start();
        ASSERT_EQ(Page(), PageHome);
    }

    KvMdBrowser* Browser() { return Find<KvMdBrowser>(QStringLiteral("WebBrowserMd")); }
    QListView* List() { return Find<QListView>(QStringLiteral("ListViewRecords")); }
    static void ClickOn(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        Settle();
    }

    // No engine yet: the Markdown view has no page and there is no browser
    // view anywhere in the window.
    void ExpectNoEngine() {
        ASSERT_NE(Browser(), nullptr);
        EXPECT_FALSE(Browser()->HasEngine());
        EXPECT_TRUE(Window().findChildren<QWebEngineView*>().isEmpty());
    }
};

TEST_F(LeanStart, NoEngineUntilANoteIsOpenedThenItRendersTheNote) {
    // The list painted, the scheme and font applied, a while of the event
    // loop: still nothing of the engine.
    ASSERT_GT(List()->model()->rowCount(), 0);
    Settle(300);
    ExpectNoEngine();
    // The engine's processes live as long as the process that started
    // them: this holds in a process of its own (as the tests run).
    EXPECT_EQ(EngineProcesses(), 0);

    QSignalSpy loaded(Browser(), &KvMdBrowser::PageLoaded);
    const QRect row = List()->visualRect(List()->model()->index(0, 0));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_EQ(Page(), PageDetail);
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_TRUE(Browser()->HasEngine());
    EXPECT_EQ(Window().findChildren<QWebEngineView*>().size(), 1);
    EXPECT_TRUE(Window().findChildren<QWebEngineView*>().first()->isVisible());
    EXPECT_GT(EngineProcesses(), 0);
    EXPECT_EQ(KvWebInput::Js(Browser(), QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("Shopping"));
    EXPECT_EQ(KvWebInput::Js(Browser(), QStringLiteral("document.querySelector('em').textContent")).toString(),
              QStringLiteral("butter"));
}

// The help page is a page of the same view: it makes the engine and shows
// the help text.
TEST_F(LeanStart, TheHelpPageMakesTheEngine) {
    ExpectNoEngine();
    QSignalSpy loaded(Browser(), &KvMdBrowser::PageLoaded);
    ClickOn(Find<QToolButton>(QStringLiteral("toolMore")));
    ASSERT_TRUE(WaitFor([this] { return Window().Drawer()->Panel()->pos().x() == 0; }));
    ClickOn(Find<QToolButton>(QStringLiteral("toolHelp")));
    ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_TRUE(Find<TPageDetail>(QStringLiteral("PageDetail"))->IsHelpShown());
    EXPECT_TRUE(Browser()->HasEngine());
    EXPECT_FALSE(KvWebInput::Js(Browser(), QStringLiteral("document.body.textContent.trim()")).toString().isEmpty());
}

}  // namespace
