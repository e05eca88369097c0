#include "ui/editor/PageDetail.h"

#include "ui/common/KvPageFrame.h"

TPageDetail::TPageDetail(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageDetail"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Edit note")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().SaveCurrentRecord(); Host().GoToPage(PageHome); });
}

void TPageDetail::NewRecord() {}
void TPageDetail::OpenRecord() {}
void TPageDetail::ShowRecordOpened() { Host().GoToPage(PageDetail); }
void TPageDetail::SaveCurrentRecord() {}
void TPageDetail::ShowHelpPage(bool on) {
    _helpShown = on;
    if (on) Host().GoToPage(PageDetail);
}
void TPageDetail::SetUiOptions(int fontIndex, int colorScheme) {
    _fontIndex = fontIndex;
    _colorScheme = colorScheme;
}
void TPageDetail::DragEnter(QDragEnterEvent*) {}
void TPageDetail::Drop(QDropEvent*) {}
