/*
 * Turns the window's service requests into TdmNet calls and routes each call's result code to the
 * host as prompts, page changes, questions or follow-up calls. DoNetWork is the entry for every
 * call. It shows the waiter, runs the call chosen by kind, and maps the result. Sign-in answers go
 * to HandleLoginResult instead, which may start notebook selection or reenter DoNetWork to open a
 * notebook. Questions the user accepts start notebook selection through a zero-delay timer. The QR
 * sign-in builds the QR page address, then watches loaded addresses for the redirect that carries
 * a code.
 */
#include "ui/account/KvNetDispatcher.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "shell/KvClock.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDataConfig.h"
#include "storage/KvDb.h"
#include "storage/KvMemTable.h"
#include "sync/KvServiceSettings.h"
#include "sync/dmNet.h"
#include "ui/common/KvHost.h"

namespace {
// A QR sign-in code: 32 characters after "?code=".
constexpr int kCodeLength = 32;
// Length of "?code=", which sits between the redirect prefix and the code.
constexpr int kCodeSkip = 6;

// Keeps the depth of running calls while one is on the stack.
struct DepthGuard {
    // The count rises on entry and falls on every exit, early returns included, so a nested
    // DoNetWork (a sign-in that opens a notebook) holds it at 2 until both return.
    explicit DepthGuard(int& depth) : _depth(depth) { ++_depth; }
    ~DepthGuard() { --_depth; }
    int& _depth;
};
}  // namespace

KvNetDispatcher::KvNetDispatcher(TdmNet& net, KvHost& host, QObject* parent)
    : QObject(parent), _net(net), _host(host) {}

KvMemTable* KvNetDispatcher::Notebooks() const { return _net.FDMemTableNotebooks(); }
KvMemTable* KvNetDispatcher::Comments() const { return _net.FDMemTableComments(); }

KvActionResult KvNetDispatcher::RunSync(QString& message) {
    // SyncRunning(false) is sent whatever DoSync returns, so listeners leave their running state
    // after a failed sync too.
    emit SyncRunning(true);
    const KvActionResult r = _net.DoSync(message);
    emit SyncRunning(false);
    return r;
}

// A sync that went through: the list shows every record again, and the
// strip says what the sync did.
void KvNetDispatcher::AfterSync() {
    _host.ResetView();
    const QString summary =
        SyncSummaryText(_net.LastSyncSummary(), [this](const QString& key) { return _host.GetLocalText(key); });
    _host.ShowPrompt(_host.GetActionResultMsg(KVR_SUCCESS) + QLatin1Char('\n') + summary, true);
}

QString KvNetDispatcher::SyncSummaryText(const KvSyncSummary& summary,
                                         const std::function<QString(const QString&)>& lookup) {
    // Worked example: sent 3, received 5, conflicts 0 gives only the first line with 3 and 5
    // filled in. Conflicts 1 adds the singular line, and conflicts 4 adds the plural line with 4.
    // Zero or fewer conflicts add nothing.
    QString text = lookup(QStringLiteral("Sent %1, received %2"))
                       .arg(QString::number(summary.sent), QString::number(summary.received));
    if (summary.conflicts == 1)
        text += QLatin1Char('\n') +
                lookup(QStringLiteral("1 record was changed on another device too; both versions are kept"));
    else if (summary.conflicts > 1)
        text += QLatin1Char('\n') +
                lookup(QStringLiteral("%1 records were changed on another device too; both versions are kept"))
                    .arg(summary.conflicts);
    return text;
}

// Parameters by kind: login takes account, password and captcha in text1 to text3. The WeChat
// login takes its code in text1. A new notebook takes its name and description in text1 and text2.
// Opening a notebook takes its id in number and its password in text1. A comment takes its text in
// text1.
KvActionResult KvNetDispatcher::DoNetWork(int kind, const QString& text1, const QString& text2, qint64 number,
                                          const QString& text3) {
    KvLog::Log(QStringLiteral("try do net work , type : %1").arg(kind));
    DepthGuard depth(_depth);
    _host.ShowWaiter(true);
    // The waiter is painted before the call; input stays out meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QString message;
    KvActionResult r = KVR_UNKNOWN_ERROR;
    switch (kind) {
        case kvnSync:
            // A successful sync returns here with the waiter hidden first, so the summary prompt
            // replaces the generic mapping below. A process-message result asks about the notebook
            // and then shows nothing below.
            r = RunSync(message);
            if (r == KVR_SUCCESS) {
                _host.ShowWaiter(false);
                AfterSync();
                return r;
            }
            if (r == KVR_PROCESS_MESSAGE) QueryUserAcceptNotebook();
            break;
        case kvnCreateNotebook:
            r = _net.CreateNotebook(text1, text2, message);
            // The list is announced as changed only when the service created the notebook.
            if (r == KVR_SUCCESS) emit NotebookListChanged();
            break;
        case kvnGetNotebooks:
            r = _net.GetNotebooks(message);
            break;
        case kvnOpenNotebook:
            r = _net.OpenNotebook(number, text1, message);
            if (r == KVR_PROCESS_MESSAGE) {
                QueryUserAcceptNotebook();
            } else if (r == KVR_SUCCESS) {
                // An opened notebook is synced at once, with the same handling as kvnSync.
                _host.GoToPage(PageHome, true);
                r = RunSync(message);
                if (r == KVR_SUCCESS) {
                    _host.ShowWaiter(false);
                    AfterSync();
                    return r;
                }
                if (r == KVR_PROCESS_MESSAGE) QueryUserAcceptNotebook();
            }
            break;
        case kvnLogin:
            r = _net.Login(text1, text2, text3, message);
            // Only the account sign-in sends LoginAnswered. Both sign-ins skip the mapping below
            // because HandleLoginResult maps their codes.
            emit LoginAnswered();
            _host.ShowWaiter(false);
            HandleLoginResult(r, message);
            return r;
        case kvnLoginWechat:
            r = _net.LoginWechatNative(text1, message);
            _host.ShowWaiter(false);
            HandleLoginResult(r, message);
            return r;
        case kvnSendComment:
            // The call itself fails on an answer that refuses the message
            // (too long, say), with the service's words.
            r = _net.SendComments(text1, message);
            if (r == KVR_SUCCESS) {
                // The sent comment is reported with the current time and the open notebook's
                // nickname, without fetching the comment list again.
                const QString time = KvGlobal::FormatUnixTime(static_cast<quint32>(KvClock::Now()));
                emit CommentSent(text1, time, _host.Db().Config().GetNickname());
            }
            break;
        case kvnGetComments:
            r = _net.GetComments(message);
            break;
        default:
            KvLog::Log(QStringLiteral("It would not run here!"));
            r = KVR_UNKNOWN_ERROR;
            break;
    }
    _host.ShowWaiter(false);
    // Success and process-message need nothing more here. Show-error shows the service's text as
    // is. Need-relogin signs out, returns to the sign-in page, then shows the text.
    switch (r) {
        case KVR_SUCCESS:
        case KVR_PROCESS_MESSAGE:
            break;
        case KVR_SHOW_ERROR:
            _host.ShowPrompt(message, false);
            break;
        case KVR_NEED_RELOGIN:
            _host.Db().Logout();
            OnRelogin();
            _host.ShowPrompt(message, false);
            break;
        default:
            // A refusal made before the call (a field the service would not
            // take) names the field after the result's message.
            _host.ShowActionResult(r, _host.GetLocalText(message).isEmpty() ? message : _host.GetLocalText(message));
            KvLog::Log(QStringLiteral("Server error : ") + message);
            break;
    }
    return r;
}

void KvNetDispatcher::HandleLoginResult(KvActionResult result, const QString& message) {
    switch (result) {
        case KVR_SHOW_ERROR:
            _host.ShowPrompt(message, false);
            break;
        case KVR_NEED_RELOGIN:
            _host.Db().Logout();
            OnRelogin();
            _host.ShowPrompt(message, false);
            break;
        case KVR_PROCESS_MESSAGE:
            QueryUserAcceptToken(message);
            break;
        case KVR_SELECT_NOTEBOOK:
            StartNotebookSelection();
            break;
        case KVR_OPEN_NOTEBOOK:
            // Here the message holds the notebook id as decimal text, and the notebook is opened
            // with an empty password. Text that is not a number becomes id 0.
            DoNetWork(kvnOpenNotebook, QString(), QString(), message.toLongLong());
            break;
        default: {
            const QString text = _host.GetLocalText(message);
            _host.ShowActionResult(result, text.isEmpty() ? message : text);
            KvLog::Log(QStringLiteral("Server error : ") + message);
            break;
        }
    }
}

// The message is "user id,nickname,token": the nickname may hold commas, the
// token holds none, so the nickname is everything between the first and the
// last comma.
void KvNetDispatcher::QueryUserAcceptToken(const QString& message) {
    // Worked example: "12,Ann, B,tok" gives first 2 and last 8, so the user id is 12, the nickname
    // is "Ann, B" and the token is "tok". A message with no comma or with a single comma changes
    // nothing.
    _host.DoAsk(_host.GetLocalText(QStringLiteral("AcceptToken")), [this, message] {
        const qsizetype first = message.indexOf(QLatin1Char(','));
        const qsizetype last = message.lastIndexOf(QLatin1Char(','));
        if (first < 0 || last <= first) return;
        const qint64 userId = message.left(first).toLongLong();
        const QString nickname = message.mid(first + 1, last - first - 1);
        const QString token = message.mid(last + 1);
        _host.Db().RenewUserInfo(userId, nickname, token);
        StartNotebookSelectionLater();
    });
}

void KvNetDispatcher::QueryUserAcceptNotebook() {
    _host.DoAsk(_host.GetLocalText(QStringLiteral("AcceptNotebook")), [this] {
        _host.Db().RemoveLoginInfo(false);
        StartNotebookSelectionLater();
    });
}

void KvNetDispatcher::StartNotebookSelection() {
    emit NotebookListChanged();
    // The old list is emptied before the fetch, so the selection page never shows stale notebooks
    // while the call waits.
    if (KvMemTable* table = Notebooks()) table->EmptyDataSet();
    _host.GoToPage(PageNotebooksSel, true);
    DoNetWork(kvnGetNotebooks);
}

// An answer to a question arrives while the question box is closing (it
// deletes itself once closed). A call waits for the service in an event
// loop, which may finish that deletion under the box's own code: the call
// starts from the window's loop once the box is done.
void KvNetDispatcher::StartNotebookSelectionLater() {
    // With this as context, the timer is dropped if the dispatcher is destroyed first.
    QTimer::singleShot(0, this, [this] { StartNotebookSelection(); });
}

void KvNetDispatcher::OnRelogin() { _host.GoToPage(PageSync, true); }

void KvNetDispatcher::SyncClick() {
    // A click while Busy() is true does nothing.
    if (Busy()) return;
    // The stored sign-in state picks the step: sync when a notebook is bound, notebook selection
    // when only signed in, the sign-in page otherwise.
    switch (_host.Db().GetServerLoginState()) {
        case KvServerLoginedAndSelectedNotebook:
            DoNetWork(kvnSync);
            break;
        case KvServerLogined:
            StartNotebookSelection();
            break;
        default:
            // The sign-in page loads its QR page when it is first shown.
            _host.GoToPage(PageSync, true);
            break;
    }
}

bool KvNetDispatcher::GetCaptcha(const QString& account, QByteArray& image) {
    QString message;
    const KvActionResult r = _net.GetCaptcha(account, image, message);
    // The caller gets true only on success. Any other result shows the translated message, or the
    // raw one when no translation exists.
    if (r == KVR_SUCCESS) return true;
    const QString text = _host.GetLocalText(message);
    _host.ShowPrompt(text.isEmpty() ? message : text, false);
    return false;
}

QString KvNetDispatcher::RedirectAddress() { return KvServiceSettings::LoginPagesUrl() + QStringLiteral("wxapp.html"); }

QString KvNetDispatcher::QrPageAddress() {
    // The fields in their order; the redirect address travels encoded.
    const QString query =
        QStringLiteral("appid=") + QString::fromLatin1(QUrl::toPercentEncoding(KvServiceSettings::WechatAppId())) +
        QStringLiteral("&redirect_uri=") + QString::fromLatin1(QUrl::toPercentEncoding(RedirectAddress())) +
        QStringLiteral("&response_type=code&scope=snsapi_login&state=10#wechat_redirect");
    return KvServiceSettings::QrLoginUrl() + QLatin1Char('?') + query;
}

QString KvNetDispatcher::CodeFromRedirect(const QString& address, const QString& prefix) {
    // Worked example: for prefix P and address P + "?code=" + 32 characters + "&state=10", the six
    // characters after P are skipped and the next 32 are returned. The skipped characters are not
    // checked. Fewer than 32 remaining, or an empty prefix, gives an empty code.
    if (prefix.isEmpty() || !address.startsWith(prefix)) return QString();
    const QString rest = address.mid(prefix.size() + kCodeSkip);
    if (rest.size() < kCodeLength) return QString();
    return rest.left(kCodeLength);
}

void KvNetDispatcher::WechatAddressLoading(const QString& address) {
    const QString code = CodeFromRedirect(address, RedirectAddress());
    // A code already used is ignored, so loading the same redirect again does not sign in twice.
    // The code is stored before the call starts.
    if (code.isEmpty() || code == _WechatCode) return;
    _WechatCode = code;
    KvLog::Log(QStringLiteral("try to do login"));
    DoNetWork(kvnLoginWechat, code);
}
