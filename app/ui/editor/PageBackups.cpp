#include "ui/editor/PageBackups.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

#include "storage/KvDataRecords.h"
#include "storage/KvDb.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"
#include "ui/common/KvPageFrame.h"
#include "ui/common/KvResizeRules.h"

namespace {

// The copy's row in the history table (1-based), kept on its list item.
constexpr int kRowRole = Qt::UserRole;
constexpr int kTitleRole = Qt::UserRole + 1;

}  // namespace

TPageBackups::TPageBackups(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageBackups"));
    KvPageFrame frame(this);
    toolBackToDetail = frame.BackButton();
    toolBackToDetail->setObjectName(QStringLiteral("toolBackToDetail"));
    LabelBackupTitle = frame.Title();
    LabelBackupTitle->setObjectName(QStringLiteral("LabelBackupTitle"));
    LabelBackupTitle->setTextFormat(Qt::PlainText);  // the record's title, never markup
    TrBind(toolBackToDetail, "toolTip", QStringLiteral("Back"));
    toolRestore = new QToolButton(frame.Toolbar());
    toolRestore->setObjectName(QStringLiteral("toolRestore"));
    TrBind(toolRestore, "text", QStringLiteral("Restore archive"));
    toolRestore->setAutoRaise(true);
    frame.ToolbarRight()->addWidget(toolRestore);
    connect(toolBackToDetail, &QToolButton::clicked, this, [this] { Host().GoToPage(PageDetail); });
    connect(toolRestore, &QToolButton::clicked, this, [this] { toolRestoreClick(); });

    _body = new QBoxLayout(QBoxLayout::LeftToRight);
    frame.Body()->addLayout(_body, 1);
    ListViewBackups = new QListWidget(this);
    ListViewBackups->setObjectName(QStringLiteral("ListViewBackups"));
    _body->addWidget(ListViewBackups);
    _memoArea = new QWidget(this);
    auto* memo = new QVBoxLayout(_memoArea);
    memo->setContentsMargins(0, 0, 0, 0);
    LabelLocked = new QLabel(_memoArea);
    TrBind(LabelLocked, "text", QStringLiteral("LockedRecord"));
    LabelLocked->setObjectName(QStringLiteral("LabelLocked"));
    LabelLocked->setWordWrap(true);
    LabelLocked->hide();
    memo->addWidget(LabelLocked);
    MemoBackup = new QPlainTextEdit(_memoArea);
    MemoBackup->setObjectName(QStringLiteral("MemoBackup"));
    MemoBackup->setReadOnly(true);
    memo->addWidget(MemoBackup, 1);
    _body->addWidget(_memoArea, 1);
    connect(ListViewBackups, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
    OnWindowWidth(width());
    // The list moves above the text when the window gets narrow
    // (OnWindowWidth), so the wide arrangement's width must not hold the
    // window wide: the page asks for no minimum width of its own.
    setMinimumWidth(1);
    SetTabOrder({"toolBackToDetail", "toolRestore", "ListViewBackups", "MemoBackup"});
}

void TPageBackups::OnShown() {
    LabelBackupTitle->setText(Host().Db().Records().GetTitle());
    FillList();
}

void TPageBackups::OnWindowWidth(int width) {
    const KvResizeLayout layout = ResizeLayout(width);
    if (layout.backupListPlace == KvBackupListPlace::Top) {
        _body->setDirection(QBoxLayout::TopToBottom);
        ListViewBackups->setMinimumWidth(0);
        ListViewBackups->setMaximumWidth(QWIDGETSIZE_MAX);
        ListViewBackups->setFixedHeight(layout.backupListSize);
    } else {
        _body->setDirection(QBoxLayout::LeftToRight);
        ListViewBackups->setMinimumHeight(0);
        ListViewBackups->setMaximumHeight(QWIDGETSIZE_MAX);
        ListViewBackups->setFixedWidth(layout.backupListSize);
    }
}

// One item per copy: its title over the time it was taken, and a lock for a
// copy of a record that had its own password.
void TPageBackups::FillList() {
    ListViewBackups->clear();
    MemoBackup->clear();
    LabelLocked->hide();
    const KvMemTable* backups = Host().Storage().FDMemTableBackups;
    if (!backups || !backups->Active()) return;
    const QIcon lockIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon historyIcon = style()->standardIcon(QStyle::SP_BrowserReload);
    for (int row = 0; row < backups->RecordCount(); ++row) {
        const QString title = backups->ValueAt(row, KvField::Title).toString();
        const QString created = backups->ValueAt(row, KvField::CreatedAtStr).toString();
        const bool locked = backups->ValueAt(row, KvField::Locked).toBool();
        auto* item = new QListWidgetItem(locked ? lockIcon : historyIcon, title + QLatin1Char('\n') + created);
        item->setData(kRowRole, row + 1);
        item->setData(kTitleRole, title);
        ListViewBackups->addItem(item);
    }
}

void TPageBackups::ShowSelected() {
    const QListWidgetItem* item = ListViewBackups->currentItem();
    const KvMemTable* backups = Host().Storage().FDMemTableBackups;
    if (!item || !backups || !backups->Active()) {
        MemoBackup->clear();
        LabelLocked->hide();
        return;
    }
    const int row = item->data(kRowRole).toInt() - 1;
    const bool locked = backups->ValueAt(row, KvField::Locked).toBool();
    MemoBackup->setPlainText(locked ? QString() : backups->ValueAt(row, KvField::Doc).toString());
    LabelLocked->setVisible(locked);
}

void TPageBackups::toolRestoreClick() {
    const QListWidgetItem* item = ListViewBackups->currentItem();
    if (!item || !item->isSelected()) {
        Host().ShowPrompt(Tr(QStringLiteral("NoItems")), false);
        return;
    }
    const int row = item->data(kRowRole).toInt();
    QString question = Tr(QStringLiteral("RewritePormpt"));
    question.replace(QStringLiteral("%s"), item->data(kTitleRole).toString());
    Host().DoAsk(question, [this, row] {
        const KvMemTable* backups = Host().Storage().FDMemTableBackups;
        if (!backups || !backups->Active() || row > backups->RecordCount()) return;
        // The facade restores the copy and marks the notebook changed.
        TKvDb& db = Host().Db();
        const qint64 copyId = backups->ValueAt(row - 1, KvField::Id).toLongLong();
        // The open record's own id: the list may have been read again
        // meanwhile, so its row is made current again for the opening below
        // (where the view still shows it).
        const qint64 id = Host().Storage().FDMemTableRecord->AsInt(KvField::Id);
        const KvActionResult r = db.RestoreFromBackups(id, copyId);
        if (r != KVR_SUCCESS) {
            Host().ShowActionResult(r, db.LastDetail());
            return;
        }
        // Opened again as from the list: rendered, or its password asked.
        db.LocateRecord(id);
        Host().OpenRecord();
    });
}
