// The eye button of the password boxes: the window's "reveal" icon,
// checkable, switching the box's echo mode.
#include "ui/lock/KvPasswordEye.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>

#include "ui/common/KvTheme.h"

QAction* AddPasswordEye(QLineEdit* box, const QString& objectName, const QString& tooltip) {
    box->setEchoMode(QLineEdit::Password);
    QAction* eye = box->addAction(QIcon(), QLineEdit::TrailingPosition);
    KvTheme::BindIcon(eye, box, QStringLiteral("reveal"));
    eye->setObjectName(objectName);
    eye->setToolTip(tooltip);
    eye->setCheckable(true);
    QObject::connect(eye, &QAction::toggled, box,
                     [box](bool shown) { box->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    return eye;
}
