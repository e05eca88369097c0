// KvNotebookFlow: opening, creating and locking notebook files from the
// window, and routing each result to the right page. It talks to the window
// only through KvHost.
#pragma once

#include <QString>

#include "ui/window/KvHost.h"

class KvNotebookFlow {
public:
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
    void DoLock();
    // The drawer's "Create database" and "Open database".
    void CreateDbClick();
    void OpenDbClick();

private:
    KvHost& _host;
};
