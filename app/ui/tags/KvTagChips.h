// KvTagChips: the tags of the open record as removable chips in a flow
// layout; the comma text is split and joined by the storage layer's KvTags
// helper. A chip is a button showing the tag with a small remove
// button at its right edge; the chip itself does nothing when clicked.
//
// m_tags_string is the comma text the chips were last built from, so that
// SetTags with the same text keeps the chips and any other text rebuilds
// them. Removing a chip drops its tag from that text, so a later SetTags
// with the old text brings the chip back.
//
// The remove button is reached with Tab like any button; Enter, Space or
// Delete on it removes the chip, and the focus moves to the next chip's
// remove button (the previous one after the last), so a keyboard user can
// clear several tags in a row. Its tooltip and accessible name say which
// tag it removes, in the window's language.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class KvFlowLayout;
class QObject;
class QToolButton;
class QWidget;

class KvTagChips {
public:
    using RemoveTagProc = std::function<void(const QString& tag)>;
    // The text naming the remove button of a tag ("Remove tag work").
    using RemoveTextProc = std::function<QString(const QString& tag)>;

    KvTagChips();
    ~KvTagChips();
    KvTagChips(const KvTagChips&) = delete;
    KvTagChips& operator=(const KvTagChips&) = delete;

    // The window hosting the chips, the layout they are placed in and the
    // callback for a removed chip.
    void SetParent(QWidget* owner, KvFlowLayout* layout, RemoveTagProc removeTag);
    // How the remove buttons are named; the names are set again at once (a
    // change of language).
    void SetRemoveText(RemoveTextProc removeText);
    // Appends a chip for a tag that is not empty, then rebuilds the text.
    void AddTag(const QString& tag);
    // Empty: no chips; a different text: the chips of its tags, in order; the
    // same text: nothing.
    void SetTags(const QString& tags);

    const QString& TagsString() const { return m_tags_string; }
    // The chips, in the order they were added (tests).
    const std::vector<QToolButton*>& Chips() const { return m_list; }
    // A chip's remove button.
    static QToolButton* RemoveButton(const QToolButton* chip);

    // Style names of a chip and of its remove button.
    static constexpr const char* kChipStyle = "ButtonStyleTagKv";
    static constexpr const char* kRemoveStyle = "cleareditbutton";

private:
    void RemoveAll();
    void RemoveChip(QToolButton* chip);
    void RebuildTagsString();
    void NameRemoveButton(QToolButton* chip) const;

    std::vector<QToolButton*> m_list;
    QWidget* m_owner = nullptr;
    QString m_tags_string;
    RemoveTagProc m_procRemoveTag;
    RemoveTextProc m_procRemoveText;
    QObject* m_keys = nullptr;
    KvFlowLayout* m_parent = nullptr;
};
