// The eye button of the password boxes: a drawn eye (the toolkit has no
// such standard icon), checkable, switching the box's echo mode.
#include "ui/lock/KvPasswordEye.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace {

QIcon EyeIcon() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xFF808080), 1.6));
    painter.drawEllipse(QRectF(3, 7, 18, 10));
    painter.setBrush(QColor(0xFF808080));
    painter.drawEllipse(QRectF(9, 9, 6, 6));
    return QIcon(pixmap);
}

}  // namespace

QAction* AddPasswordEye(QLineEdit* box, const QString& objectName, const QString& tooltip) {
    box->setEchoMode(QLineEdit::Password);
    QAction* eye = box->addAction(EyeIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(objectName);
    eye->setToolTip(tooltip);
    eye->setCheckable(true);
    QObject::connect(eye, &QAction::toggled, box,
                     [box](bool shown) { box->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    return eye;
}
