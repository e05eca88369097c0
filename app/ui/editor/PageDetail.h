// TPageDetail: the record page: one record rendered or in the editor; also hosts the help page.
#pragma once

#include "ui/common/KvPageWidget.h"

class QDragEnterEvent;
class QDropEvent;

class TPageDetail : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageDetail(KvHost& host, QWidget* parent = nullptr);

    void NewRecord();
    // Opens the current row of the list (first attempt, without a password).
    void OpenRecord();
    // The current record was fetched: render it and show this page.
    void ShowRecordOpened();
    // Saves the open record, when the page holds one.
    void SaveCurrentRecord();
    void ShowHelpPage(bool on);
    bool IsHelpShown() const { return _helpShown; }
    // The UI options kept in the settings: the font-size selector's index
    // and the colour scheme.
    int FontIndex() const { return _fontIndex; }
    int ColorScheme() const { return _colorScheme; }
    void SetUiOptions(int fontIndex, int colorScheme);
    // A drag over the window and a drop on it (a new record from the text).
    void DragEnter(QDragEnterEvent* event);
    void Drop(QDropEvent* event);

private:
    bool _helpShown = false;
    int _fontIndex = 0;
    int _colorScheme = 5;
};
