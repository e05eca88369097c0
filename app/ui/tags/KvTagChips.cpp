#include "ui/tags/KvTagChips.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "storage/KvTags.h"
#include "ui/tags/KvFlowLayout.h"

namespace {

// The chip's measures: height, the room left of the text, the remove
// button's size and right margin, and the gap between text and button.
constexpr int kChipHeight = 36;
constexpr int kTextLeft = 10;
constexpr int kRemoveSize = 16;
constexpr int kRemoveRightMargin = 6;
constexpr int kTextGap = 6;
constexpr int kTextRight = kTextGap + kRemoveSize + kRemoveRightMargin;

// Enter and Delete on a remove button click it (Space does so by itself,
// as on every button).
class RemoveKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool removes =
                key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Delete;
            if (removes && key->modifiers() == Qt::NoModifier) {
                if (!key->isAutoRepeat()) static_cast<QToolButton*>(watched)->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

KvTagChips::KvTagChips() : m_keys(new RemoveKeys()) {}

KvTagChips::~KvTagChips() {
    RemoveAll();
    delete m_keys;
}

QToolButton* KvTagChips::RemoveButton(const QToolButton* chip) {
    return chip->findChild<QToolButton*>(QLatin1String(kRemoveStyle), Qt::FindDirectChildrenOnly);
}

void KvTagChips::SetRemoveText(RemoveTextProc removeText) {
    m_procRemoveText = std::move(removeText);
    for (QToolButton* chip : m_list) NameRemoveButton(chip);
}

void KvTagChips::NameRemoveButton(QToolButton* chip) const {
    QToolButton* remove = RemoveButton(chip);
    if (!remove || !m_procRemoveText) return;
    const QString name = m_procRemoveText(chip->text());
    remove->setToolTip(name);
    remove->setAccessibleName(name);
}

void KvTagChips::SetParent(QWidget* owner, KvFlowLayout* layout, RemoveTagProc removeTag) {
    m_owner = owner;
    m_parent = layout;
    m_procRemoveTag = std::move(removeTag);
}

void KvTagChips::AddTag(const QString& tag) {
    if (!tag.isEmpty() && m_parent) {
        auto* chip = new QToolButton(m_parent->parentWidget());
        chip->setObjectName(QLatin1String(kChipStyle));
        chip->setText(tag);
        chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The text keeps clear of the remove button at the right, so a tag
        // is always shown whole.
        // The remove button shows a ring in the highlight colour while it
        // has the keyboard, whatever the style draws for a small button.
        chip->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 0px %1px 0px %2px; }"
                                           "QToolButton#%3 { padding: 0px; border: 2px solid transparent;"
                                           " border-radius: %4px; }"
                                           "QToolButton#%3:focus { border-color: palette(highlight); }")
                                .arg(kTextRight)
                                .arg(kTextLeft)
                                .arg(QLatin1String(kRemoveStyle))
                                .arg(kRemoveSize / 2));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFocusPolicy(Qt::NoFocus);
        // A few pixels to spare for the style's frame.
        chip->setFixedSize(kTextLeft + chip->fontMetrics().horizontalAdvance(tag) + kTextRight + 10, kChipHeight);

        auto* remove = new QToolButton(chip);
        remove->setObjectName(QLatin1String(kRemoveStyle));
        remove->setIcon(chip->style()->standardIcon(QStyle::SP_LineEditClearButton));
        remove->setAutoRaise(true);
        remove->setFocusPolicy(Qt::StrongFocus);
        remove->installEventFilter(m_keys);
        remove->setFixedSize(kRemoveSize, kRemoveSize);
        remove->move(chip->width() - kRemoveRightMargin - kRemoveSize, (kChipHeight - kRemoveSize) / 2);
        QObject::connect(remove, &QToolButton::clicked, chip, [this, chip]() { RemoveChip(chip); });

        m_parent->addWidget(chip);
        m_list.push_back(chip);
        NameRemoveButton(chip);
    }
    RebuildTagsString();
}

void KvTagChips::SetTags(const QString& tags) {
    if (tags.isEmpty()) {
        RemoveAll();
        m_tags_string.clear();
        return;
    }
    if (tags == m_tags_string) return;
    RemoveAll();
    for (const QString& tag : KvTags::Split(tags)) AddTag(tag);
    m_tags_string = tags;
}

void KvTagChips::RemoveAll() {
    for (QToolButton* chip : m_list) {
        if (m_parent) m_parent->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_list.clear();
}

void KvTagChips::RemoveChip(QToolButton* chip) {
    auto it = std::find(m_list.begin(), m_list.end(), chip);
    if (it == m_list.end()) return;
    const QString tag = chip->text();
    // A remove button that had the focus hands it to its neighbour's.
    QToolButton* remove = RemoveButton(chip);
    if (remove && remove->hasFocus() && m_list.size() > 1) {
        QToolButton* neighbour = std::next(it) != m_list.end() ? *std::next(it) : *std::prev(it);
        if (QToolButton* next = RemoveButton(neighbour)) next->setFocus(Qt::OtherFocusReason);
    }
    // Out of the list first: the callback may rebuild the chips.
    m_list.erase(it);
    if (m_parent) m_parent->removeWidget(chip);
    chip->hide();
    // The click that got here is still being handled by the chip's button.
    chip->deleteLater();
    RebuildTagsString();
    if (m_procRemoveTag) m_procRemoveTag(tag);
}

void KvTagChips::RebuildTagsString() {
    QStringList tags;
    for (const QToolButton* chip : m_list)
        if (!chip->isHidden() && !chip->text().isEmpty()) tags << chip->text();
    m_tags_string = KvTags::Join(tags);
}
