// TKvDrawer: the window's drawer (MultiViewMain), a panel that slides in
// from the left over a shaded window. Top: the open notebook's name and
// creation time (shown only while a notebook is open) and the buttons
// "Database option", "Multiple select" (both enabled only while a notebook
// is open), "Create database" and "Open database"; middle: the recent
// notebooks list; footer: "Option" and "Help".
//
// The labels and the enabled state follow the configuration row of the open
// notebook one way (db_name, created_at_str, db_opened). The drawer does no
// work of its own: each button is a signal the window forwards, and the
// window closes the drawer before it moves to another page. A click on the
// shade or Esc closes it; while it is open, Tab stays among its buttons.
#pragma once

class KvOverlayFocus;

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <functional>

class KvMemTable;
class KvFieldBinder;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

class TKvDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 280;
    static constexpr int kSlideMs = 200;

    TKvDrawer(QWidget* window, KvMemTable* config);

    // Captions from the language table.
    void SetTexts(const std::function<QString(const QString&)>& tr);
    // The area the recent list fills.
    QWidget* RecentArea() const { return _recentArea; }

    // Opens or closes the drawer; animated unless animate is false.
    void OpenDrawer(bool animate = true);
    void CloseDrawer(bool animate = true);
    bool IsOpen() const { return _open; }
    QWidget* Panel() const { return _panel; }

signals:
    void Shown();
    void DbMoreClicked();
    void MultiSelectClicked();
    // "Lock now": lock the open notebook at once.
    void LockClicked();
    void CreateDbClicked();
    void OpenDbClicked();
    void OptionClicked();
    void HelpClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab stay among the overlay's own widgets.
    bool focusNextPrevChild(bool next) override;

private:
    void SetNotebookOpen(bool open);

    QWidget* _panel;
    QWidget* _recentArea;
    QLabel* LabelDbName;
    QLabel* LabelCreatedAt;
    QPushButton* ButtonDbMore;
    QPushButton* ButtonMultiSelect;
    QPushButton* ButtonLock;
    QPushButton* ButtonCreateDb;
    QPushButton* ButtonOpenDb;
    QToolButton* toolOption;
    QToolButton* toolHelp;
    KvFieldBinder* _binder;
    QPropertyAnimation _slide;
    bool _open = false;
    KvOverlayFocus* _focus = nullptr;
};
