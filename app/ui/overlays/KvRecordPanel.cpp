#include "ui/overlays/KvRecordPanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/overlays/KvOverlayFocus.h"

TKvRecordPanel::TKvRecordPanel(QWidget* window) : QWidget(window) {
    _focus = new KvOverlayFocus(this);
    setObjectName(QStringLiteral("PanelRecordItem"));
    hide();
}

void TKvRecordPanel::SetBox(int kind, QWidget* box) {
    if (QWidget* old = _boxes.value(kind); old && old != box) delete old;
    _boxes.insert(kind, box);
    if (!box) return;
    box->setParent(this);
    box->setVisible(isVisible() && kind == _shownKind);
    if (kind == _shownKind) PlaceBox();
}

void TKvRecordPanel::ShowKind(int kind) {
    QWidget* box = _boxes.value(kind);
    if (!box) return;
    if (isVisible() && _shownKind != kind) HidePanel();
    for (auto it = _boxes.cbegin(); it != _boxes.cend(); ++it)
        if (it.value()) it.value()->setVisible(it.key() == kind);
    _shownKind = kind;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    PlaceBox();
    show();
    raise();
    emit PanelShown(kind);
}

void TKvRecordPanel::HidePanel() {
    if (!isVisible()) return;
    hide();
    const int kind = _shownKind;
    _shownKind = -1;
    emit PanelHidden(kind);
}

// The box takes the size its content asks for, within the panel: at least a
// readable width, and the height its content needs at that width (a box of
// chips grows by a line when its chips no longer fit).
void TKvRecordPanel::PlaceBox() {
    QWidget* box = _boxes.value(_shownKind);
    if (!box) return;
    // A box without a layout has no size hint: the size it was given counts.
    const QSize asked = box->sizeHint().isValid() ? box->sizeHint() : box->size();
    const QSize hint = asked.expandedTo(box->minimumSizeHint()).expandedTo(box->minimumSize());
    const int w = qMin(qMax(hint.width(), kMinBoxWidth), width());
    int h = hint.height();
    if (box->hasHeightForWidth()) h = qMax(h, box->heightForWidth(w));
    h = qMin(h, height());
    box->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

bool TKvRecordPanel::event(QEvent* event) {
    // A box whose content changed asks again for its size.
    if (event->type() == QEvent::LayoutRequest) PlaceBox();
    return QWidget::event(event);
}

void TKvRecordPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor shade(Qt::black);
    shade.setAlphaF(1.0 - kOpacity);
    p.fillRect(rect(), shade);
}

// A click on the panel beside the box closes it. A click inside the box that
// the box's own widgets left alone comes here too, and changes nothing.
void TKvRecordPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (childAt(event->position().toPoint())) return;
    HidePanel();
}

void TKvRecordPanel::resizeEvent(QResizeEvent*) { PlaceBox(); }

bool TKvRecordPanel::focusNextPrevChild(bool next) { return _focus->Step(next); }
