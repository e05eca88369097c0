// TPageNotebooksSel: the choice of a notebook on the service. The list
// shows the service's notebooks (the service module's table); a click binds
// the open notebook file to one, unless the file is bound to another
// already. "+" creates a notebook with a title typed into the toolkit's
// input dialog.
#pragma once

#include "ui/common/KvPageWidget.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

class TPageNotebooksSel : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageNotebooksSel(KvHost& host, QWidget* parent = nullptr);

    // The list is asked for anew or grew: the hint for an empty list goes.
    void HideNoNotebooks();

private:
    void Refill();
    void toolAddNotebookClick();
    void ListViewNotebookItemClick(QListWidgetItem* item);

    QListWidget* ListViewNotebook = nullptr;
    QLabel* LabelNoNotebooks = nullptr;
    QToolButton* toolAddNotebook = nullptr;
};
