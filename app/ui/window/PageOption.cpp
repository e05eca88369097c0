/*
 * Builds the settings page inside a KvPageFrame. Every row is a TOptionRow that AddRow appends to
 * the `_rows` column, so rows appear in the order the constructor creates them. Arrow rows run
 * their `onClick` from a mouse click or a key. Control rows get a spin box or a combo box added to
 * the row's horizontal layout, and changes to those controls leave the page as the
 * `LockMinutesChanged` and `LanguageChosen` signals. Titles and footer lines are bound with
 * TrBind, so they follow the chosen language. The visibility of the "Comment" row is bound to the
 * "logined" config field.
 */
#include "ui/window/PageOption.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/KvAppConfig.h"
#include "storage/dmDb.h"
#include "sync/KvServiceSettings.h"
#include "ui/common/KvFieldBinder.h"
#include "ui/common/KvPageFrame.h"
#include "ui/common/KvTheme.h"
#include "ui/lock/KvIdleLock.h"
#include "ui/window/KvVersion.h"

namespace {
// A settings row: a title on the left, an optional detail under it, and an
// arrow or a control on the right. A click anywhere on an arrow row is the
// row's action; such a row takes the keyboard too (Tab to it, Enter or
// Space runs it) and shows a frame while it has the focus.
class TOptionRow : public QWidget {
public:
    // While this is empty, the row ignores both clicks and keys; only the constructor sets it, and
    // only on arrow rows.
    std::function<void()> onClick;

    // A plain QWidget subclass paints no style-sheet background unless this attribute is set.
    explicit TOptionRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }
    // Only arrow rows call this, so Tab passes over rows that hold a control or just text.
    void MakeActionRow() { setFocusPolicy(Qt::StrongFocus); }

protected:
    // The action runs on release and only inside the row, so pressing and then dragging off the
    // row cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // Modified keys such as Shift+Enter are not taken here and reach the base handler.
        if (onClick && event->modifiers() == Qt::NoModifier &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            onClick();
            return;
        }
        // Keys the row does not use go on to the base handler so the parent still sees them.
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // Repaints so that paintEvent draws or clears the focus frame.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // A 2-pixel pen centred on a rectangle inset by one pixel keeps the whole frame inside the
        // widget.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};
}  // namespace

TPageOption::TPageOption(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageOption"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Settings"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });
    // AddRow adds to this widget's layout, so `_rows` and its QVBoxLayout must exist before the
    // first AddRow call.
    _rows = new QWidget(this);
    auto* rows = new QVBoxLayout(_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    frame.Body()->addWidget(_rows);

    // Starting with the system is not offered on the desktop.
    AddRow("RowStartup", QStringLiteral("Startup"), QStringLiteral("Startup with OS"), false)->hide();

    // AddRow gives every row a QHBoxLayout, which is why the static_cast on the next lines holds.
    QWidget* lock = AddRow("RowLockDatabase", QStringLiteral("Lock database"),
                           QStringLiteral("Mintues to lock,if no actions of mouse or keyboard."), false);
    SpinBoxLockMinutes = new QSpinBox(lock);
    SpinBoxLockMinutes->setObjectName(QStringLiteral("SpinBoxLockMinutes"));
    SpinBoxLockMinutes->setRange(0, KvIdleLock::kMaxLockMinutes);
    static_cast<QHBoxLayout*>(lock->layout())->addWidget(SpinBoxLockMinutes);
    // QSpinBox emits valueChanged for programmatic changes too, so SetLockMinutes re-emits
    // LockMinutesChanged whenever it changes the value.
    connect(SpinBoxLockMinutes, &QSpinBox::valueChanged, this, &TPageOption::LockMinutesChanged);

    // The language: following the system's locale, or one of the two. Each
    // language is named in its own words, so a user who cannot read the
    // current one still finds theirs.
    QWidget* language = AddRow("RowLanguage", QStringLiteral("Language"), QString(), false);
    ComboBoxLanguage = new QComboBox(language);
    ComboBoxLanguage->setObjectName(QStringLiteral("ComboBoxLanguage"));
    // Item 0 starts with empty text; the OnChange callback below fills it in the current language.
    // Items 1 and 2 keep their fixed labels.
    ComboBoxLanguage->addItem(QString(), QLatin1String(TKvAppConfig::kLanguageSystem));
    ComboBoxLanguage->addItem(QStringLiteral("中文"), QStringLiteral("cn"));
    ComboBoxLanguage->addItem(QStringLiteral("English"), QStringLiteral("en"));
    Texts().OnChange([this] { ComboBoxLanguage->setItemText(0, Tr(QStringLiteral("Follow the system"))); });
    static_cast<QHBoxLayout*>(language->layout())->addWidget(ComboBoxLanguage);
    // `activated` fires only when the user picks an item, so SetLanguageChoice, which calls
    // setCurrentIndex, emits no LanguageChosen.
    connect(ComboBoxLanguage, &QComboBox::activated, this,
            [this](int index) { emit LanguageChosen(ComboBoxLanguage->itemData(index).toString()); });

    // AddRow always creates a TOptionRow, so the cast holds and `onClick` can be set.
    auto* markdown =
        static_cast<TOptionRow*>(AddRow("RowMarkdownSyntax", QStringLiteral("Markdown syntax"), QString(), true));
    markdown->onClick = [this] { Host().OpenUrl(KvServiceSettings::MarkdownSyntaxUrl()); };

    auto* comment = static_cast<TOptionRow*>(AddRow("RowComment", QStringLiteral("Comment"), QString(), true));
    // Switches to the comment page first, then asks the host to fetch the comments.
    comment->onClick = [this] {
        Host().GoToPage(PageComment);
        Host().DoNetWork(kvnGetComments);
    };
    // Kept in a member so the binder callback can show or hide the row later.
    RowComment = comment;

    auto* home = static_cast<TOptionRow*>(AddRow("RowHome", QStringLiteral("Home"), QString(), true));
    home->onClick = [this] { Host().OpenUrl(KvServiceSettings::HomeUrl()); };

    QWidget* version = AddRow("RowVersion", QStringLiteral("Version"), QString(), false);
    auto* versionText = new QLabel(QStringLiteral("V ") + QLatin1String(kKiveroVersion), version);
    versionText->setObjectName(QStringLiteral("Detail"));
    KvTheme::MakeSecondary(versionText);
    // `itemAt(0)` is the vertical text layout, because AddRow adds it first. With an empty detail
    // key, the version label takes the detail's place under the title.
    static_cast<QVBoxLayout*>(version->layout()->itemAt(0)->layout())->addWidget(versionText);
    AddRow("RowCheckVersion", QStringLiteral("Check for latest version"), QString(), true)->hide();

    // The stretch pushes the footer lines that follow to the bottom of the page.
    frame.Body()->addStretch(1);
    for (const char* key : {"Read and write with markdown.", "Keep ideas in Kivero!"}) {
        auto* line = new QLabel(this);
        line->setAlignment(Qt::AlignCenter);
        TrBind(line, "text", QLatin1String(key));
        frame.Body()->addWidget(line);
    }

    // Lists only the focusable controls and the arrow rows. The hidden rows are left out.
    SetTabOrder({frame.BackButton(), SpinBoxLockMinutes, ComboBoxLanguage, markdown, comment, home});

    // The "Comment" row follows the sign-in state of the open notebook.
    _binder = new KvFieldBinder(Host().Storage().FDMemTableConfig, this);
    // The field's value is read as a bool; true shows the "Comment" row.
    _binder->Bind(QStringLiteral("logined"), [this](const QVariant& v) { RowComment->setVisible(v.toBool()); });
}

// Each row has a vertical text column (title, plus a wrapped secondary detail only when
// `detailKey` is non-empty) that takes all spare width, and, for arrow rows, a "›" mark at the
// right. Arrow rows also get a pointing cursor and keyboard focus.
QWidget* TPageOption::AddRow(const char* name, const QString& titleKey, const QString& detailKey, bool arrow) {
    auto* row = new TOptionRow(_rows);
    row->setObjectName(QLatin1String(name));
    row->setMinimumHeight(44);
    auto* layout = new QHBoxLayout(row);
    auto* texts = new QVBoxLayout();
    auto* titleLabel = new QLabel(row);
    titleLabel->setObjectName(QStringLiteral("Title"));
    TrBind(titleLabel, "text", titleKey);
    texts->addWidget(titleLabel);
    if (!detailKey.isEmpty()) {
        auto* detailLabel = new QLabel(row);
        detailLabel->setObjectName(QStringLiteral("Detail"));
        detailLabel->setWordWrap(true);
        KvTheme::MakeSecondary(detailLabel);
        TrBind(detailLabel, "text", detailKey);
        texts->addWidget(detailLabel);
    }
    layout->addLayout(texts, 1);
    if (arrow) {
        auto* mark = new QLabel(QStringLiteral("›"), row);
        layout->addWidget(mark);
        row->setCursor(Qt::PointingHandCursor);
        row->MakeActionRow();
    }
    // Appending here is what makes the order of AddRow calls the on-screen order.
    _rows->layout()->addWidget(row);
    return row;
}

int TPageOption::LockMinutes() const { return SpinBoxLockMinutes->value(); }

void TPageOption::SetLockMinutes(int minutes) { SpinBoxLockMinutes->setValue(minutes); }

void TPageOption::SetLanguageChoice(const QString& choice) {
    // findData returns -1 for a value no item holds; the next line then falls back to item 0,
    // "follow the system". For example, "de" shows item 0.
    const int index = ComboBoxLanguage->findData(choice);
    ComboBoxLanguage->setCurrentIndex(index < 0 ? 0 : index);
}

// Returns the item's data ("system", "cn" or "en"), not its translated label.
QString TPageOption::LanguageChoice() const { return ComboBoxLanguage->currentData().toString(); }
