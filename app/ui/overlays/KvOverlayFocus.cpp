#include "ui/overlays/KvOverlayFocus.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

KvOverlayFocus::KvOverlayFocus(QWidget* overlay) : QObject(overlay), _overlay(overlay) {
    overlay->installEventFilter(this);
}

// A widget of the overlay that Tab may give the focus to, as Qt's own walk
// decides it: shown, enabled, taking focus from Tab and not passing it on.
bool KvOverlayFocus::Takes(QWidget* widget) const {
    return widget != _overlay && _overlay->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
           widget->isVisibleTo(_overlay) && widget->isEnabled() && !widget->focusProxy();
}

void KvOverlayFocus::FocusFirst() {
    for (QWidget* w = _overlay->nextInFocusChain(); w && w != _overlay; w = w->nextInFocusChain()) {
        if (Takes(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool KvOverlayFocus::Step(bool next) {
    QWidget* current = QApplication::focusWidget();
    if (!current || !_overlay->isAncestorOf(current)) {
        FocusFirst();
        return true;
    }
    // The focus chain is a ring through the whole window: walk it from the
    // focused widget and stop at the first one of the overlay's own.
    QWidget* w = current;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (Takes(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w && w != current);
    return true;
}

bool KvOverlayFocus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _overlay && !event->spontaneous()) {
        if (event->type() == QEvent::Show) {
            QWidget* had = QApplication::focusWidget();
            if (had && had != _overlay && !_overlay->isAncestorOf(had)) _opener = had;
            if (!had || !_overlay->isAncestorOf(had)) FocusFirst();
        } else if (event->type() == QEvent::Hide) {
            QWidget* had = QApplication::focusWidget();
            const bool inside = !had || had == _overlay || _overlay->isAncestorOf(had);
            if (_opener && inside && _opener->isVisible() && _opener->isEnabled())
                _opener->setFocus(Qt::OtherFocusReason);
            _opener = nullptr;
        }
    }
    return QObject::eventFilter(watched, event);
}
