/*
 * A slide-in drawer covers the window with a shade and holds a fixed-width panel on its left. The
 * panel shows the notebook's name and creation time, the notebook actions, a recent-files area,
 * and the option and help buttons. Each button click is re-emitted as one of the drawer's signals,
 * and the labels and the enabled states follow the configuration table through a KvFieldBinder.
 * OpenDrawer and CloseDrawer move the panel between x = -kPanelWidth and 0, with or without a pos
 * animation. The _open flag decides whether the overlay hides when an animation ends.
 */
#include "ui/overlays/KvDrawer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/KvFieldBinder.h"
#include "ui/common/KvTheme.h"
#include "ui/overlays/KvOverlayFocus.h"

TKvDrawer::TKvDrawer(QWidget* window, KvMemTable* config) : QWidget(window) {
    _focus = new KvOverlayFocus(this);
    setObjectName(QStringLiteral("MultiViewMain"));
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("DrawerPanel"));
    _panel->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(8, 12, 8, 8);

    LabelDbName = new QLabel(_panel);
    LabelDbName->setObjectName(QStringLiteral("LabelDbName"));
    LabelDbName->setTextFormat(Qt::PlainText);  // the notebook's name, never markup
    QFont bold = LabelDbName->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    LabelDbName->setFont(bold);
    LabelCreatedAt = new QLabel(_panel);
    LabelCreatedAt->setObjectName(QStringLiteral("LabelCreatedAt"));
    LabelCreatedAt->setTextFormat(Qt::PlainText);
    layout->addWidget(LabelDbName);
    layout->addWidget(LabelCreatedAt);
    // Each button is appended to the panel layout when it is made, so the calls below set the
    // vertical order.
    auto button = [&](const char* name) {
        auto* b = new QPushButton(_panel);
        b->setObjectName(QLatin1String(name));
        b->setFlat(true);
        layout->addWidget(b);
        return b;
    };
    ButtonDbMore = button("ButtonDbMore");
    ButtonMultiSelect = button("ButtonMultiSelect");
    ButtonLock = button("ButtonLock");
    ButtonCreateDb = button("ButtonCreateDb");
    ButtonOpenDb = button("ButtonOpenDb");

    _recentArea = new QWidget(_panel);
    _recentArea->setObjectName(QStringLiteral("LayoutRecent"));
    auto* recentLayout = new QVBoxLayout(_recentArea);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_recentArea, 1);

    auto* footer = new QHBoxLayout();
    toolOption = new QToolButton(_panel);
    toolOption->setObjectName(QStringLiteral("toolOption"));
    toolHelp = new QToolButton(_panel);
    toolHelp->setObjectName(QStringLiteral("toolHelp"));
    // The settings and lock entries carry the window's icons.
    KvTheme::BindIcon(toolOption, QStringLiteral("settings"));
    toolOption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    KvTheme::BindIcon(ButtonLock, QStringLiteral("lock"));
    footer->addWidget(toolOption);
    footer->addStretch(1);
    footer->addWidget(toolHelp);
    layout->addLayout(footer);

    connect(ButtonDbMore, &QPushButton::clicked, this, &TKvDrawer::DbMoreClicked);
    connect(ButtonMultiSelect, &QPushButton::clicked, this, &TKvDrawer::MultiSelectClicked);
    connect(ButtonLock, &QPushButton::clicked, this, &TKvDrawer::LockClicked);
    connect(ButtonCreateDb, &QPushButton::clicked, this, &TKvDrawer::CreateDbClicked);
    connect(ButtonOpenDb, &QPushButton::clicked, this, &TKvDrawer::OpenDbClicked);
    connect(toolOption, &QToolButton::clicked, this, &TKvDrawer::OptionClicked);
    connect(toolHelp, &QToolButton::clicked, this, &TKvDrawer::HelpClicked);

    // One way from the configuration row: the labels never write it back.
    _binder = new KvFieldBinder(config, this);
    _binder->Bind(QStringLiteral("db_name"), [this](const QVariant& v) { LabelDbName->setText(v.toString()); });
    _binder->Bind(QStringLiteral("created_at_str"),
                  [this](const QVariant& v) { LabelCreatedAt->setText(v.toString()); });
    _binder->Bind(QStringLiteral("db_opened"), [this](const QVariant& v) { SetNotebookOpen(v.toBool()); });

    _slide.setTargetObject(_panel);
    _slide.setPropertyName("pos");
    _slide.setDuration(kSlideMs);
    _slide.setEasingCurve(QEasingCurve::OutCubic);
    // The overlay hides only if the drawer is still closed when the slide ends, so reopening
    // during a closing slide keeps it visible.
    connect(&_slide, &QPropertyAnimation::finished, this, [this] {
        if (!_open) hide();
    });
    hide();
}

// The texts are set directly rather than bound, so they change only when this is called again. The
// tool buttons copy their text into the tooltip and the accessible name.
void TKvDrawer::SetTexts(const std::function<QString(const QString&)>& tr) {
    ButtonDbMore->setText(tr(QStringLiteral("Database option")));
    ButtonMultiSelect->setText(tr(QStringLiteral("Multiple select")));
    ButtonLock->setText(tr(QStringLiteral("Lock now")));
    ButtonCreateDb->setText(tr(QStringLiteral("Create database")));
    ButtonOpenDb->setText(tr(QStringLiteral("Open database")));
    toolOption->setText(tr(QStringLiteral("Option")));
    toolHelp->setText(tr(QStringLiteral("Help")));
    toolOption->setToolTip(toolOption->text());
    toolHelp->setToolTip(toolHelp->text());
    toolOption->setAccessibleName(toolOption->text());
    toolHelp->setAccessibleName(toolHelp->text());
}

void TKvDrawer::SetNotebookOpen(bool open) {
    LabelDbName->setVisible(open);
    LabelCreatedAt->setVisible(open);
    ButtonDbMore->setEnabled(open);
    ButtonMultiSelect->setEnabled(open);
    ButtonLock->setEnabled(open);
}

void TKvDrawer::OpenDrawer(bool animate) {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    // A closed drawer starts with the panel a full width off the left edge. An open one keeps it
    // at 0, so reopening does not replay the slide.
    _panel->setGeometry(_open ? 0 : -kPanelWidth, 0, kPanelWidth, height());
    _open = true;
    show();
    raise();
    // Stopping the running animation does not emit finished, so a closing slide interrupted here
    // cannot hide the overlay.
    _slide.stop();
    if (animate) {
        _slide.setStartValue(_panel->pos());
        _slide.setEndValue(QPoint(0, 0));
        _slide.start();
    } else {
        _panel->move(0, 0);
    }
    // Shown is emitted on every call, including when the drawer was already open.
    emit Shown();
}

void TKvDrawer::CloseDrawer(bool animate) {
    // Closing an already closed drawer does nothing. When the drawer is not visible or no
    // animation is asked for, the panel jumps off-screen and the overlay hides at once.
    if (!_open) return;
    _open = false;
    _slide.stop();
    if (animate && isVisible()) {
        _slide.setStartValue(_panel->pos());
        _slide.setEndValue(QPoint(-kPanelWidth, 0));
        _slide.start();
    } else {
        _panel->move(-kPanelWidth, 0);
        hide();
    }
}

void TKvDrawer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An alpha of 0x50 is 80 out of 255, a slightly darker shade than the captcha box's.
    p.fillRect(rect(), QColor(0, 0, 0, 0x50));
}

// A click that reaches the drawer itself fell on the shade beside the panel.
void TKvDrawer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    CloseDrawer();
}

// Only the size follows the overlay's height; the panel keeps its width and current x position, so
// a resize during a slide does not disturb it.
void TKvDrawer::resizeEvent(QResizeEvent*) { _panel->resize(kPanelWidth, height()); }

bool TKvDrawer::focusNextPrevChild(bool next) { return _focus->Step(next); }
