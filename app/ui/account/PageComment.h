// TPageComment: feedback messages to the service: a box for a new message
// with "Send", "Refresh", and the list of messages (the user's own and the
// service team's), newest first. A sent message goes on top of the list at
// once. "Back" returns to the page shown before.
#pragma once

#include <QColor>

#include "ui/common/KvPageWidget.h"

class QListWidget;
class QPlainTextEdit;
class QToolButton;

class TPageComment : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageComment(KvHost& host, QWidget* parent = nullptr);

    void OnShown() override;
    // A message the service took: on top of the list, and the box emptied.
    void InsertSent(const QString& text, const QString& time, const QString& author);
    // The colour of an item's author by its image index.
    static QColor AuthorColor(int imageIndex);

private:
    void Refill();
    void AddItem(int at, const QString& text, const QString& time, const QString& author, int imageIndex);
    void toolSendClick();

    QPlainTextEdit* MemoComment = nullptr;
    QListWidget* ListViewComments = nullptr;
    int _cameFrom = PageHome;
};
