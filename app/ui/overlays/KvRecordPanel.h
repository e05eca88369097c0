// TKvRecordPanel: the record panel (PanelRecordItem), a panel of opacity
// 0.8 over the whole window that shows one of the boxes the pages hand it:
// the record menu, the tag area, the colour list or the font-size list
// (KvRecordPanelKind). The pages fill the boxes; the panel owns them, shows
// one kind at a time in its centre, and closes on a click on the panel
// outside the box or on Esc (the window's shortcut). While it is shown the
// keyboard stays in the box (Tab goes round its widgets), and closing it
// gives the focus back to the widget that had it. Each show and hide is
// reported with the kind, so the page that asked can follow.
#pragma once

class KvOverlayFocus;

#include <QMap>
#include <QPointer>
#include <QWidget>

class TKvRecordPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOpacity = 0.8;
    // The narrowest a box is shown (narrower only when the window is).
    static constexpr int kMinBoxWidth = 320;

    explicit TKvRecordPanel(QWidget* window);

    // Takes the box for the kind (replacing and deleting an earlier one).
    void SetBox(int kind, QWidget* box);
    QWidget* Box(int kind) const { return _boxes.value(kind); }
    // Shows the kind's box alone; a kind without a box shows nothing.
    void ShowKind(int kind);
    // Hides the panel when it is shown.
    void HidePanel();
    bool IsShown() const { return isVisible(); }
    int ShownKind() const { return _shownKind; }

signals:
    void PanelShown(int kind);
    void PanelHidden(int kind);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab stay among the overlay's own widgets.
    bool focusNextPrevChild(bool next) override;

private:
    void PlaceBox();

    QMap<int, QPointer<QWidget>> _boxes;
    int _shownKind = -1;
    KvOverlayFocus* _focus = nullptr;
};
