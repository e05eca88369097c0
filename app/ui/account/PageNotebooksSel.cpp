#include "ui/account/PageNotebooksSel.h"

#include "ui/common/KvPageFrame.h"

TPageNotebooksSel::TPageNotebooksSel(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageNotebooksSel"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Notebook selecting"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
