// The window on a screen at 200 % (this test program starts its
// application with a scale factor of 2): icons are drawn for the screen's
// pixels rather than enlarged from small pictures, and the texts and
// buttons of both layouts keep the room they ask for.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>

#include "face_fixture.h"

namespace {

class ScaleTest : public FaceFixture {
protected:
    void OpenBank() { ClickRow(RowOf(_bank)); }
};

// Every icon comes out with the screen's pixels: a 24 point icon is a
// picture 48 pixels wide, made for a ratio of 2, whatever size is asked.
TEST_F(ScaleTest, IconsAreDrawnForTheScreensPixels) {
    ASSERT_DOUBLE_EQ(Window().devicePixelRatioF(), 2.0);
    ResizeTo(1280);
    OpenBank();
    ASSERT_EQ(Page(), PageDetail);
    QList<QPair<QString, QIcon>> icons;
    for (const char* name : {"toolMore", "toolSync", "toolLock", "toolAdd", "toolBack", "toolEdit", "toolArchive",
                             "toolOpenLink"}) {
        auto* button = Find<QToolButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        icons.append({QString::fromLatin1(name), button->icon()});
    }
    auto* password = Find<QLineEdit>(QStringLiteral("EditPwd"));
    for (QAction* action : password->actions()) icons.append({action->objectName(), action->icon()});
    for (const auto& [name, icon] : icons) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(icon.isNull());
        for (const int side : {16, 22, 24, 36}) {
            const QPixmap picture = icon.pixmap(QSize(side, side), 2.0);
            EXPECT_DOUBLE_EQ(picture.devicePixelRatio(), 2.0) << side;
            EXPECT_EQ(picture.size(), QSize(2 * side, 2 * side)) << side;
        }
    }
    // The pictures drawn by the program itself.
    Window().GoToPage(PageInputPwd);
    Settle();
    const QPixmap lock = Find<QLabel>(QStringLiteral("ImageInputPwd"))->pixmap();
    EXPECT_DOUBLE_EQ(lock.devicePixelRatio(), 2.0);
}

// In the wide and the narrow layout, every text and button has at least the
// room it asks for, and no two controls of a toolbar overlap.
TEST_F(ScaleTest, NothingIsClippedInEitherLayout) {
    const char* keyWidgets[] = {"toolMore",      "ComboBoxView",  "LabelCounts",      "toolSync",
                                "toolLock",      "toolAdd",       "ButtonSearchScope", "toolBack",
                                "LabelTitle",    "ComboBoxColor", "ComboBoxFontSize", "toolEdit",
                                "toolArchive",   "LabelEditLogin", "LabelEditPwd",    "LabelEditUrl",
                                "toolOpenLink"};
    for (const int width : {1280, 700}) {
        SCOPED_TRACE(width);
        ResizeTo(width);
        for (const bool open : {false, true}) {
            SCOPED_TRACE(open ? "record open" : "list");
            if (open) OpenBank();
            int checked = 0;
            for (const char* name : keyWidgets) {
                QWidget* w = Find<QWidget>(QString::fromLatin1(name));
                ASSERT_NE(w, nullptr) << name;
                if (!w->isVisible()) continue;
                ++checked;
                const QSize room = w->minimumSizeHint().expandedTo(qobject_cast<QLabel*>(w) ? w->sizeHint() : QSize());
                EXPECT_GE(w->width(), room.width()) << name;
                EXPECT_GE(w->height(), room.height()) << name;
            }
            EXPECT_GT(checked, 3);
            for (const char* bar : {"HeaderMaster", "ToolbarDetail"}) {
                QWidget* toolbar = Find<QWidget>(QString::fromLatin1(bar));
                if (!toolbar->isVisible()) continue;
                QList<QWidget*> controls;
                for (QWidget* c : toolbar->findChildren<QWidget*>())
                    if (c->isVisible() && (qobject_cast<QToolButton*>(c) || qobject_cast<QComboBox*>(c)))
                        controls.append(c);
                for (int i = 0; i < controls.size(); ++i)
                    for (int j = i + 1; j < controls.size(); ++j) {
                        const QRect a(controls[i]->mapTo(toolbar, QPoint(0, 0)), controls[i]->size());
                        const QRect b(controls[j]->mapTo(toolbar, QPoint(0, 0)), controls[j]->size());
                        EXPECT_FALSE(a.intersects(b)) << controls[i]->objectName().toStdString() << " and "
                                                      << controls[j]->objectName().toStdString();
                    }
            }
            if (open) {
                QTest::keyClick(&Window(), Qt::Key_Escape);
                Settle();
                ASSERT_EQ(Page(), PageHome);
            }
        }
    }
}

}  // namespace
