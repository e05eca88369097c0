// The tag area of the record panel: the open record's tags as chips, and a
// row to add one (an editable drop-down of the notebook's tags and the
// "New tag" button; Enter released in the box adds too). The box works on
// the list's current record through the storage facade; the window's record
// panel shows it for kvrpTags.
#pragma once

#include <QWidget>
#include <memory>

class KvHost;
class KvTagChips;
class KvFlowLayout;
class QComboBox;
class QPushButton;

class TKvTagsBox : public QWidget {
    Q_OBJECT
public:
    explicit TKvTagsBox(KvHost& host, QWidget* parent = nullptr);
    ~TKvTagsBox() override;

    // Opening the tag area: an empty box whose list holds the notebook's
    // tags, and the chips of the current record.
    void Open();
    // The chips from the current record's tags.
    void RefreshRecordTag();
    // Adds the box's text as a tag of the current record; the box is
    // cleared in every case.
    void AddTypedTag();

    KvTagChips& Chips() { return *_chips; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnRemoveTag(const QString& tag);

    KvHost& _host;
    std::unique_ptr<KvTagChips> _chips;
    QComboBox* ComboEditTag = nullptr;
    QPushButton* ButtonAddTag = nullptr;
    KvFlowLayout* FlowLayoutTag = nullptr;
};

// Makes the tag area and hands it to the window's record panel.
void KvInstallTagsPanel(KvHost& host);
