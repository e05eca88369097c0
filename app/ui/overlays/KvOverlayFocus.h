// KvOverlayFocus: keeps the keyboard inside an overlay (the record panel,
// the drawer, the captcha box, the privacy notice) while it is shown. When
// the overlay shows, the widget that had the focus is remembered and the
// focus moves to the overlay's first widget that takes it; Tab and
// Shift+Tab then cycle among the overlay's own widgets and never reach the
// page underneath; when the overlay hides, the focus goes back to the
// widget that had it before, if that is still shown.
//
// The helper watches the overlay's show and hide events itself; the overlay
// hands it its focusNextPrevChild, which Qt asks whenever Tab is pressed in
// one of its widgets.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

class KvOverlayFocus : public QObject {
public:
    explicit KvOverlayFocus(QWidget* overlay);

    // The next (or previous) widget of the overlay takes the focus, round
    // from the last to the first. Always true: Tab is used up here.
    bool Step(bool next);
    // The widget the focus returns to when the overlay hides (tests).
    QWidget* Opener() const { return _opener; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Takes(QWidget* widget) const;
    void FocusFirst();

    QWidget* _overlay;
    QPointer<QWidget> _opener;
};
