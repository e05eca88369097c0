// KvFlowLayout: a layout that places its items left to right and wraps to a
// new line when a line is full; every line, the last one too, starts at the
// left. It is Qt's well-known flow layout, used for the tag chips.
#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

class KvFlowLayout : public QLayout {
public:
    explicit KvFlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~KvFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QLayoutItem* takeAt(int index) override;

private:
    // Lays the items out in rect (or only measures when testOnly); returns
    // the height used.
    int doLayout(const QRect& rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric pm) const;

    QList<QLayoutItem*> _items;
    int _hSpace;
    int _vSpace;
};
