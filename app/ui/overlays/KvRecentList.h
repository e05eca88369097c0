// TKvRecentList and TKvListView: the recently opened notebooks in the
// drawer, the most recent on top.
//
// KvRecentPaths keeps the entries and writes them to the settings;
// KvRecentListGeometry says where the items and their delete marks lie and
// what a click does. This file puts both on screen: TKvListView draws each
// entry (the notebook icon, the file name, the full path below it) and a grey
// cross on every entry but the first, and TKvRecentList answers clicks: a
// click beside the cross opens the file through the window's open function
// (an entry whose file is gone leaves the list), a click on the cross asks
// before the entry (never the file) is removed. Removals are saved with the
// next Save, as the window saves after every opening attempt and on close.
#pragma once

#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <functional>

#include "shell/KvRecentPaths.h"

class TKvListView : public QListWidget {
    Q_OBJECT
public:
    // Every item has this height: the file name over its path.
    static constexpr int kItemHeight = 52;

    explicit TKvListView(QWidget* parent = nullptr);

    // The item's rectangle in the viewport (full width, kItemHeight high,
    // moved up by the scroll offset); empty for an index outside the list.
    QRectF GetItemDisplayRect(int index) const;
    // Where the cross of the item is drawn; empty where none is drawn.
    QRectF DeleteIconRect(int index) const;
    // How many crosses the last paint drew (tests and screenshots).
    int CrossesDrawn() const { return _crossesDrawn; }

signals:
    // An item was clicked at this point of the item (from its top-left).
    void ItemClickedAt(int index, QPointF clickInItem);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap FDeleteIcon;
    int _pressedIndex = -1;
    int _crossesDrawn = 0;
};

class TKvRecentList : public QObject {
    Q_OBJECT
public:
    // Opens a file; true when it could be taken for opening.
    using OpenFunc = std::function<bool(const QString& path)>;
    // Asks a Yes/No question; runs the action on Yes.
    using AskFunc = std::function<void(const QString& question, std::function<void()> onYes)>;

    // Creates the list control on the parent (filling it) and loads the
    // entries saved in the settings.
    explicit TKvRecentList(QWidget* parent);
    ~TKvRecentList() override;

    void Init(const QIcon& icon, const QString& deletePrompt, OpenFunc open, AskFunc ask);
    // The question under an entry's name when it is to be removed (the
    // language changed).
    void SetDeletePrompt(const QString& deletePrompt) { _DeletePromptString = deletePrompt; }
    void Add(const QString& path);
    void Save() const;
    QString GetLastDbPath() const { return _paths.GetLastDbPath(); }
    // Brings the control up to date with the entries; the drawer calls it
    // each time it is shown.
    void Repaint();
    // The control's item-click handler.
    void ListViewRecentItemClickEx(int index, QPointF clickInItem);

    const KvRecentPaths& Paths() const { return _paths; }
    TKvListView* ListView() const { return _ListView; }

private:
    void Fill();

    KvRecentPaths _paths;
    TKvListView* _ListView;
    QIcon _icon;
    QString _DeletePromptString;
    OpenFunc _OpenRecentFile;
    AskFunc _ask;
};
