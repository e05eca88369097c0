// KvNetDispatcher: the window's one way to the notebook service. DoNetWork
// runs one service call of a kind, shows the waiter while it runs, and
// routes its result to the pages, the message strip and the questions;
// the sign-in results, the two questions (another account, a notebook bound
// elsewhere), the start of the notebook choice, the sync button and the QR
// sign-in's redirect are here too. The host owns it and forwards the pages'
// requests; what a page shows in answer (the captcha box closing, a new
// notebook, a sent message, the sync button turning) comes back as signals
// the host hands to the page.
//
// Everything runs on the UI thread. A call may nest: a sign-in that finds
// its bound notebook opens it with a call of its own.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

#include "storage/KvActionResult.h"
#include "ui/common/KvHost.h"

class KvHost;
class KvMemTable;
class TdmNet;
struct KvSyncSummary;

class KvNetDispatcher : public QObject {
    Q_OBJECT
public:
    KvNetDispatcher(TdmNet& net, KvHost& host, QObject* parent = nullptr);

    // Runs the call of the kind (first text, second text, number, third
    // text as the kind uses them) and routes its result; returns it.
    KvActionResult DoNetWork(int kind, const QString& text1 = QString(), const QString& text2 = QString(),
                             qint64 number = 0, const QString& text3 = QString());
    void HandleLoginResult(KvActionResult result, const QString& message);
    void QueryUserAcceptToken(const QString& message);
    void QueryUserAcceptNotebook();
    void StartNotebookSelection();
    void OnRelogin();
    // The sync button: sync, choose a notebook or sign in, by sign-in state.
    void SyncClick();
    // The captcha picture for the account; false (and the strip says why)
    // when the service could not be asked.
    bool GetCaptcha(const QString& account, QByteArray& image);
    // The QR sign-in's browser starts loading an address: a redirect with a
    // new code signs in.
    void WechatAddressLoading(const QString& address);
    // A service call runs (the waiter is shown for it).
    bool Busy() const { return _depth > 0; }

    KvMemTable* Notebooks() const;
    KvMemTable* Comments() const;

    // The QR sign-in page's address, with its query and fragment.
    static QString QrPageAddress();
    // The address the QR page sends the browser to once approved.
    static QString RedirectAddress();
    // The code a redirect to address carries, or empty when address is not
    // the redirect or holds fewer than 32 characters after "?code=".
    static QString CodeFromRedirect(const QString& address, const QString& prefix);
    // What the strip says after a sync: sent and received, and the records
    // kept as two versions when there are any. lookup gives a key's text.
    static QString SyncSummaryText(const KvSyncSummary& summary, const std::function<QString(const QString&)>& lookup);

signals:
    // The sync button turns while a sync runs.
    void SyncRunning(bool on);
    // A sign-in with account and captcha was answered (the box closes).
    void LoginAnswered();
    // The notebook list is asked for anew, or a notebook was created: the
    // "no notebooks" hint goes.
    void NotebookListChanged();
    // A feedback message was sent: it goes on top of the list at once.
    void CommentSent(const QString& text, const QString& time, const QString& author);

private:
    // The sync of kinds 0 and 3, with the sync button turning.
    KvActionResult RunSync(QString& message);
    void AfterSync();
    // StartNotebookSelection from the event loop, after the answer that
    // asked for it is done.
    void StartNotebookSelectionLater();

    TdmNet& _net;
    KvHost& _host;
    int _depth = 0;
    // The last QR sign-in code handed to sign-in: never used twice in a run.
    QString _WechatCode;
};
