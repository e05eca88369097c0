#include "ui/account/PageNotebooksSel.h"

#include "ui/common/KvPageFrame.h"

TPageNotebooksSel::TPageNotebooksSel(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageNotebooksSel"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Notebook selecting")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
}
