// KvNotebookFlow: opening, creating and locking notebook files from the
// window, and routing each result to the right page. It talks to the window
// only through KvHost.
//
// The drawer's "Create database" and "Open database" ask for a file with a
// window-modal dialog that does not block (QFileDialog::open): the program
// goes on running events while it is shown, and the chosen file is handled
// when the dialog is accepted. Each dialog carries an object name so the
// window tests can find it, choose a file and accept it.
#pragma once

#include <QString>

#include "ui/common/KvHost.h"

class QFileDialog;
class QWidget;

class KvNotebookFlow {
public:
    // The host is the window: the file dialogs are its children.
    explicit KvNotebookFlow(KvHost& host) : _host(host) {}

    // Opens a file without a password and routes by the result: the home
    // page, the password page, or the error page.
    void OpenNotebookFile(const QString& path);
    // Creates a file (".kvdbx" appended when missing; inside the data folder
    // unless complete) and opens it.
    void CreateNotebookFile(const QString& name, bool complete);
    // The recent list's open function: false when the file is gone.
    bool OpenRecentFile(const QString& path);
    // Saves the open record, closes the notebook, asks for its password.
    // False when the lock was put off because the record could not be saved.
    bool DoLock();
    // "Create database" of the drawer: a save dialog (DialogCreateDb), then
    // CreateNotebookFile with the chosen path as a complete one.
    void CreateDbClick();
    // "Open database" of the drawer: an open dialog (DialogOpenDb), then the
    // drawer closes and OpenNotebookFile opens the chosen file.
    void OpenDbClick();

    // The folder both dialogs start in: the last notebook's folder when it
    // exists, else the data folder.
    QString InitialFolder() const;
    // The name with ".kvdbx" appended unless its last six characters,
    // lower-cased, are ".kvdbx" already.
    static QString WithNotebookExtension(const QString& name);
    // A message with the detail of what failed on a line beneath it, when there is one.
    static QString WithDetail(const QString& message, const QString& detail);

private:
    // A notebook file dialog on the window, deleted when it closes.
    QFileDialog* NotebookDialog(const QString& objectName);

    KvHost& _host;
};
