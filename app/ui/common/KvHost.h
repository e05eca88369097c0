// KvHost: what a page of the main window may ask of the window that hosts
// it. Pages never include one another's headers; whatever crosses from one
// page to another (open a record, show the password page, ask a question)
// goes through this interface, which TFormMain implements by forwarding to
// the page that does the work. It is also the pages' only way to storage:
// a change to the notebook goes through the facade (Db()), and the views
// show the storage module's tables (Storage()). It lists what pages call,
// nothing more; the window's own operations stay on the window.
//
// Everything here runs on the UI thread.
#pragma once

#include <QString>
#include <functional>

#include "storage/KvActionResult.h"
#include "ui/common/KvPageRule.h"
#include "ui/common/KvPasswordKind.h"

class TKvDb;
class TdmDb;
class KvLanguage;
class KvMemTable;
class QWidget;

// The kinds of the record panel.
enum KvRecordPanelKind : int {
    kvrpMenu = 0,    // the record menu
    kvrpTags = 1,    // the tag area
    kvrpColor = 2,   // the colour list
    kvrpFont = 3,    // the font-size list
};

// The kinds of the window's service calls (KvHost::DoNetWork); 6 and 7
// are not used.
enum KvNetKind : int {
    kvnSync = 0,
    kvnCreateNotebook = 1,
    kvnGetNotebooks = 2,
    kvnOpenNotebook = 3,
    kvnLogin = 4,
    kvnLoginWechat = 5,
    kvnSendComment = 8,
    kvnGetComments = 9,
};

class KvHost {
public:
    virtual ~KvHost() = default;

    // --- what the window stands on
    virtual TKvDb& Db() = 0;
    // The storage module: its in-memory tables are what the views show.
    virtual TdmDb& Storage() = 0;
    virtual KvLanguage& Language() = 0;
    // The text of a key in the window's language; empty when it has none.
    virtual QString GetLocalText(const QString& key) const = 0;

    // --- feedback
    // The message strip: green for a success, else the neutral look.
    virtual void ShowPrompt(const QString& text, bool success) = 0;
    // The message of a result code in the strip, a success exactly for 0.
    // A failure also names what failed: the detail text, when there is one,
    // follows the message on a line of its own.
    virtual void ShowActionResult(KvActionResult code, const QString& detail = QString()) = 0;
    virtual QString GetActionResultMsg(KvActionResult code) const = 0;
    virtual void ShowWaiter(bool on) = 0;
    // A Yes/No question, No being the default; onYes runs on the UI thread
    // when the answer is Yes. Does not block.
    virtual void DoAsk(const QString& question, std::function<void()> onYes) = 0;
    // The plain message box with one OK button.
    virtual void ShowMessageBox(const QString& text) = 0;
    // Opens an address in the user's browser; an empty one does nothing.
    virtual void OpenUrl(const QString& address) = 0;

    // --- pages and the drawer
    virtual void GoToPage(KvPage page, bool slide = false) = 0;
    virtual int CurrentPage() const = 0;
    virtual void OpenDrawer() = 0;
    virtual void CloseDrawer() = 0;

    // --- notebooks and passwords
    virtual void ShowPasswordPage(KvPasswordType mode, const QString& text) = 0;
    virtual void ShowOpenError(const QString& path, const QString& message) = 0;
    virtual void ShowModifyPasswordPage(bool create, KvPasswordType mode, const QString& tip) = 0;
    virtual void AfterNotebookOpened() = 0;
    // The recent list's last path (its top entry); empty when there is none.
    virtual QString LastNotebookPath() const = 0;
    // Adds the path to the recent list and stores the UI options and the list.
    virtual void RememberNotebook(const QString& path) = 0;

    // --- records
    // The list's view selector back to "All" (and the view with it).
    virtual void ResetView() = 0;
    // "Create record": a new, empty record in the editor.
    virtual void NewRecord() = 0;
    // Opens the current row of the list (first attempt, no password).
    virtual void OpenRecord() = 0;
    // The current record was fetched: render it and show the record page.
    virtual void ShowRecordOpened() = 0;
    // Saves the open record when the record page holds one. False when the
    // save was refused or failed (the strip says why; the text stays).
    virtual bool SaveCurrentRecord() = 0;
    virtual void ShowRecordPanel(int kind) = 0;
    virtual void HideRecordPanel() = 0;
    // A page hands the record panel the box it shows for a kind (the record
    // menu, the tag area, the colour and font lists). The panel owns it.
    virtual void SetRecordPanelBox(int kind, QWidget* box) = 0;
    // The first start's state (privacy notice, help "Back").
    virtual bool IsFirstRun() const = 0;
    virtual void ClearFirstRun() = 0;
    virtual void OpenLastNotebook() = 0;
    // The page shown before the current one (the feedback page's "Back").
    virtual int PreviousPage() const = 0;

    // --- the notebook service: pages reach it only through the window's
    // dispatcher (KvNetDispatcher, whose kinds DoNetWork takes)
    virtual KvActionResult DoNetWork(int kind, const QString& text1 = QString(), const QString& text2 = QString(),
                                     qint64 number = 0, const QString& text3 = QString()) = 0;
    // The service's notebooks and feedback messages, as last received.
    virtual KvMemTable* NotebooksTable() const = 0;
    virtual KvMemTable* CommentsTable() const = 0;
    virtual void StartNotebookSelection() = 0;
    // The home page's sync button: sync, choose a notebook or sign in.
    virtual void SyncClick() = 0;
    // The captcha box for a sign-in of account: shown, emptied, focused,
    // and its picture fetched.
    virtual void ShowCaptchaBox(const QString& account) = 0;
    // The QR sign-in's browser starts loading an address.
    virtual void WechatAddressLoading(const QString& address) = 0;
};
