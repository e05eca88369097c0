/*
 * Builds a page's frame inside the given page: a margin-free column holding a fixed 48-point
 * toolbar (back arrow, bold title, a right-hand button row) over a body that takes the remaining
 * height. Every widget is parented to the page or its toolbar, so the page owns them and the frame
 * keeps only pointers.
 */
#include "ui/common/KvPageFrame.h"

KvPageFrame::KvPageFrame(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _toolbar = new QWidget(page);
    _toolbar->setObjectName(QStringLiteral("Toolbar"));
    _toolbar->setFixedHeight(48);
    auto* bar = new QHBoxLayout(_toolbar);
    bar->setContentsMargins(6, 0, 6, 0);
    _back = new QToolButton(_toolbar);
    _back->setObjectName(QStringLiteral("ButtonBack"));
    _back->setArrowType(Qt::LeftArrow);
    _back->setAutoRaise(true);
    bar->addWidget(_back);
    _title = new QLabel(_toolbar);
    _title->setObjectName(QStringLiteral("LabelTitle"));
    QFont font = _title->font();
    font.setPointSize(font.pointSize() + 2);
    font.setBold(true);
    _title->setFont(font);
    // Stretch 1 gives the title the toolbar's free width, which pushes the right-hand row to the
    // edge.
    bar->addWidget(_title, 1);
    _right = new QHBoxLayout();
    bar->addLayout(_right);
    outer->addWidget(_toolbar);
    auto* body = new QWidget(page);
    _body = new QVBoxLayout(body);
    _body->setContentsMargins(12, 12, 12, 12);
    outer->addWidget(body, 1);
}
