/*
 * Builds the notebook choice page: a "+" button, a hint for an empty list, and a list rebuilt from
 * the host's notebooks table whenever that table resets, grows, shrinks or changes data. A click
 * reads the notebook id its item carries and compares it with the id stored in the open file's
 * configuration; the host's DoNetWork then opens that notebook, or a message box says the file
 * belongs to another one. "+" asks for a title in a dialog that deletes itself, and the creation
 * call is queued until that dialog's answer is done.
 */
#include "ui/account/PageNotebooksSel.h"

#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QStyle>

#include "shell/KvLog.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDb.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "ui/common/KvPageFrame.h"

TPageNotebooksSel::TPageNotebooksSel(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageNotebooksSel"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Notebook selecting"));
    frame.BackButton()->setObjectName(QStringLiteral("toolNotebooksBack"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    // Back always goes to the home page, whichever page opened this one.
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
    toolAddNotebook = new QToolButton(frame.Toolbar());
    toolAddNotebook->setObjectName(QStringLiteral("toolAddNotebook"));
    toolAddNotebook->setText(QStringLiteral("+"));
    toolAddNotebook->setAutoRaise(true);
    TrBind(toolAddNotebook, "toolTip", QStringLiteral("Create cloud notebook"));
    frame.ToolbarRight()->addWidget(toolAddNotebook);
    connect(toolAddNotebook, &QToolButton::clicked, this, &TPageNotebooksSel::toolAddNotebookClick);

    LabelNoNotebooks = new QLabel(this);
    LabelNoNotebooks->setObjectName(QStringLiteral("LabelNoNotebooks"));
    LabelNoNotebooks->setAlignment(Qt::AlignCenter);
    TrBind(LabelNoNotebooks, "text", QStringLiteral("Click + button to create a notebook"));
    LabelNoNotebooks->hide();
    frame.Body()->addWidget(LabelNoNotebooks);
    ListViewNotebook = new QListWidget(this);
    ListViewNotebook->setObjectName(QStringLiteral("ListViewNotebook"));
    ListViewNotebook->setFrameShape(QFrame::NoFrame);
    ListViewNotebook->setIconSize(QSize(24, 24));
    frame.Body()->addWidget(ListViewNotebook, 1);
    connect(ListViewNotebook, &QListWidget::itemClicked, this, &TPageNotebooksSel::ListViewNotebookItemClick);

    // The list follows the service module's table.
    if (KvMemTable* table = Host().NotebooksTable()) {
        connect(table, &QAbstractItemModel::modelReset, this, &TPageNotebooksSel::Refill);
        connect(table, &QAbstractItemModel::rowsInserted, this, &TPageNotebooksSel::Refill);
        connect(table, &QAbstractItemModel::rowsRemoved, this, &TPageNotebooksSel::Refill);
        connect(table, &QAbstractItemModel::dataChanged, this, &TPageNotebooksSel::Refill);
    }
    // The first fill shows the table as it is when the page is built.
    Refill();
    SetTabOrder({"toolNotebooksBack", "toolAddNotebook", "ListViewNotebook"});
}

// Only hides the hint; the next Refill shows it again if the table then has no rows.
void TPageNotebooksSel::HideNoNotebooks() { LabelNoNotebooks->hide(); }

// Each item carries its notebook's id; names are the user's data, shown as
// they are (a list item never reads markup).
void TPageNotebooksSel::Refill() {
    ListViewNotebook->clear();
    const KvMemTable* table = Host().NotebooksTable();
    // Without a table the list is left empty, and the hint keeps whatever visibility it had
    // (hidden at start).
    if (!table) return;
    // An empty answer tells how to make the first notebook.
    LabelNoNotebooks->setVisible(table->RecordCount() == 0);
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    for (int row = 0; row < table->RecordCount(); ++row) {
        auto* item = new QListWidgetItem(icon, table->ValueAt(row, KvField::Name).toString(), ListViewNotebook);
        // The id is stored as a 64-bit number under the user role, where the click handler reads
        // it back.
        item->setData(Qt::UserRole, table->ValueAt(row, KvField::Id).toLongLong());
    }
}

void TPageNotebooksSel::toolAddNotebookClick() {
    auto* dialog = new QInputDialog(window());
    dialog->setObjectName(QStringLiteral("DialogNotebookTitle"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Tr(QStringLiteral("Set notebook title")));
    dialog->setLabelText(Tr(QStringLiteral("Name")));
    // The title field starts empty on every opening.
    dialog->setTextValue(QString());
    // The call starts once the dialog, which deletes itself on closing, is
    // done: the call's wait turns the event loop, which may carry out that
    // deletion under the dialog's own code.
    connect(
        dialog, &QInputDialog::textValueSelected, this,
        [this](const QString& title) {
            // The title is the notebook's name and its description.
            Host().DoNetWork(kvnCreateNotebook, title, title);
        },
        Qt::QueuedConnection);
    // open() shows the dialog and returns at once; the title arrives only through
    // textValueSelected, which the dialog sends when it is accepted, empty text included.
    dialog->open();
}

void TPageNotebooksSel::ListViewNotebookItemClick(QListWidgetItem* item) {
    if (!item) return;
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    const qint64 bound = Host().Db().Config().GetNotebookId();
    // Both ids go to the log before the choice, whichever way it goes.
    KvLog::Log(QStringLiteral(" id : %1 ; old id : %2").arg(id).arg(bound));
    // The file may take the clicked notebook when it is already bound to it or bound to none (an
    // id below 1). Bound 0, clicked 42: opens 42. Bound 7, clicked 7: opens it. Bound 7, clicked
    // 42: message box, no call.
    if (id == bound || bound < 1)
        Host().DoNetWork(kvnOpenNotebook, QString(), QString(), id);
    else
        Host().ShowMessageBox(Tr(QStringLiteral("This database has been synced to another notebook!")));
}
