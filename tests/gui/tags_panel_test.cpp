// The tag area on a record of the running window's notebook: chips follow
// the record's tags, the same text keeps them, removing a chip removes the
// tag and adding it back brings the chip back, typed tags are added on
// Enter's release or "New tag", and a tag the notebook refuses is reported.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "gui_fixture.h"
#include "storage/KvDb.h"
#include "ui/tags/KvTagChips.h"
#include "ui/tags/KvTagsPanel.h"

namespace {

class TagsFixture : public GuiFixture {
protected:
    void SetUp() override {
        const QString path = _home.Path() + QStringLiteral("/tags.kvdbx");
        {
            TestNotebook book;
            ASSERT_EQ(book.CreateAndOpen(path), KVR_SUCCESS);
            qint64 other = 0;
            ASSERT_EQ(book.AddRecord(other, QStringLiteral("other\nrecord")), KVR_SUCCESS);
            ASSERT_EQ(book.Db().AddTag(other, QStringLiteral("travel")), KVR_SUCCESS);
            ASSERT_EQ(book.AddRecord(_id, QStringLiteral("tagged\nrecord")), KVR_SUCCESS);
            ASSERT_EQ(book.Db().AddTag(_id, QStringLiteral("work")), KVR_SUCCESS);
            ASSERT_EQ(book.Db().AddTag(_id, QStringLiteral("home")), KVR_SUCCESS);
            book.Db().CloseDb();
        }
        MarkReturningUser();
        SetLastNotebook(path);
        Start();
        ASSERT_EQ(Db().LocateRecord(_id), KVR_SUCCESS);
        _box = new TKvTagsBox(Window(), &Window());
        _box->setGeometry(0, 0, 500, 300);
        _box->show();
        _box->raise();
        Settle();
        _combo = _box->findChild<QComboBox*>(QStringLiteral("ComboEditTag"));
        ASSERT_NE(_combo, nullptr);
    }

    QStringList ChipTexts() {
        QStringList texts;
        for (const QToolButton* chip : _box->Chips().Chips()) texts << chip->text();
        return texts;
    }
    QToolButton* Chip(const QString& tag) {
        for (QToolButton* chip : _box->Chips().Chips())
            if (chip->text() == tag) return chip;
        return nullptr;
    }
    // Types the text into the tag box and releases Enter there.
    void TypeTag(const QString& text) {
        QTest::keyClicks(_combo->lineEdit(), text);
        QTest::keyClick(_combo->lineEdit(), Qt::Key_Return);
        Settle();
    }

    qint64 _id = 0;
    TKvTagsBox* _box = nullptr;
    QComboBox* _combo = nullptr;
};

TEST_F(TagsFixture, ChipsFollowTheTagsAndTheSameTextKeepsThem) {
    EXPECT_EQ(ChipTexts(), (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
    for (const QToolButton* chip : _box->Chips().Chips()) {
        EXPECT_EQ(chip->objectName(), QStringLiteral("ButtonStyleTagKv"));
        EXPECT_EQ(chip->height(), 36);
        const auto* remove = chip->findChild<QToolButton*>(QStringLiteral("cleareditbutton"));
        ASSERT_NE(remove, nullptr);
        // The text stands whole left of the remove button, which keeps to
        // the chip's right end.
        EXPECT_GE(remove->x(), 10 + chip->fontMetrics().horizontalAdvance(chip->text()));
        EXPECT_LE(remove->geometry().right(), chip->width() - 1);
        EXPECT_EQ(remove->size(), QSize(16, 16));
        EXPECT_TRUE(remove->text().isEmpty());
    }
    // The drop-down offers the notebook's tags; the box starts empty.
    EXPECT_GE(_combo->findText(QStringLiteral("travel")), 0);
    EXPECT_TRUE(_combo->currentText().isEmpty());

    const std::vector<QToolButton*> before = _box->Chips().Chips();
    _box->Chips().SetTags(QStringLiteral("work,home"));
    EXPECT_EQ(_box->Chips().Chips(), before) << "the same text keeps the chips";
    _box->RefreshRecordTag();
    EXPECT_EQ(_box->Chips().Chips(), before);

    _box->Chips().SetTags(QStringLiteral("home"));
    EXPECT_EQ(ChipTexts(), QStringList{QStringLiteral("home")});
    _box->Chips().SetTags(QString());
    EXPECT_TRUE(_box->Chips().Chips().empty());
    EXPECT_TRUE(_box->Chips().TagsString().isEmpty());
}

TEST_F(TagsFixture, RemovingAChipRemovesTheTagAndAddingItBackBringsItBack) {
    QToolButton* home = Chip(QStringLiteral("home"));
    ASSERT_NE(home, nullptr);
    QPointer<QToolButton> gone(home);
    QTest::mouseClick(home->findChild<QToolButton*>(QStringLiteral("cleareditbutton")), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(gone.isNull()) << "the chip is released after the click";
    EXPECT_EQ(ChipTexts(), QStringList{QStringLiteral("work")});
    EXPECT_EQ(Db().Records().GetTags(), QStringLiteral("work"));

    // The chips were changed in place: the old text rebuilds them.
    _box->Chips().SetTags(QStringLiteral("work,home"));
    EXPECT_EQ(ChipTexts(), (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
    _box->RefreshRecordTag();
    EXPECT_EQ(ChipTexts(), QStringList{QStringLiteral("work")});

    TypeTag(QStringLiteral("home"));
    EXPECT_EQ(ChipTexts(), (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
    EXPECT_EQ(Db().Records().GetTags(), QStringLiteral("work,home"));
    EXPECT_TRUE(_combo->currentText().isEmpty());
}

TEST_F(TagsFixture, TypedTagsAreAddedOnceAndTheBoxIsAlwaysCleared) {
    auto* button = _box->findChild<QPushButton*>(QStringLiteral("ButtonAddTag"));
    ASSERT_NE(button, nullptr);
    auto* strip = Find<QLabel>(QStringLiteral("LabelMessage"));
    ASSERT_NE(strip, nullptr);

    // Already there (letter case aside), or empty: no chip, no message.
    const struct {
        const char* what;
        QString text;
    } quiet[] = {{"same tag, other case", QStringLiteral("Work")}, {"empty", QString()}};
    for (const auto& c : quiet) {
        _combo->setEditText(c.text);
        button->click();
        Settle();
        EXPECT_EQ(ChipTexts(), (QStringList{QStringLiteral("work"), QStringLiteral("home")})) << c.what;
        EXPECT_TRUE(_combo->currentText().isEmpty()) << c.what;
        EXPECT_FALSE(strip->isVisible()) << c.what;
    }

    // A tag with a blank is kept whole and stored quoted.
    TypeTag(QStringLiteral("my trip"));
    EXPECT_EQ(ChipTexts().last(), QStringLiteral("my trip"));
    EXPECT_EQ(Db().Records().GetTags(), QStringLiteral("work,home,\"my trip\""));

    // A tag the notebook refuses is reported, and nothing changes.
    _combo->setEditText(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    button->click();
    Settle();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_FALSE(strip->text().isEmpty());
    EXPECT_EQ(ChipTexts().size(), 3);
    EXPECT_TRUE(_combo->currentText().isEmpty());
}

}  // namespace
