// TdmNet: the service client. Every call to the notebook service is one of
// its methods, and every call runs through one frame: the request is made
// from a request object's fixed settings (method, resource, time-outs, own
// Accept headers), the stored token goes out as the "Authorization" header
// on "user/" calls only, the request and the answer are logged, and the
// answer's status becomes a result code and a message for the user.
//
// Threads. The window's calls run on the thread that owns storage (the UI
// thread). When that thread keeps a window alive (a GUI application's
// thread) or runs a Qt event loop, only the HTTP transfer of a call goes to
// a thread of its own; the caller waits in a local event loop that runs
// timers and paints but takes no user input (input that arrives meanwhile
// is dropped, not replayed after the call), and every storage step before
// and after the transfer stays on the caller's thread. Without an event
// loop (the command line) a call simply blocks. A call started while
// another of the same module waits is refused, and an answer that arrives
// after the bound notebook was closed or changed is not used. The module
// must not be deleted from code that runs during a call's wait. The two background tasks (the start-up report and the
// synced-flag check) run on the module's own thread pool; each task makes
// its own request and curl handle and carries its own copy of the token, so
// no request, answer or header is shared between threads. A task never
// touches storage: the synced-flag task hands its effect on the
// configuration row back to the owning thread with a queued call, which
// applies it only when the same notebook is still open.
//
// Secrets. The token, passwords, the captcha, request bodies and the
// notebook's key mask (kvsession) never reach a log line, whatever the log
// sink.
#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

#include "storage/KvActionResult.h"

class KvMemTable;
class QThreadPool;
class TKvDataConfig;
class TKvDb;

// Field names of the two list tables that no storage table has (the others
// are KvField's: id, name, user_id, created_at, created_at_str, image_index).
namespace KvNetField {
inline constexpr QLatin1StringView Description{"description"};
inline constexpr QLatin1StringView Type{"type"};
inline constexpr QLatin1StringView Author{"author"};
}  // namespace KvNetField

// A request object: the fixed settings of one kind of request, and the
// parameters of the call that uses it. A call works on its own copy, so two
// calls never share one.
struct KvRestRequest {
    QString name;       // "RESTRequestKvUser", for logs and tests
    QByteArray method;  // "GET" or "POST"
    QString resource;   // relative to the service base address
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 5000;
    // Headers of its own that replace the client's (Accept, Accept-Charset,
    // Accept-Encoding); an empty value sends the header empty.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Form parameters: an url-encoded body for POST, the query for GET.
    QList<QPair<QString, QString>> params;
    // A body of its own instead of the form (the sync document).
    QByteArray body;
    QByteArray contentType;
};

// A response object: the last answer a request received.
struct KvRestResponse {
    QString url;  // the full address that was asked, query included
    QByteArray method;
    int status = 0;  // 0 when no answer came
    QString statusText;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray content;
    qint64 elapsedMs = 0;
    QString error;  // transport failure (no answer); empty otherwise

    // The value of the first header with this name (letter case ignored).
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// What the last successful sync did: records sent, received, and kept
// as conflict copies.
struct KvSyncSummary {
    int sent = 0;
    int received = 0;
    int conflicts = 0;
};

class TdmNet : public QObject {
    Q_OBJECT
public:
    explicit TdmNet(QObject* parent = nullptr);
    // Waits for the background tasks.
    ~TdmNet() override;
    TdmNet(const TdmNet&) = delete;
    TdmNet& operator=(const TdmNet&) = delete;

    // The storage facade of the open notebook, whose configuration holds the
    // token and the binding; null when no notebook is open. Calls that need
    // it fail with KVR_INVALID_INPUT without it.
    void Bind(TKvDb* db);
    TKvDb* Db() const { return _db; }

    // The two tables that receive list answers; they live as long as the
    // module and start empty.
    KvMemTable* FDMemTableNotebooks() const { return _notebooks.get(); }
    KvMemTable* FDMemTableComments() const { return _comments.get(); }
    // The author shown for messages from the service's team (the window
    // passes its translated text); "Kivero" until set.
    void SetTeamName(const QString& name);

    // --- the calls; each returns a result code and a message for the user
    KvActionResult Login(const QString& account, const QString& password, const QString& captcha, QString& message);
    KvActionResult LoginWechatNative(const QString& code, QString& message);
    void Report(const QString& version);
    // The captcha picture's bytes (the service's picture format); image is
    // left as it was when the service sends none.
    KvActionResult GetCaptcha(const QString& account, QByteArray& image, QString& message);
    KvActionResult GetNotebooks(QString& message);
    KvActionResult OpenNotebook(qint64 id, const QString& password, QString& message);
    KvActionResult CreateNotebook(const QString& name, const QString& description, QString& message);
    KvActionResult GetSyncedFlag(QString& message);
    // On success LastSyncSummary() says what it did; it is zero from the
    // start of each DoSync and stays zero when the sync fails.
    KvActionResult DoSync(QString& message);
    const KvSyncSummary& LastSyncSummary() const { return _lastSync; }
    KvActionResult SendComments(const QString& text, QString& message);
    KvActionResult GetComments(QString& message);

    // --- background tasks (no result)
    void DoReportTask(const QString& version);
    void DoGetSyncedFlagTask();
    // Blocks until every background task has ended (shutdown, tests). Queued
    // effects still need the owning thread's event loop to run.
    void WaitForTasks();
    // Scales every request's connect and read time-outs, in percent of
    // their set values (100 by default), so tests can meet a time-out
    // without waiting seconds. Applies to calls and tasks started after.
    void SetTimeoutPercent(int percent);

    // --- the frame, public for the window and for tests
    // The status mapping of an answer the call does not handle itself.
    static KvActionResult DoDefaultProcess(int status, const QByteArray& content, QString& message);
    // The token an answer carries in its "Authorization" header.
    static QString GetAuthorization(const KvRestResponse& response);
    // Account and password as a sign-in needs them: the message key of the
    // refusal ("Invalid account length!(6-120)"), or empty.
    static QString CheckAccount(const QString& account);
    static QString CheckPassword(const QString& password);
    // Removes every parameter of the request, last first.
    static void ClearParams(KvRestRequest& request);

    // The request objects' fixed settings, and the last answers the calls
    // on the owning thread received.
    const KvRestRequest& RESTRequestKvUser() const { return _requestUser; }
    const KvRestRequest& RESTRequestKvNoAuth() const { return _requestNoAuth; }
    const KvRestRequest& RESTRequestKvSync() const { return _requestSync; }
    const KvRestRequest& RESTRequestKvGetNotebooks() const { return _requestNotebooks; }
    const KvRestRequest& RESTRequestKvGetComments() const { return _requestComments; }
    const KvRestResponse& RESTResponseKv() const { return _responseKv; }
    const KvRestResponse& RESTResponseKvNoAuth() const { return _responseNoAuth; }
    const KvRestResponse& RESTResponseNotebooks() const { return _responseNotebooks; }
    const KvRestResponse& RESTResponseComments() const { return _responseComments; }

private:
    struct Impl;
    // How much of an answer's content goes to the log.
    enum class ContentLog { Whole, Omitted, SizeOnly };

    // The frame: builds the request from its object and the client's
    // headers, adds the token on "user/" resources, logs, executes, logs.
    // Touches no member, so a background task may run it.
    static KvRestResponse Execute(const KvRestRequest& request, const QString& token, ContentLog contentLog,
                                  int timeoutPercent);
    // Execute for a call of the owning thread: refuses a call while another
    // waits, and drops an answer when the bound notebook was closed or
    // changed during the transfer (an error of the call then).
    KvRestResponse Transfer(const KvRestRequest& request, const QString& token, ContentLog contentLog);
    static void LogRequest(const QByteArray& method, const QString& url);
    static void LogResponse(const KvRestResponse& response, ContentLog contentLog);
    static KvActionResult DoDefaultProcess(int status, const QByteArray& content, QString& message,
                                           ContentLog contentLog);
    // Step 6 of the frame: true when the exchange brought no usable answer
    // (no answer, or a status of 500 or above); message says why, and the
    // log the same after logPrefix ("Login occures error : ").
    static bool Failed(const char* logPrefix, const KvRestResponse& response, QString& message);
    // The calls the background tasks run too.
    static KvRestResponse RunReport(const KvRestRequest& fixed, const QString& version, int timeoutPercent);
    static KvActionResult RunSyncedFlag(const KvRestRequest& fixed, const QString& token, qint64 syncedAt,
                                        int timeoutPercent, qint64& counts, KvRestResponse& response, QString& message);
    KvActionResult AcceptLogin(const KvRestResponse& response, const char* call, QString& message);
    // The open notebook's configuration, or null with the reason in message.
    const TKvDataConfig* OpenConfig(QString& message) const;
    // The synced-flag task's effect, back on the owning thread.
    void ApplySyncedFlag(const QString& path, qint64 notebookId);

    std::unique_ptr<Impl> _impl;
    TKvDb* _db = nullptr;
    std::unique_ptr<KvMemTable> _notebooks;
    std::unique_ptr<KvMemTable> _comments;
    KvRestRequest _requestUser, _requestNoAuth, _requestSync, _requestNotebooks, _requestComments;
    KvRestResponse _responseKv, _responseNoAuth, _responseNotebooks, _responseComments;
    std::unique_ptr<QThreadPool> _pool;
    KvSyncSummary _lastSync;
};
