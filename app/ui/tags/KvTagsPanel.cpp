#include "ui/tags/KvTagsPanel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "storage/KvDb.h"
#include "storage/KvTags.h"
#include "ui/tags/KvFlowLayout.h"
#include "ui/common/KvUiTexts.h"
#include "ui/tags/KvTagChips.h"
#include "ui/common/KvHost.h"

namespace {

constexpr int kComboItemHeight = 32;

}  // namespace

TKvTagsBox::TKvTagsBox(KvHost& host, QWidget* parent) : QWidget(parent), _host(host) {
    setObjectName(QStringLiteral("RectangleRecordTags"));
    // The box lies over the shaded panel: it paints its own background so
    // the chips are not read against the list below.
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);

    auto* row = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImageTag"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
    row->addWidget(icon);

    ComboEditTag = new QComboBox(this);
    ComboEditTag->setObjectName(QStringLiteral("ComboEditTag"));
    ComboEditTag->setEditable(true);
    // The box only collects the text; adding is this box's own step, so
    // Enter must not put the text into the list.
    ComboEditTag->setInsertPolicy(QComboBox::NoInsert);
    ComboEditTag->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; }")
                                    .arg(kComboItemHeight));
    // The keyboard's events reach the combo box, which hands them to its
    // line edit directly, past any filter on the line edit. So Enter is
    // watched on the combo box itself (and on the line edit, for a key sent
    // to it alone).
    ComboEditTag->installEventFilter(this);
    ComboEditTag->lineEdit()->installEventFilter(this);
    row->addWidget(ComboEditTag, 1);

    ButtonAddTag = new QPushButton(this);
    auto* texts = new KvUiTexts(this, [this](const QString& key) { return _host.GetLocalText(key); });
    texts->Bind(ButtonAddTag, "text", QStringLiteral("New tag"));
    ButtonAddTag->setObjectName(QStringLiteral("ButtonAddTag"));
    connect(ButtonAddTag, &QPushButton::clicked, this, &TKvTagsBox::AddTypedTag);
    row->addWidget(ButtonAddTag);
    column->addLayout(row);
    // Tab: from the typed tag to its button.
    QWidget::setTabOrder(ComboEditTag, ButtonAddTag);

    auto* chipArea = new QWidget(this);
    chipArea->setObjectName(QStringLiteral("FlowLayoutTag"));
    FlowLayoutTag = new KvFlowLayout(chipArea, 0, 6, 6);
    column->addWidget(chipArea, 1);

    _chips = std::make_unique<KvTagChips>();
    _chips->SetParent(this, FlowLayoutTag, [this](const QString& tag) { OnRemoveTag(tag); });
    // The remove buttons name their tag, in the window's language.
    texts->OnChange([this] {
        _chips->SetRemoveText(
            [this](const QString& tag) { return _host.GetLocalText(QStringLiteral("Remove tag %1")).arg(tag); });
    });
}

TKvTagsBox::~TKvTagsBox() = default;

void TKvTagsBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Open();
}

void TKvTagsBox::Open() {
    ComboEditTag->clear();
    ComboEditTag->addItems(KvTags::Split(_host.Db().Records().GetAvailableTags()));
    ComboEditTag->setCurrentIndex(-1);
    ComboEditTag->clearEditText();
    RefreshRecordTag();
}

void TKvTagsBox::RefreshRecordTag() { _chips->SetTags(_host.Db().Records().GetTags()); }

void TKvTagsBox::AddTypedTag() {
    const QString tag = ComboEditTag->currentText();
    TKvDb& db = _host.Db();
    // An empty box or a tag the record has already is no news; a tag the
    // core refuses (a NUL, a list too long to store) or a failed write is.
    // The facade keeps the sync mark and the count (the row may join or
    // leave the view shown).
    const KvActionResult result =
        tag.isEmpty() ? KvActionResult(KVR_NO_CHANGE) : db.AddTag(db.Records().GetId(), tag);
    if (result == KVR_SUCCESS) {
        RefreshRecordTag();
    } else if (result != KVR_NO_CHANGE) {
        _host.ShowActionResult(result, db.LastDetail());
    }
    ComboEditTag->setCurrentIndex(-1);
    ComboEditTag->clearEditText();
}

void TKvTagsBox::OnRemoveTag(const QString& tag) {
    TKvDb& db = _host.Db();
    const KvActionResult result = db.RemoveTag(db.Records().GetId(), tag);
    if (result != KVR_SUCCESS && result != KVR_NO_CHANGE) {
        // The file still holds the tag: say so and show the chips as stored.
        _host.ShowActionResult(result, db.LastDetail());
        RefreshRecordTag();
    }
}

bool TKvTagsBox::eventFilter(QObject* watched, QEvent* event) {
    // Enter adds when it is released, not when it is pressed.
    const bool box = watched == ComboEditTag || watched == ComboEditTag->lineEdit();
    if (box && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            AddTypedTag();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KvInstallTagsPanel(KvHost& host) { host.SetRecordPanelBox(kvrpTags, new TKvTagsBox(host)); }
