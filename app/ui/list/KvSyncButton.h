// KvSyncButton: the home page's sync button (toolSync). Two circling arrows
// that turn while a sync runs, and a small red mark while the notebook has
// changes the service has not received, or the service has newer ones.
#pragma once

#include <QTimer>
#include <QToolButton>

class KvSyncButton : public QToolButton {
    Q_OBJECT
public:
    explicit KvSyncButton(QWidget* parent = nullptr);

    // Starts or stops the turning (DoSyncAnimation).
    void SetSpinning(bool on);
    bool Spinning() const { return _spinning; }
    void SetMarked(bool on);
    bool Marked() const { return _marked; }
    // Steps turned since the program started (tests).
    int Turns() const { return _turns; }
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
    int _turns = 0;
    bool _spinning = false;
    bool _marked = false;
};
