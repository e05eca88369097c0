#include "ui/window/PageOption.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "storage/dmDb.h"
#include "sync/KvServiceSettings.h"
#include "ui/common/KvFieldBinder.h"
#include "ui/common/KvPageFrame.h"
#include "ui/lock/KvIdleLock.h"
#include "ui/window/KvVersion.h"

namespace {
// A settings row: a title on the left, an optional detail under it, and an
// arrow or a control on the right. A click anywhere on an arrow row is the
// row's action.
class TOptionRow : public QWidget {
public:
    std::function<void()> onClick;

    explicit TOptionRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }
};
}  // namespace

TPageOption::TPageOption(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageOption"));
    KvPageFrame frame(this);
    frame.Title()->setText(Tr(QStringLiteral("Settings")));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
    _rows = new QWidget(this);
    auto* rows = new QVBoxLayout(_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    frame.Body()->addWidget(_rows);

    // Starting with the system is not offered on the desktop.
    AddRow("RowStartup", Tr(QStringLiteral("Startup")), Tr(QStringLiteral("Startup with OS")), false)->hide();

    QWidget* lock = AddRow("RowLockDatabase", Tr(QStringLiteral("Lock database")),
                           Tr(QStringLiteral("Mintues to lock,if no actions of mouse or keyboard.")), false);
    SpinBoxLockMinutes = new QSpinBox(lock);
    SpinBoxLockMinutes->setObjectName(QStringLiteral("SpinBoxLockMinutes"));
    SpinBoxLockMinutes->setRange(0, KvIdleLock::kMaxLockMinutes);
    static_cast<QHBoxLayout*>(lock->layout())->addWidget(SpinBoxLockMinutes);
    connect(SpinBoxLockMinutes, &QSpinBox::valueChanged, this, &TPageOption::LockMinutesChanged);

    auto* markdown = static_cast<TOptionRow*>(AddRow("RowMarkdownSyntax", Tr(QStringLiteral("Markdown syntax")), QString(), true));
    markdown->onClick = [this] { Host().OpenUrl(KvServiceSettings::MarkdownSyntaxUrl()); };

    auto* comment = static_cast<TOptionRow*>(AddRow("RowComment", Tr(QStringLiteral("Comment")), QString(), true));
    comment->onClick = [this] { Host().GoToPage(PageComment); };
    RowComment = comment;

    auto* home = static_cast<TOptionRow*>(AddRow("RowHome", Tr(QStringLiteral("Home")), QString(), true));
    home->onClick = [this] { Host().OpenUrl(KvServiceSettings::HomeUrl()); };

    AddRow("RowVersion", Tr(QStringLiteral("Version")), QStringLiteral("V ") + QLatin1String(kKiveroVersion), false);
    AddRow("RowCheckVersion", Tr(QStringLiteral("Check for latest version")), QString(), true)->hide();

    frame.Body()->addStretch(1);
    for (const char* key : {"Read and write with markdown.", "Keep ideas in Kivero!"}) {
        auto* line = new QLabel(Tr(QLatin1String(key)), this);
        line->setAlignment(Qt::AlignCenter);
        frame.Body()->addWidget(line);
    }

    // The "Comment" row follows the sign-in state of the open notebook.
    _binder = new KvFieldBinder(Host().Storage().FDMemTableConfig, this);
    _binder->Bind(QStringLiteral("logined"), [this](const QVariant& v) { RowComment->setVisible(v.toBool()); });
}

QWidget* TPageOption::AddRow(const char* name, const QString& title, const QString& detail, bool arrow) {
    auto* row = new TOptionRow(_rows);
    row->setObjectName(QLatin1String(name));
    row->setMinimumHeight(44);
    auto* layout = new QHBoxLayout(row);
    auto* texts = new QVBoxLayout();
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setObjectName(QStringLiteral("Title"));
    texts->addWidget(titleLabel);
    if (!detail.isEmpty()) {
        auto* detailLabel = new QLabel(detail, row);
        detailLabel->setObjectName(QStringLiteral("Detail"));
        detailLabel->setWordWrap(true);
        detailLabel->setStyleSheet(QStringLiteral("color: gray;"));
        texts->addWidget(detailLabel);
    }
    layout->addLayout(texts, 1);
    if (arrow) {
        auto* mark = new QLabel(QStringLiteral("›"), row);
        layout->addWidget(mark);
        row->setCursor(Qt::PointingHandCursor);
    }
    _rows->layout()->addWidget(row);
    return row;
}

int TPageOption::LockMinutes() const { return SpinBoxLockMinutes->value(); }

void TPageOption::SetLockMinutes(int minutes) { SpinBoxLockMinutes->setValue(minutes); }
