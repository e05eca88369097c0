// The records in the window: the list with tag chips and the pictures of
// links, favourites and locked records, a Markdown note rendered in two
// colour schemes, the editor with a find in progress, and the history of a
// record saved several times.
//
// Every shot here starts from the same notebook: the demo records and, put
// in through the program's own storage facade before the window opens the
// notebook, the records below. The window then loads them as it loads any
// notebook, and the shot drives it through its widgets from the password
// page on.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>

#include "shots.h"
#include "storage/KvDataRecords.h"
#include "storage/KvDb.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"
#include "ui/window/KvApplication.h"
#include "ui/web/KvMdBrowser.h"
#include "ui/common/KvHost.h"
#include "ui/common/KvTheme.h"
#include "ui/window/FormMain.h"
#include "ui/list/KvRecordItemLayout.h"
#include "ui/list/KvRecordMenuBox.h"

namespace {

// A note with the Markdown a user writes most: headings, a list, a code
// block and a link (no table: the renderer's extensions are off).
const char* const kMarkdownNote =
    "# Weekend hike\n"
    "\n"
    "Meet at the **north gate** at 08:00; the trail is about *14 km* "
    "([route map](https://maps.example/north-gate)).\n"
    "\n"
    "## Packing list\n"
    "\n"
    "- water, two litres each\n"
    "- rain jacket\n"
    "- map and compass\n"
    "\n"
    "## Route\n"
    "\n"
    "1. gate to the lake\n"
    "2. ridge path to the hut\n"
    "3. back through the forest\n"
    "\n"
    "Coordinates of the hut, for the phone:\n"
    "\n"
    "```\n"
    "47.5213 N, 12.4287 E\n"
    "```\n"
    "\n"
    "Weather: [mountain forecast](https://weather.example/alps)\n";

// A note where one word occurs three times, for the find bar.
const char* const kFindNote =
    "Tram notes\n"
    "\n"
    "The 28 tram climbs from Martim Moniz to the castle.\n"
    "Take the tram early: after ten the queue is long.\n"
    "A day ticket covers every tram and the lifts.";

// The sign-in record's note.
const char* const kSignInNote =
    "Webmail\n"
    "\n"
    "Recovery codes are in the *Safe combination* record. Help: "
    "[mail support](https://mail.example/help).";

// The versions of a record, oldest first; the last is what it holds now.
const char* const kVersions[] = {
    "Packing for Lisbon\n\n- passport",
    "Packing for Lisbon\n\n- passport\n- charger",
    "Packing for Lisbon\n\n- passport\n- charger\n- sun hat",
    "Packing for Lisbon\n\n- passport\n- charger\n- sun hat\n- walking shoes",
    "Packing for Lisbon\n\n- passport\n- charger\n- sun hat\n- walking shoes\n- tram card",
};

// What each added record is: its text, address, tags and marks.
struct ExtraRecord {
    const char* doc;
    const char* url;
    QStringList tags;
    bool favourite;
    const char* password;  // its own password, or null
};

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// A new record through the facade, as the editor saves one; its id.
KvActionResult AddRecord(TdmDb& dm, const ExtraRecord& rec, qint64& id) {
    TKvDb& db = dm.Db();
    db.NewRecord();
    KvMemTable& record = *dm.FDMemTableRecord;
    record.SetValue(QStringLiteral("doc"), Utf8(rec.doc));
    record.SetValue(QStringLiteral("url"), Utf8(rec.url));
    KvActionResult r = db.SaveRecord(rec.tags);
    id = record.AsInt(QStringLiteral("id"));
    if (r == KVR_SUCCESS && rec.favourite) r = db.ResetFavorite(id);
    if (r == KVR_SUCCESS && rec.password != nullptr)
        r = db.UpdateRecordPassword(id, QString(), Utf8(rec.password), QStringLiteral("the usual one"));
    return r;
}

// A sign-in: the address, the account and its password, as the record
// page's fields hold them.
KvActionResult AddSignIn(TdmDb& dm) {
    TKvDb& db = dm.Db();
    db.NewRecord();
    KvMemTable& record = *dm.FDMemTableRecord;
    record.SetValue(QStringLiteral("doc"), Utf8(kSignInNote));
    record.SetValue(QStringLiteral("url"), QStringLiteral("https://mail.example/login"));
    record.SetValue(QStringLiteral("url_account"), QStringLiteral("ann@example.org"));
    record.SetValue(QStringLiteral("url_password"), QStringLiteral("correct horse battery staple"));
    return db.SaveRecord({QStringLiteral("mail"), QStringLiteral("home")});
}

// A record saved once per version, each save leaving a history copy.
KvActionResult AddRecordWithHistory(TdmDb& dm) {
    TKvDb& db = dm.Db();
    qint64 id = 0;
    KvActionResult r = AddRecord(dm, {kVersions[0], "", {QStringLiteral("travel")}, false, nullptr}, id);
    for (size_t i = 1; i < std::size(kVersions) && r == KVR_SUCCESS; ++i) {
        r = db.LoadRecord(id, QString());
        if (r != KVR_SUCCESS) break;
        KvMemTable& record = *dm.FDMemTableRecord;
        record.Edit();
        record.SetValue(QStringLiteral("doc"), Utf8(kVersions[i]));
        r = db.SaveRecord();
    }
    return r;
}

// The records every shot of this file adds to the demo notebook, before
// the window opens it.
bool FillNotebook(ShotContext& c) {
    TdmDb& dm = c.Program().Storage();
    TKvDb& db = dm.Db();
    KvActionResult r = db.OpenDb(c.NotebookPath(), Utf8(ShotContext::kMasterPassword));
    if (r != KVR_SUCCESS) {
        c.Fail(QStringLiteral("the demo notebook does not open: result %1").arg(int(r)));
        return false;
    }
    const QStringList workHome = {QStringLiteral("work"), QStringLiteral("home")};
    const ExtraRecord records[] = {
        {"Quarterly report\n\nFigures due on the 5th.", "https://intranet.example/reports", {QStringLiteral("work")},
         false, nullptr},
        {"Moving checklist\n\nBoxes, van, new address for the bank.", "", workHome, true, nullptr},
        {"Safe combination", "", {QStringLiteral("home")}, false, "safe-pw"},
        {"Team calendar", "https://calendar.example/team", workHome, true, nullptr},
        {kFindNote, "", {QStringLiteral("travel")}, false, nullptr},
    };
    qint64 id = 0;
    r = AddRecordWithHistory(dm);
    for (const ExtraRecord& rec : records)
        if (r == KVR_SUCCESS) r = AddRecord(dm, rec, id);
    if (r == KVR_SUCCESS) r = AddRecord(dm, {kMarkdownNote, "", {QStringLiteral("home")}, true, nullptr}, id);
    if (r == KVR_SUCCESS) r = AddSignIn(dm);
    db.CloseDb();
    if (r != KVR_SUCCESS) c.Fail(QStringLiteral("cannot add the records: result %1").arg(int(r)));
    return r == KVR_SUCCESS;
}

// The notebook filled and opened on the home page through the password page.
bool Start(ShotContext& c) {
    if (!FillNotebook(c)) return false;
    c.Unlock();
    return !c.Failed();
}

QListView* RecordList(ShotContext& c) { return c.Find<QListView>(QStringLiteral("ListViewRecords")); }

// Opens the record whose title starts with title by a click on its item's
// body, as a user opens one; false (and the shot failed) when the list has
// no such record or the record page did not show.
bool OpenRecord(ShotContext& c, const QString& title) {
    QListView* list = RecordList(c);
    if (list == nullptr) {
        c.Fail(QStringLiteral("no record list"));
        return false;
    }
    KvMemTable& headers = *c.Program().Storage().FDMemTableHeaders;
    int row = -1;
    for (int i = 0; i < headers.RecordCount() && row < 0; ++i)
        if (headers.ValueAt(i, QString(KvField::Title)).toString().startsWith(title)) row = i;
    if (row < 0) {
        c.Fail(QStringLiteral("the list shows no record \"%1\"").arg(title));
        return false;
    }
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    // The body: right of the icon, left of the chips and the "more" button.
    const QRect item = list->visualRect(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.topLeft() + QPoint(200, 20));
    if (!c.WaitForPage(PageDetail)) {
        c.Fail(QStringLiteral("the record \"%1\" did not open").arg(title));
        return false;
    }
    return true;
}

// Waits for the record page's browser to finish a load that act starts,
// then for its first frames to reach the screen.
bool WaitForRendering(ShotContext& c, const std::function<void()>& act) {
    auto* browser = c.Find<KvMdBrowser>(QStringLiteral("WebBrowserMd"));
    if (browser == nullptr) {
        c.Fail(QStringLiteral("no Markdown view"));
        return false;
    }
    bool loaded = false;
    const QMetaObject::Connection done =
        QObject::connect(browser, &KvMdBrowser::PageLoaded, browser, [&](bool ok) { loaded = ok; });
    act();
    const bool ok = c.WaitFor([&] { return loaded; });
    QObject::disconnect(done);
    if (!ok) {
        c.Fail(QStringLiteral("the Markdown page did not load"));
        return false;
    }
    ShotContext::Settle(300);
    return true;
}

}  // namespace

KV_SHOT("list-tags", [](ShotContext& c) {
    if (!Start(c)) return;
    QListView* list = RecordList(c);
    if (list == nullptr) return c.Fail(QStringLiteral("no record list"));
    list->scrollToTop();
});

// The Markdown note as a user opens it: White, the scheme a new user has.
KV_SHOT("record-markdown", [](ShotContext& c) {
    if (!Start(c)) return;
    WaitForRendering(c, [&] { OpenRecord(c, QStringLiteral("Weekend hike")); });
});

// The same note after the colour selector was moved to Black.
KV_SHOT("record-markdown-black", [](ShotContext& c) {
    if (!Start(c)) return;
    if (!WaitForRendering(c, [&] { OpenRecord(c, QStringLiteral("Weekend hike")); })) return;
    auto* combo = c.Find<QComboBox>(QStringLiteral("ComboBoxColor"));
    if (combo == nullptr || !combo->isVisible()) return c.Fail(QStringLiteral("no colour selector"));
    WaitForRendering(c, [&] {
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);  // Black is the first scheme
    });
    if (!c.Failed() && combo->currentText() != c.Host().GetLocalText(QStringLiteral("Black")))
        c.Fail(QStringLiteral("the colour selector shows %1, not Black").arg(combo->currentText()));
});

// "Edit", Ctrl+F, a word typed into the find box and Enter twice: the
// second of three matches selected, the counters at 2/3.
KV_SHOT("editor-find", [](ShotContext& c) {
    if (!Start(c) || !OpenRecord(c, QStringLiteral("Tram notes"))) return;
    if (!c.Click(QStringLiteral("toolEdit"))) return c.Fail(QStringLiteral("no \"Edit\" button"));
    auto* memo = c.Find<QPlainTextEdit>(QStringLiteral("MemoDoc"));
    if (memo == nullptr || !memo->isVisible()) return c.Fail(QStringLiteral("no editor"));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
    auto* find = c.Find<QLineEdit>(QStringLiteral("EditFind"));
    if (find == nullptr || !c.WaitFor([&] { return find->isVisible(); }))
        return c.Fail(QStringLiteral("Ctrl+F did not open the find bar"));
    QTest::keyClicks(find, QStringLiteral("tram"));
    QTest::keyClick(find, Qt::Key_Return);
    QTest::keyClick(find, Qt::Key_Return);
    ShotContext::Settle();
    auto* index = c.Find<QLabel>(QStringLiteral("LabelFindIndex"));
    auto* total = c.Find<QLabel>(QStringLiteral("LabelFindTotal"));
    if (index == nullptr || total == nullptr || index->text() != QStringLiteral("2") ||
        total->text() != QStringLiteral("3"))
        c.Fail(QStringLiteral("the find counters do not show 2/3"));
});

// The record saved five times, its history page with the second copy
// chosen, so its text shows beside the list.
KV_SHOT("history", [](ShotContext& c) {
    if (!Start(c) || !OpenRecord(c, QStringLiteral("Packing for Lisbon"))) return;
    if (!c.Click(QStringLiteral("toolArchive"))) return c.Fail(QStringLiteral("no \"Archive\" button"));
    if (!c.WaitForPage(PageBackups)) return c.Fail(QStringLiteral("the history page did not show"));
    auto* list = c.Find<QListWidget>(QStringLiteral("ListViewBackups"));
    if (list == nullptr || list->count() < 2)
        return c.Fail(QStringLiteral("the history lists fewer than two copies"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ShotContext::Settle();
    auto* memo = c.Find<QPlainTextEdit>(QStringLiteral("MemoBackup"));
    if (memo == nullptr || memo->toPlainText().isEmpty()) c.Fail(QStringLiteral("the chosen copy shows no text"));
});

// A sign-in record with its fields shown: the address, the account and the
// password (masked, with its eye and the copy buttons).
KV_SHOT("signin-record", [](ShotContext& c) {
    if (!Start(c) || !WaitForRendering(c, [&] { OpenRecord(c, QStringLiteral("Webmail")); })) return;
    auto* login = c.Find<QLineEdit>(QStringLiteral("EditLogin"));
    if (login == nullptr) return c.Fail(QStringLiteral("no account field"));
    // The fields are part of editing: "Edit", then "Details".
    if (!c.Click(QStringLiteral("toolEdit"))) return c.Fail(QStringLiteral("no \"Edit\" button"));
    if (!login->isVisible() && !c.Click(QStringLiteral("toolExpand")))
        return c.Fail(QStringLiteral("no button that shows the fields"));
    if (!c.WaitFor([&] { return login->isVisible(); })) return c.Fail(QStringLiteral("the fields did not show"));
    if (login->text().isEmpty()) c.Fail(QStringLiteral("the account field is empty"));
});

// The tags panel of a record, from the record's "more" menu in the list,
// after two more tags were typed into its box.
KV_SHOT("tags-panel", [](ShotContext& c) {
    if (!Start(c)) return;
    QListView* list = RecordList(c);
    if (list == nullptr) return c.Fail(QStringLiteral("no record list"));
    KvMemTable& headers = *c.Program().Storage().FDMemTableHeaders;
    int row = -1;
    for (int i = 0; i < headers.RecordCount() && row < 0; ++i)
        if (headers.ValueAt(i, QString(KvField::Title)).toString().startsWith(QStringLiteral("Webmail"))) row = i;
    if (row < 0) return c.Fail(QStringLiteral("the list shows no sign-in record"));
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, KvRecordItemLayout::MoreRect(list->visualRect(index)).center());
    auto* menu = c.Find<QListWidget>(QStringLiteral("ListBoxRecordMenu"));
    if (menu == nullptr || !c.WaitFor([&] { return menu->isVisible(); }))
        return c.Fail(QStringLiteral("the record menu did not open"));
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {},
                      menu->visualItemRect(menu->item(KvRecordMenuBox::kTags)).center());
    auto* combo = c.Find<QComboBox>(QStringLiteral("ComboEditTag"));
    if (combo == nullptr || !c.WaitFor([&] { return combo->isVisible(); }))
        return c.Fail(QStringLiteral("the tags panel did not open"));
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    for (const QString& tag : {QStringLiteral("work"), QStringLiteral("shared with Ann")}) {
        QTest::keyClicks(combo, tag);
        QTest::keyClick(combo, Qt::Key_Return);
        ShotContext::Settle();
    }
});

// The desktop face: the sign-in record opened from the list of a wide
// window, the list beside it and its details above the note; the same on a
// dark desktop, in Chinese, and in a narrow window (the page stack).
namespace {

void DesktopSignIn(ShotContext& c, int width, int height, bool dark) {
    if (dark) QApplication::setPalette(KvTheme::DarkPalette());
    c.Window().resize(width, height);
    ShotContext::Settle(200);
    if (!Start(c) || !WaitForRendering(c, [&] { OpenRecord(c, QStringLiteral("Webmail")); })) return;
    auto* login = c.Find<QLineEdit>(QStringLiteral("EditLogin"));
    if (login == nullptr || !c.WaitFor([&] { return login->isVisible(); }))
        return c.Fail(QStringLiteral("the sign-in details did not show"));
    const bool twoPanes = width >= TFormMain::kTwoPaneWidth;
    if (c.Window().IsTwoPane() != twoPanes)
        c.Fail(twoPanes ? QStringLiteral("no list beside the record") : QStringLiteral("two panes in a narrow window"));
}

}  // namespace

KV_SHOT("desktop-wide", [](ShotContext& c) { DesktopSignIn(c, 1280, 800, false); });
KV_SHOT("desktop-wide-dark", [](ShotContext& c) { DesktopSignIn(c, 1280, 800, true); });
KV_SHOT("desktop-wide-cn", [](ShotContext& c) { DesktopSignIn(c, 1280, 800, false); });
KV_SHOT("desktop-narrow", [](ShotContext& c) { DesktopSignIn(c, 640, 760, false); });
