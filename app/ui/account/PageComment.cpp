/*
 * Builds the feedback page and keeps its list in step with the host's comments table: each reset,
 * insertion or removal in that table clears the list and rebuilds every item from the table's
 * rows. Send and Refresh hand their work to the host's DoNetWork, which runs the service call and
 * routes the answer. A message the service took is put on top through InsertSent without waiting
 * for the table. Each entry is a list item carrying its image index, with a widget of labels set
 * over it. OnShown records the page this one was opened from, so Back can return there.
 */
#include "ui/account/PageComment.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "sync/dmNet.h"
#include "ui/common/KvPageFrame.h"
#include "ui/common/KvTheme.h"

namespace {
// The image index of the user's own messages.
constexpr int kOwnImageIndex = 9;
}  // namespace

TPageComment::TPageComment(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageComment"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Leave a message to Kivero"));
    frame.BackButton()->setObjectName(QStringLiteral("toolCommentBack"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    // Back goes to _cameFrom, which starts as the home page and is changed only by OnShown.
    connect(frame.BackButton(), &QToolButton::clicked, this,
            [this] { Host().GoToPage(static_cast<KvPage>(_cameFrom)); });
    auto* send = new QToolButton(frame.Toolbar());
    send->setObjectName(QStringLiteral("toolSend"));
    send->setAutoRaise(true);
    TrBind(send, "text", QStringLiteral("Send"));
    TrBind(send, "toolTip", QStringLiteral("Send"));
    auto* refresh = new QToolButton(frame.Toolbar());
    refresh->setObjectName(QStringLiteral("toolGetComments"));
    refresh->setAutoRaise(true);
    TrBind(refresh, "text", QStringLiteral("Refresh"));
    TrBind(refresh, "toolTip", QStringLiteral("Refresh"));
    frame.ToolbarRight()->addWidget(refresh);
    frame.ToolbarRight()->addWidget(send);
    connect(send, &QToolButton::clicked, this, &TPageComment::toolSendClick);
    // Refresh only asks the host for the comments; the list changes when the table signals a reset
    // or a change of rows.
    connect(refresh, &QToolButton::clicked, this, [this] { Host().DoNetWork(kvnGetComments); });

    MemoComment = new QPlainTextEdit(this);
    // A message has no use for tab characters: Tab goes on to the next control.
    MemoComment->setTabChangesFocus(true);
    MemoComment->setObjectName(QStringLiteral("MemoComment"));
    // The box keeps a fixed 110 pixels of height, and the list below takes all the rest of the
    // page.
    MemoComment->setFixedHeight(110);
    frame.Body()->addWidget(MemoComment);
    auto* history = new QLabel(this);
    TrBind(history, "text", QStringLiteral("Comment History"));
    frame.Body()->addWidget(history);
    ListViewComments = new QListWidget(this);
    ListViewComments->setObjectName(QStringLiteral("ListViewComments"));
    ListViewComments->setSelectionMode(QAbstractItemView::NoSelection);
    ListViewComments->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    frame.Body()->addWidget(ListViewComments, 1);

    // Without a comments table no signal is connected, and Refill leaves the list empty.
    if (KvMemTable* table = Host().CommentsTable()) {
        connect(table, &QAbstractItemModel::modelReset, this, &TPageComment::Refill);
        connect(table, &QAbstractItemModel::rowsInserted, this, &TPageComment::Refill);
        connect(table, &QAbstractItemModel::rowsRemoved, this, &TPageComment::Refill);
    }
    // The first fill shows whatever the table already holds when the page is built.
    Refill();
    SetTabOrder({"toolCommentBack", "toolSend", "toolGetComments", "MemoComment", "ListViewComments"});
}

// "Back" returns where the page was opened from (the settings page).
void TPageComment::OnShown() {
    const int previous = Host().PreviousPage();
    // A negative previous page, or this page itself, keeps the earlier value: with previous -1,
    // _cameFrom stays as it was.
    if (previous >= 0 && previous != PageComment) _cameFrom = previous;
}

// Any positive index, such as the own-message index 9, gets the first colour; zero or a negative
// index gets the second. Both constants have a full alpha byte, so either colour is opaque.
QColor TPageComment::AuthorColor(int imageIndex) { return QColor::fromRgba(imageIndex > 0 ? 0xFF2979FF : 0xFF000080); }

// An item: the message, and below it the time and the author. Every text
// is the user's or the service's data: plain text.
void TPageComment::AddItem(int at, const QString& text, const QString& time, const QString& author, int imageIndex) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("CommentItem"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(2);
    auto* description = new QLabel(text, box);
    description->setObjectName(QStringLiteral("CommentText"));
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    layout->addWidget(description);
    auto* bottom = new QHBoxLayout();
    auto* detail = new QLabel(time, box);
    detail->setObjectName(QStringLiteral("CommentTime"));
    detail->setTextFormat(Qt::PlainText);
    KvTheme::MakeSecondary(detail);
    auto* who = new QLabel(author, box);
    who->setObjectName(QStringLiteral("CommentAuthor"));
    who->setTextFormat(Qt::PlainText);
    QPalette palette = who->palette();
    palette.setColor(QPalette::WindowText, AuthorColor(imageIndex));
    who->setPalette(palette);
    bottom->addWidget(detail);
    bottom->addStretch(1);
    bottom->addWidget(who);
    layout->addLayout(bottom);
    auto* item = new QListWidgetItem();
    // The image index is kept on the item under the user role, beside the widget that shows it.
    item->setData(Qt::UserRole, imageIndex);
    ListViewComments->insertItem(at, item);
    // The row's height comes from the item's size hint, not from the widget set on it, so the hint
    // is copied from the box.
    item->setSizeHint(box->sizeHint());
    ListViewComments->setItemWidget(item, box);
}

void TPageComment::Refill() {
    // Every refill starts from nothing: items added by InsertSent are dropped too and come back
    // only if the table holds them.
    ListViewComments->clear();
    const KvMemTable* table = Host().CommentsTable();
    if (!table) return;
    // Each row is inserted at its own index, so the list keeps the table's order.
    for (int row = 0; row < table->RecordCount(); ++row)
        AddItem(row, table->ValueAt(row, KvNetField::Description).toString(),
                table->ValueAt(row, KvField::CreatedAtStr).toString(),
                table->ValueAt(row, KvNetField::Author).toString(), table->ValueAt(row, KvField::ImageIndex).toInt());
}

void TPageComment::InsertSent(const QString& text, const QString& time, const QString& author) {
    // The own-message index gives the author the first colour; the box is emptied only here, once
    // the service took the message.
    AddItem(0, text, time, author, kOwnImageIndex);
    MemoComment->clear();
}

void TPageComment::toolSendClick() {
    const QString text = MemoComment->toPlainText();
    // Only an empty text is refused: a text of spaces alone passes and is sent.
    if (text.isEmpty()) {
        Host().ShowPrompt(Tr(QStringLiteral("Input can not be empty")), false);
        return;
    }
    // The message travels as the first text of the call; the other arguments keep their defaults.
    Host().DoNetWork(kvnSendComment, text);
}
