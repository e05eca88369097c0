// The fixture of the desktop face's window tests: a returning user, the
// English texts, and a notebook of a plain note and a sign-in record, open
// in the shown, active window; with the clicks and keys those tests use.
#pragma once

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QToolButton>

#include "gui_fixture.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "ui/editor/PageDetail.h"
#include "ui/list/PageHome.h"

class FaceFixture : public GuiFixture {
protected:
    void SetUp() override {
        MarkReturningUser();
        PinLanguage(QStringLiteral("en"));
        const QString path = _home.Path() + QStringLiteral("/face.kvdbx");
        {
            TestNotebook book;
            ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
            ASSERT_EQ(book.AddRecord(_plain, QStringLiteral("# Plain\nJust words")), KVR_SUCCESS);
            ASSERT_EQ(book.AddRecord(_bank, QStringLiteral("# Bank\nThe bank's sign-in"),
                                     QStringLiteral("https://bank.example/"), QStringLiteral("alice"),
                                     QStringLiteral("s3cret!")),
                      KVR_SUCCESS);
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
    QListView* List() { return Find<QListView>(QStringLiteral("ListViewRecords")); }
    QLineEdit* Field(const char* name) { return Find<QLineEdit>(QString::fromLatin1(name)); }
    qint64 OpenId() { return Program().Storage().FDMemTableRecord->AsInt(KvField::Id); }

    void ResizeTo(int width) {
        Window().resize(width, 800);
        Settle();
        ASSERT_EQ(Window().width(), width);
    }
    static void ClickOn(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        Settle();
    }
    void ClickTool(const char* name) { ClickOn(Find<QToolButton>(QString::fromLatin1(name))); }
    // A click on the title of a list row (the middle of the row's text).
    void ClickRow(int row) {
        const QRect r = List()->visualRect(List()->model()->index(row, 0));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, r.center());
        Settle();
    }
    // A key as the keyboard sends it: to the focused widget, else the window.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &Window(), static_cast<Qt::Key>(key), modifiers);
        Settle();
    }
    static QToolButton* ActionButton(QLineEdit* edit, const char* action) {
        for (QToolButton* b : edit->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(action)) return b;
        return nullptr;
    }
    // The open record's text as stored in the notebook.
    QString StoredDoc(qint64 id) {
        TestNotebook book;
        EXPECT_EQ(book.Open(_home.Path() + QStringLiteral("/face.kvdbx")), KVR_SUCCESS);
        EXPECT_GT(book.Locate(id), 0);
        EXPECT_EQ(book.Db().FetchRecord(QString()), KVR_SUCCESS);
        const QString doc = book.Record().AsString(QStringLiteral("doc"));
        book.Db().CloseDb();
        return doc;
    }

    // Where the keyboard is: the focused widget's name, or its nearest
    // named owner's for the parts a widget is made of.
    static QString FocusName() {
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) return w->objectName();
        return QStringLiteral("<none>");
    }

    TPageHome* Home() { return Find<TPageHome>(QStringLiteral("PageHome")); }
    // The open record's row is the list's current one and is drawn
    // highlighted: its background differs from every other row's.
    void ExpectMarkedRow(int row) {
        EXPECT_EQ(Home()->MarkedRecord(), OpenId());
        EXPECT_EQ(List()->currentIndex().row(), row);
        const QImage shot = List()->viewport()->grab().toImage();
        const auto fill = [&](int r) {
            const QRect rect = List()->visualRect(List()->model()->index(r, 0));
            return shot.pixelColor(QPoint(rect.left() + 6, rect.top() + 3) * shot.devicePixelRatio());
        };
        for (int other = 0; other < List()->model()->rowCount(); ++other) {
            if (other != row) {
                EXPECT_NE(fill(other), fill(row)) << "row " << other;
            }
        }
    }

    // The list row showing a record.
    int RowOf(qint64 id) {
        KvMemTable& headers = *Program().Storage().FDMemTableHeaders;
        for (int row = 0; row < headers.RecordCount(); ++row)
            if (headers.ValueAt(row, KvField::Id).toLongLong() == id) return row;
        return -1;
    }

    qint64 _plain = 0;
    qint64 _bank = 0;
};
