// TPageDetail: the record page. It shows the open record either rendered
// from Markdown (view mode) or in the editor with its account, password
// and address fields (edit mode); it creates new records, saves edits,
// finds text in the document, applies the colour scheme and font size to
// the editor and the rendered view, opens the record's history, turns a
// dropped text or text file into a new record, and hosts the help page.
//
// The page edits the current row of the storage module's open-record table
// and saves it through the facade. What the user typed is written back to
// that row only just before a save, after the same input checks storage
// applies, so a refused field is reported before anything is written and a
// failed save leaves the text in the editor. A save refused because another
// program changed the record keeps the page and the text, and offers to
// reload the record or to save the text as a new record.
#pragma once

#include "ui/common/KvPageWidget.h"
#include "ui/editor/KvFindStep.h"

class KvMemTable;
class QDragEnterEvent;
class QDropEvent;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QToolButton;
class QWidget;
class KvMdBrowser;
class KvSecretClipboard;
class KvGeneratorPopup;
class KvTotpRow;
class QHBoxLayout;

class TPageDetail : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageDetail(KvHost& host, QWidget* parent = nullptr);

    // "Create record": a new, empty record in the editor.
    void NewRecord();
    // Opens the current row of the list (first attempt, without a password).
    void OpenRecord();
    // The current record was fetched: render it and show this page.
    void ShowRecordOpened();
    // Saves the open record, when the page holds one. True when nothing
    // needed saving or the save succeeded; false (the message shown, the
    // text kept) when the input was refused or the write failed.
    bool SaveCurrentRecord();
    void ShowHelpPage(bool on);
    // Ctrl+S: saves the record being edited and keeps editing it; false
    // when nothing was saved (not editing, refused or failed).
    bool SaveKeepEditing();
    // Esc outside the editor: what "Back" does (the help page's or the record's).
    void GoBack();
    bool IsHelpShown() const { return _helpShown; }
    bool IsEditMode() const { return _editMode; }
    // The UI options kept in the settings: the font-size selector's index
    // and the colour scheme.
    int FontIndex() const { return _fontIndex; }
    int ColorScheme() const { return _colorScheme; }
    // The scheme the page shows: the stored one, or the dark one on a dark
    // desktop while the user has picked none.
    int ShownScheme() const;
    void SetUiOptions(int fontIndex, int colorScheme);
    // The editor's font size in points (what the rendered view is given).
    int MemoFontSize() const { return _memoFontSize; }
    // A drag over the window and a drop on it (a new record from the text).
    void DragEnter(QDragEnterEvent* event);
    void Drop(QDropEvent* event);

    void OnWindowWidth(int width) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbars();
    void BuildBody();
    void BuildPanelBoxes();
    // Sets the toolbar title to the key's text (kept across a change of language).
    void SetTitleKey(const QString& key);
    void UiStateEditMode(bool on);
    void ShowModeParts();
    // The record table the editor fills, and whether a notebook is open.
    KvMemTable* RecordTable();
    bool NotebookOpen();
    void LoadFromRecord();
    // The editor's values written to the open-record table (changed ones).
    void WriteBackRecord();
    // Whether the account, password or address field holds text, and the
    // refusal of a record that has such fields but no document.
    bool HasTypedFields() const;
    void ReportEmptyDocument();
    void RefreshView();
    // Renders the Markdown in the view with the scheme and font size.
    void ShowPage(const QString& markdown);
    void ApplyColorScheme();
    void SetMemoBackground(const QColor& background, const QColor& text);
    void SetMemoFontSize(int points);
    void SetColorScheme(int scheme);
    void ShowInput(bool on);
    void ShowFindBar(bool on);
    void ResetFindBar();
    void DoFind(bool forward);

    void toolEditClick();
    void toolDoneClick();
    void toolBackClick();
    void toolArchiveClick();
    void toolHelpBackClick();
    void ShowHelpMessage();
    void MemoContextMenu(const QPoint& pos);
    // Another program changed the record since it was opened: the bar
    // offering to reload it (dropping the typed text) or to keep the typed
    // text as a new record.
    void BuildConflictBar();
    void ShowConflict(bool on);
    void ReloadRecord();
    void SaveAsCopy();

    KvFindStep _find;
    bool _helpShown = false;
    bool _editMode = false;
    bool _inputShown = false;
    bool _findShown = false;
    bool _wide = true;
    bool _addressShown = true;
    int _fontIndex = 0;
    int _memoFontSize = 14;
    int _colorScheme = 5;
    bool _schemeChosen = false;

    QWidget* ToolbarDetail = nullptr;
    QWidget* ToolbarHelp = nullptr;
    QToolButton* toolBack = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelNotSecret = nullptr;  // the new record's note on what is not encrypted
    // The key of LabelTitle's text ("Add note", "Edit note", "View note").
    QString _titleKey;
    QWidget* LayoutFC = nullptr;
    QComboBox* ComboBoxColor = nullptr;
    QComboBox* ComboBoxFontSize = nullptr;
    QToolButton* toolDone = nullptr;
    QToolButton* toolEdit = nullptr;
    QToolButton* toolArchive = nullptr;
    QToolButton* toolFindBar = nullptr;
    QToolButton* toolExpand = nullptr;
    QToolButton* toolHelpBack = nullptr;

    QWidget* LayoutBrowser = nullptr;
    KvMdBrowser* _WebBrowserMd = nullptr;
    QWidget* VertScrollBoxKv = nullptr;
    QWidget* LayoutFindPro = nullptr;
    QLineEdit* EditFind = nullptr;
    QToolButton* toolFindNext = nullptr;
    QToolButton* toolPrev = nullptr;
    QLabel* LabelFindIndex = nullptr;
    QLabel* LabelFindSlash = nullptr;
    QLabel* LabelFindTotal = nullptr;
    QWidget* LayoutConflict = nullptr;
    QLabel* LabelConflict = nullptr;
    QToolButton* toolConflictReload = nullptr;
    QToolButton* toolConflictCopy = nullptr;
    QPlainTextEdit* MemoDoc = nullptr;
    QWidget* PanelDetailInput = nullptr;
    QLineEdit* EditLogin = nullptr;
    QLineEdit* EditPwd = nullptr;
    QLineEdit* EditUrl = nullptr;
    QToolButton* toolOpenLink = nullptr;
    QHBoxLayout* _fieldRow = nullptr;
    QToolButton* _hideInput = nullptr;
    QAction* _generateAction = nullptr;
    KvSecretClipboard* _clipboard = nullptr;
    // The password generator under EditPwd, made when first asked for.
    KvGeneratorPopup* _generator = nullptr;
    KvTotpRow* PanelTotp = nullptr;
};
