// TdmNet: the service client. See the header for the frame, the threads and
// the secrets rule.
//
// Request objects. The members hold each kind of request's fixed settings
// and never a call's parameters: every call copies its object, clears the
// copy's parameters and fills in its own, so a parameter of an earlier call
// can never go out again, and a background task's request is its own.
//
// Answers are read defensively: a body that is not JSON where JSON is read,
// a missing member, a member of another type, an integer out of its range
// or a text with a NUL is an error of the call, described in our own words
// (the JSON parser's messages may quote the answer, and one answer carries
// the notebook's key mask).
#include "sync/dmNet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/KvAppConfig.h"
#include "shell/KvCrossPlatform.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvGlobal.h"
#include "shell/KvLog.h"
#include "storage/KvDb.h"
#include "storage/KvInputCheck.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"
#include "sync/KvHttp.h"
#include "sync/KvServiceSettings.h"

using ojson = nlohmann::ordered_json;

namespace {

// The client's headers, sent with every request unless the request object
// has its own of the same name.
const QByteArray kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
const QByteArray kAcceptCharset = "utf-8, *;q=0.8";
const QByteArray kUserAgent = "Kivero Client/1.0";
// The list requests' own headers.
const QList<QPair<QByteArray, QByteArray>> kListHeaders = {
    {"Accept", "*/*"}, {"Accept-Charset", ""}, {"Accept-Encoding", "gzip,deflate,br"}};

// Fixed values the service expects.
const QString kFromClient = QStringLiteral("10");
const QString kWechatState = QStringLiteral("10");

constexpr int kSyncReadTimeoutMs = 6000;
// "Authorization=" plus the value: longer than this, the value alone is
// the token (see GetAuthorization).
constexpr int kAuthorizationLineLimit = 100;

constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();

// Image numbers of the list tables.
constexpr int kNotebookImage = 8;
constexpr int kCommentImage = 9;
constexpr int kTeamCommentImage = 10;
constexpr qint64 kTeamCommentType = 1;

bool EqualsIgnoreCase(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// application/x-www-form-urlencoded: each name and value percent-encoded as
// UTF-8, pairs joined by "&".
QByteArray FormEncode(const QList<QPair<QString, QString>>& params) {
    QByteArray out;
    for (const auto& p : params) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(p.first) + '=' + QUrl::toPercentEncoding(p.second);
    }
    return out;
}

// Reads the members of one JSON object of an answer; the first problem is
// kept in error, and later reads then do nothing. where names the object in
// that text ("the service's answer", "notebook 3 of the service's answer").
class AnswerReader {
public:
    AnswerReader(const ojson& object, QString where) : _object(object), _where(std::move(where)) {
        if (!_object.is_object()) Fail(QStringLiteral("%1 is not a JSON object").arg(_where));
    }
    bool Ok() const { return _error.isEmpty(); }
    const QString& Error() const { return _error; }

    QString Text(const char* member) {
        const ojson* v = Find(member);
        if (!v) return QString();
        if (!v->is_string()) return Fail(QStringLiteral("\"%1\" of %2 is not a text").arg(member, _where)), QString();
        QString text = QString::fromStdString(v->get<std::string>());
        const QString reason = KvInputCheck::CheckText(text, QStringLiteral("\"%1\" of %2").arg(member, _where));
        if (!reason.isEmpty()) return Fail(reason), QString();
        return text;
    }

    qint64 Int(const char* member, qint64 min, qint64 max) {
        const ojson* v = Find(member);
        if (!v) return 0;
        if (!v->is_number_integer())
            return Fail(QStringLiteral("\"%1\" of %2 is not an integer").arg(member, _where)), 0;
        bool inRange = true;
        qint64 value = 0;
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            inRange = u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
            value = inRange ? static_cast<qint64>(u) : 0;
        } else {
            value = v->get<std::int64_t>();
        }
        if (!inRange || value < min || value > max)
            return Fail(QStringLiteral("\"%1\" of %2 is out of range").arg(member, _where)), 0;
        return value;
    }

    const ojson* Array(const char* member) {
        const ojson* v = Find(member);
        if (!v) return nullptr;
        if (!v->is_array()) return Fail(QStringLiteral("\"%1\" of %2 is not an array").arg(member, _where)), nullptr;
        return v;
    }

private:
    const ojson* Find(const char* member) {
        if (!Ok()) return nullptr;
        const auto it = _object.find(member);
        if (it == _object.end()) return Fail(QStringLiteral("%1 lacks \"%2\"").arg(_where, member)), nullptr;
        return &*it;
    }
    void Fail(const QString& error) {
        if (_error.isEmpty()) _error = error;
    }

    const ojson& _object;
    QString _where;
    QString _error;
};

const QString kAnswer = QStringLiteral("the service's answer");

// The answer's body as a JSON value; false with the reason when it is not
// JSON (invalid UTF-8 included: the parser refuses it).
bool ParseAnswer(const QByteArray& content, ojson& out, QString& error) {
    out = ojson::parse(content.constBegin(), content.constEnd(), nullptr, false);
    if (out.is_discarded()) {
        error = QStringLiteral("%1 is not JSON").arg(kAnswer);
        return false;
    }
    return true;
}

// One list answer's array of objects, each read into a row of the table's
// stored fields. fields: the members to read, by table field name, with
// their kind and (for integers) range. Nothing is kept unless every element
// reads.
struct ListField {
    QLatin1StringView name;
    bool integer;
    qint64 min = 0;
    qint64 max = 0;
};

bool ReadList(const QByteArray& content, const char* member, const char* what, const KvMemTable& table,
              const std::vector<ListField>& fields, std::vector<QVector<QVariant>>& rows, QString& error) {
    ojson answer;
    if (!ParseAnswer(content, answer, error)) return false;
    AnswerReader top(answer, kAnswer);
    const ojson* array = top.Array(member);
    if (!array) {
        error = top.Error();
        return false;
    }
    rows.clear();
    rows.reserve(array->size());
    int n = 0;
    for (const ojson& element : *array) {
        ++n;
        AnswerReader reader(element, QStringLiteral("%1 %2 of %3").arg(QLatin1String(what)).arg(n).arg(kAnswer));
        QVector<QVariant> row(table.StoredCount());
        for (const ListField& f : fields) {
            const QByteArray key = QByteArray(f.name.data(), f.name.size());
            const QVariant value = f.integer ? QVariant::fromValue(reader.Int(key.constData(), f.min, f.max))
                                             : QVariant(reader.Text(key.constData()));
            row[table.StoredPosition(f.name)] = value;
        }
        if (!reader.Ok()) {
            error = reader.Error();
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

void ReplaceRows(KvMemTable& table, std::vector<QVector<QVariant>>&& rows) {
    table.DisableControls();
    table.EmptyDataSet();
    table.AppendRows(std::move(rows));
    table.EnableControls();
}

// --- waiting for a transfer without freezing the window

// Whether a call on this thread should wait in an event loop: the thread
// runs one already, or it is the thread of a GUI application (whose windows
// need painting even before its main loop runs, as in tests).
bool WaitsInEventLoop() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    QThread* self = QThread::currentThread();
    if (self->loopLevel() > 0) return true;
    return self == app->thread() && app->inherits("QGuiApplication");
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// Drops every user input event the application delivers while it lives.
// The wait's ExcludeUserInputEvents holds back the platform's input; this
// also catches input that reaches the application another way (posted
// events) and, in Drain, what was held back, so nothing a user did during
// a call acts after it.
class InputBlocker : public QObject {
public:
    InputBlocker() {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            app->installEventFilter(this);
            _installed = true;
        }
    }
    ~InputBlocker() override {
        if (_installed) QCoreApplication::instance()->removeEventFilter(this);
    }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

    // Delivers (and so drops) the input held back during the wait. Two
    // rounds: a platform may first read its events and then queue them for
    // delivery.
    void Drain() {
        if (!_installed) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return IsUserInput(event->type()); }

private:
    bool _installed = false;
};

// One HTTP exchange. On a thread that waits in an event loop the transfer
// runs on a thread of its own while this one turns a local loop; the
// request and the answer are the only things the two share, and the
// transfer thread is joined before either goes.
KvHttpResponse PerformWaiting(const KvHttpRequest& request) {
    if (!WaitsInEventLoop()) return KvHttp::Perform(request);
    QEventLoop loop;
    std::atomic<bool> done{false};
    KvHttpResponse answer;
    std::thread worker;
    try {
        worker = std::thread([&request, &answer, &done, &loop] {
            answer = KvHttp::Perform(request);
            done.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the call blocks instead.
        return KvHttp::Perform(request);
    }
    InputBlocker blocker;
    while (!done.load(std::memory_order_acquire)) {
        // exec returns at once (-1) while the application is quitting; the
        // wait then goes on event by event.
        if (loop.exec(QEventLoop::ExcludeUserInputEvents) == -1 && !done.load(std::memory_order_acquire))
            loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    blocker.Drain();
    return answer;
}

QString MethodWord(const QByteArray& method) {
    return method == "POST" ? QStringLiteral("Post to ") : QStringLiteral("Get from ");
}

}  // namespace

struct TdmNet::Impl {
    QString teamName = QStringLiteral("Kivero");
    int timeoutPercent = 100;
    // A call of the owning thread is waiting for its transfer.
    bool busy = false;
};

// --- answers -------------------------------------------------------------------

QByteArray KvRestResponse::Header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (EqualsIgnoreCase(h.first, name)) return h.second;
    return QByteArray();
}

bool KvRestResponse::HasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (EqualsIgnoreCase(h.first, name)) return true;
    return false;
}

// --- the module ----------------------------------------------------------------

TdmNet::TdmNet(QObject* parent)
    : QObject(parent), _impl(std::make_unique<Impl>()), _pool(std::make_unique<QThreadPool>()) {
    using T = KvFieldType;
    _notebooks = std::make_unique<KvMemTable>(
        QStringLiteral("FDMemTableNotebooks"),
        std::vector<KvFieldDef>{
            {KvField::Id, T::Integer, 0, {}, {}},
            {KvField::Name, T::Text, 65, {}, {}},
            {KvNetField::Description, T::Text, 255, {}, {}},
            {KvField::ImageIndex,
             T::Integer,
             0,
             [](const KvMemTable&, const KvMemRow&) { return QVariant::fromValue<qint64>(kNotebookImage); },
             {}},
        });
    _comments = std::make_unique<KvMemTable>(
        QStringLiteral("FDMemTableComments"),
        std::vector<KvFieldDef>{
            {KvField::Id, T::Integer, 0, {}, {}},
            {KvField::UserId, T::Integer, 0, {}, {}},
            {KvNetField::Type, T::Integer, 0, {}, {}},
            {KvField::CreatedAt, T::Integer, 0, {}, {}},
            {KvNetField::Description, T::Text, 255, {}, {}},
            {KvField::CreatedAtStr,
             T::Text,
             50,
             [](const KvMemTable& t, const KvMemRow& r) {
                 return QVariant(
                     KvGlobal::FormatUnixTime(static_cast<quint32>(t.RowValue(r, KvField::CreatedAt).toLongLong())));
             },
             {}},
            // The nickname is read from the open notebook when the row is
            // read, so it follows a sign-in without a reload.
            {KvNetField::Author,
             T::Text,
             50,
             [this](const KvMemTable& t, const KvMemRow& r) {
                 if (t.RowValue(r, KvNetField::Type).toLongLong() == kTeamCommentType) return QVariant(_impl->teamName);
                 return QVariant(_db ? _db->Config().GetNickname() : QString());
             },
             {}},
            {KvField::ImageIndex,
             T::Integer,
             0,
             [](const KvMemTable& t, const KvMemRow& r) {
                 return QVariant::fromValue<qint64>(t.RowValue(r, KvNetField::Type).toLongLong() == kTeamCommentType
                                                        ? kTeamCommentImage
                                                        : kCommentImage);
             },
             {}},
        });
    _notebooks->Open();
    _comments->Open();

    _requestUser = {QStringLiteral("RESTRequestKvUser"), "POST", QString(), 5000, 5000, {}, {}, {}, {}};
    _requestNoAuth = {
        QStringLiteral("RESTRequestKvNoAuth"), "POST", QStringLiteral("noauth/client"), 5000, 5000, {}, {}, {}, {}};
    _requestSync = {QStringLiteral("RESTRequestKvSync"),
                    "POST",
                    QStringLiteral("user/records/sync"),
                    5000,
                    kSyncReadTimeoutMs,
                    {},
                    {},
                    {},
                    {}};
    _requestNotebooks = {QStringLiteral("RESTRequestKvGetNotebooks"),
                         "GET",
                         QStringLiteral("user/notebooks/list/client"),
                         5000,
                         5000,
                         kListHeaders,
                         {},
                         {},
                         {}};
    _requestComments = {QStringLiteral("RESTRequestKvGetComments"),
                        "GET",
                        QStringLiteral("user/comments/"),
                        5000,
                        5000,
                        kListHeaders,
                        {},
                        {},
                        {}};
}

TdmNet::~TdmNet() { _pool->waitForDone(); }

void TdmNet::Bind(TKvDb* db) { _db = db; }

void TdmNet::SetTeamName(const QString& name) { _impl->teamName = name; }

void TdmNet::WaitForTasks() { _pool->waitForDone(); }

void TdmNet::SetTimeoutPercent(int percent) { _impl->timeoutPercent = qMax(1, percent); }

const TKvDataConfig* TdmNet::OpenConfig(QString& message) const {
    if (_db && _db->Config().IsAvailable()) return &_db->Config();
    message = QStringLiteral("no notebook is open");
    return nullptr;
}

// --- the frame -----------------------------------------------------------------

void TdmNet::ClearParams(KvRestRequest& request) {
    while (!request.params.isEmpty()) request.params.removeLast();
}

KvRestResponse TdmNet::Execute(const KvRestRequest& request, const QString& token, ContentLog contentLog,
                               int timeoutPercent) {
    KvHttpRequest http;
    http.method = request.method;
    http.url = KvServiceSettings::ResourceUrl(request.resource);
    if (request.method != "POST" && !request.params.isEmpty())
        http.url += QLatin1Char('?') + QString::fromLatin1(FormEncode(request.params));

    // The client's headers, replaced by the request's own of the same name.
    QList<QPair<QByteArray, QByteArray>> headers = {
        {"Accept", kAccept}, {"Accept-Charset", kAcceptCharset}, {"User-Agent", kUserAgent}};
    for (const auto& own : request.headers) {
        if (EqualsIgnoreCase(own.first, "Accept-Encoding")) {
            // curl offers it and decodes the answer.
            http.acceptEncoding = own.second.isNull() ? QByteArray("") : own.second;
            continue;
        }
        bool replaced = false;
        for (auto& h : headers)
            if (EqualsIgnoreCase(h.first, own.first)) {
                h.second = own.second;
                replaced = true;
            }
        if (!replaced) headers.append(own);
    }
    // The token goes to "user/" resources only, as the raw header value.
    if (request.resource.startsWith(QLatin1String("user/")) && !token.isEmpty())
        headers.append({QByteArray("Authorization"), token.toUtf8()});
    if (request.method == "POST") {
        if (!request.body.isNull() || !request.contentType.isEmpty()) {
            http.body = request.body;
            headers.append({QByteArray("Content-Type"), request.contentType});
        } else {
            http.body = FormEncode(request.params);
            headers.append({QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")});
        }
    }
    http.headers = headers;
    const int percent = qMax(1, timeoutPercent);
    http.connectTimeoutMs = qMax(1, static_cast<int>(qint64(request.connectTimeoutMs) * percent / 100));
    http.readTimeoutMs = qMax(1, static_cast<int>(qint64(request.readTimeoutMs) * percent / 100));

    const QUrl shown(http.url);
    LogRequest(request.method, shown.isValid() ? shown.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded) : http.url);
    const KvHttpResponse answer = PerformWaiting(http);

    KvRestResponse response;
    response.url = answer.url;
    response.method = request.method;
    response.status = answer.status;
    response.statusText = answer.statusText;
    response.headers = answer.headers;
    response.content = answer.body;
    response.elapsedMs = answer.elapsedMs;
    response.error = answer.error;
    if (response.error.isEmpty()) LogResponse(response, contentLog);
    return response;
}

KvRestResponse TdmNet::Transfer(const KvRestRequest& request, const QString& token, ContentLog contentLog) {
    if (_impl->busy) {
        KvRestResponse refused;
        refused.method = request.method;
        refused.error = QStringLiteral("Another request to the service is still running");
        KvLog::Log(QStringLiteral("%1: refused, another request is still running").arg(request.resource));
        return refused;
    }
    // What the answer belongs to: a wait lets other code run, which may
    // close the notebook or open another.
    TKvDb* const db = _db;
    const QString path = db && db->Config().IsAvailable() ? db->Config().GetPath() : QString();
    _impl->busy = true;
    KvRestResponse response = Execute(request, token, contentLog, _impl->timeoutPercent);
    _impl->busy = false;
    const bool same = _db == db && (!db || (db->Config().IsAvailable() ? db->Config().GetPath() : QString()) == path);
    if (!same) {
        response.status = 0;
        response.content.clear();
        response.headers.clear();
        response.error =
            QStringLiteral("The notebook was closed or changed while the service answered; its answer was not used");
        KvLog::Log(QStringLiteral("%1: %2").arg(request.resource, response.error));
    }
    return response;
}

void TdmNet::LogRequest(const QByteArray& method, const QString& url) {
    KvLog::Log(QString());
    KvLog::Log(QStringLiteral("Request %1 %2").arg(MethodWord(method), url));
}

void TdmNet::LogResponse(const KvRestResponse& response, ContentLog contentLog) {
    KvLog::Log(QString());
    // One arg() call: a chained one would read "%3A" inside the address
    // as a place holder.
    KvLog::Log(QStringLiteral("Response %1 %2 , spent %3 ms")
                   .arg(MethodWord(response.method), response.url, QString::number(response.elapsedMs)));
    KvLog::Log(QStringLiteral("Response code : %1 , status \uFF1A%2").arg(response.status).arg(response.statusText));
    switch (contentLog) {
        case ContentLog::Whole:
            KvLog::Log(QStringLiteral("Response content : ") + QString::fromUtf8(response.content));
            break;
        case ContentLog::SizeOnly:
            KvLog::Log(QStringLiteral("Response content : (%1 bytes)").arg(response.content.size()));
            break;
        case ContentLog::Omitted:
            break;
    }
}

KvActionResult TdmNet::DoDefaultProcess(int status, const QByteArray& content, QString& message) {
    return DoDefaultProcess(status, content, message, ContentLog::Whole);
}

KvActionResult TdmNet::DoDefaultProcess(int status, const QByteArray& content, QString& message,
                                        ContentLog contentLog) {
    KvLog::Log(QStringLiteral("DoDefaultProcess with status code :%1").arg(status));
    if (contentLog == ContentLog::Whole)
        KvLog::Log(QStringLiteral("server msg : ") + QString::fromUtf8(content));
    else
        KvLog::Log(QStringLiteral("server msg : (%1 bytes, not logged)").arg(content.size()));
    message = QString::fromUtf8(content);
    switch (status) {
        case 400:
        case 406:
        case 409:
            return KVR_SHOW_ERROR;
        case 403:
            return KVR_NEED_RELOGIN;
        default:
            return KVR_SERVER_ERROR;
    }
}

bool TdmNet::Failed(const char* logPrefix, const KvRestResponse& response, QString& message) {
    QString error = response.error;
    if (error.isEmpty() && response.status >= 500)
        error = QStringLiteral("The service answered %1 %2").arg(response.status).arg(response.statusText).trimmed();
    if (error.isEmpty()) return false;
    KvLog::Log(QLatin1String(logPrefix) + error);
    message = error;
    return true;
}

QString TdmNet::GetAuthorization(const KvRestResponse& response) {
    if (!response.HasHeader("Authorization")) return QString();
    const QString value = QString::fromUtf8(response.Header("Authorization"));
    const QString line = QStringLiteral("Authorization=") + value;
    return line.size() > kAuthorizationLineLimit ? value : line;
}

QString TdmNet::CheckAccount(const QString& account) {
    if (account.size() < 6 || account.size() > 120) return QStringLiteral("Invalid account length!(6-120)");
    return QString();
}

QString TdmNet::CheckPassword(const QString& password) {
    if (password.size() < 6 || password.size() > 60) return QStringLiteral("Invalid password length!(6-60)");
    return QString();
}

namespace {

// Why the answer's token may not be kept (not UTF-8, a NUL), or empty.
QString CheckToken(const KvRestResponse& response) {
    QString token;
    return KvInputCheck::DecodeUtf8(response.Header("Authorization"), QStringLiteral("the service's token"), token);
}

// The first reason why one of the texts may not be sent, or empty.
QString CheckInputs(std::initializer_list<QPair<const QString*, const char*>> inputs) {
    for (const auto& in : inputs) {
        const QString reason = KvInputCheck::CheckText(*in.first, QLatin1String(in.second));
        if (!reason.isEmpty()) return reason;
    }
    return QString();
}

}  // namespace

// --- sign-in ---------------------------------------------------------------------

KvActionResult TdmNet::Login(const QString& account, const QString& password, const QString& captcha,
                             QString& message) {
    message.clear();
    if (!OpenConfig(message)) return KVR_INVALID_INPUT;
    message = CheckAccount(account);
    if (message.isEmpty()) message = CheckPassword(password);
    if (message.isEmpty())
        message = CheckInputs({{&account, "account"}, {&password, "password"}, {&captcha, "captcha"}});
    if (!message.isEmpty()) return KVR_INVALID_INPUT;

    KvRestRequest request = _requestNoAuth;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("noauth/login");
    request.params = {{QStringLiteral("account"), account},
                      {QStringLiteral("password"), password},
                      {QStringLiteral("captcha"), captcha},
                      {QStringLiteral("from"), kFromClient}};
    _responseNoAuth = Transfer(request, QString(), ContentLog::Whole);
    if (Failed("Login occures error : ", _responseNoAuth, message)) return KVR_SHOW_ERROR;
    if (_responseNoAuth.status == 202) return AcceptLogin(_responseNoAuth, "Login", message);
    return DoDefaultProcess(_responseNoAuth.status, _responseNoAuth.content, message);
}

KvActionResult TdmNet::LoginWechatNative(const QString& code, QString& message) {
    message.clear();
    if (!OpenConfig(message)) return KVR_INVALID_INPUT;
    message = CheckInputs({{&code, "authorisation code"}});
    if (!message.isEmpty()) return KVR_INVALID_INPUT;

    KvRestRequest request = _requestNoAuth;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("noauth/wxlogin");
    request.params = {{QStringLiteral("code"), code}, {QStringLiteral("state"), kWechatState}};
    _responseNoAuth = Transfer(request, QString(), ContentLog::Whole);
    if (Failed("LoginWechatNative occures error : ", _responseNoAuth, message)) return KVR_SHOW_ERROR;
    if (_responseNoAuth.status == 200 || _responseNoAuth.status == 202)
        return AcceptLogin(_responseNoAuth, "LoginWechatNative", message);
    return DoDefaultProcess(_responseNoAuth.status, _responseNoAuth.content, message);
}

// Both sign-ins end here: the token from the header, the user from the
// body, then the configuration decides (select a notebook, open the bound
// one, or ask about another user). The message of that last case carries
// the token for the window's question; it is never logged.
KvActionResult TdmNet::AcceptLogin(const KvRestResponse& response, const char* call, QString& message) {
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    QString error;
    ojson answer;
    qint64 userId = 0;
    QString nickname;
    if (ParseAnswer(response.content, answer, error)) {
        AnswerReader reader(answer, kAnswer);
        nickname = reader.Text("nickname");
        userId = reader.Int("user_id", 1, std::numeric_limits<qint64>::max());
        error = reader.Error();
    }
    QString token;
    if (error.isEmpty()) error = CheckToken(response);
    if (error.isEmpty()) token = GetAuthorization(response);
    if (!error.isEmpty()) {
        KvLog::Log(QLatin1String(call) + QStringLiteral(" occures error : ") + error);
        message = error;
        return KVR_SHOW_ERROR;
    }
    const KvActionResult r = _db->Login(userId, token, nickname, message);
    TKvAppConfig::SetVisitFlag();
    KvLog::Log(QStringLiteral("%1: signed in as user %2, result %3")
                   .arg(QLatin1String(call))
                   .arg(userId)
                   .arg(KvActionResultName(r)));
    return r;
}

// --- start-up report and captcha ---------------------------------------------------

KvRestResponse TdmNet::RunReport(const KvRestRequest& fixed, const QString& version, int timeoutPercent) {
    KvRestResponse response;
    QString uuid;
    try {
        uuid = KvEncrypt::GetMachineId();
    } catch (const std::exception& e) {
        response.error = QString::fromUtf8(e.what());
    }
    if (response.error.isEmpty()) response.error = CheckInputs({{&version, "version"}});
    if (!response.error.isEmpty()) {
        KvLog::Log(QStringLiteral("Client report occures error : ") + response.error);
        return response;
    }
    KvRestRequest request = fixed;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("noauth/client");
    request.params = {{QStringLiteral("uuid"), uuid},
                      {QStringLiteral("version"), version},
                      {QStringLiteral("from"), kFromClient},
                      {QStringLiteral("os"), QString::number(KvCrossPlatform::GetPlatformCode())}};
    response = Execute(request, QString(), ContentLog::Whole, timeoutPercent);
    QString message;
    if (Failed("Client report occures error : ", response, message)) return response;
    if (response.status == 200) KvLog::Log(QStringLiteral("Report client info successfully!"));
    return response;
}

void TdmNet::Report(const QString& version) {
    _responseNoAuth = RunReport(_requestNoAuth, version, _impl->timeoutPercent);
}

KvActionResult TdmNet::GetCaptcha(const QString& account, QByteArray& image, QString& message) {
    message = CheckInputs({{&account, "account"}});
    if (!message.isEmpty()) return KVR_INVALID_INPUT;
    KvRestRequest request = _requestNoAuth;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("noauth/captcha");
    request.params = {{QStringLiteral("account"), account}};
    // The picture is logged by its size: its bytes are the captcha.
    _responseNoAuth = Transfer(request, QString(), ContentLog::SizeOnly);
    if (Failed("GetCaptcha e : ", _responseNoAuth, message)) return KVR_SHOW_ERROR;
    if (_responseNoAuth.status == 200)
        image = _responseNoAuth.content;
    else
        KvLog::Log(QStringLiteral("Get captcha faild with code : %1").arg(_responseNoAuth.status));
    return KVR_SUCCESS;
}

// --- notebooks -------------------------------------------------------------------

KvActionResult TdmNet::GetNotebooks(QString& message) {
    message.clear();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    _responseNotebooks = Transfer(_requestNotebooks, config->GetKvToken(), ContentLog::Whole);
    if (Failed("GetNotebooks occures error : ", _responseNotebooks, message)) return KVR_SHOW_ERROR;
    // The status is not examined: the answer must carry the list.
    std::vector<QVector<QVariant>> rows;
    QString error;
    if (!ReadList(_responseNotebooks.content, "notebooks", "notebook", *_notebooks,
                  {{KvField::Id, true, kInt32Min, kInt32Max}, {KvField::Name, false}, {KvNetField::Description, false}},
                  rows, error)) {
        KvLog::Log(QStringLiteral("GetNotebooks occures error : ") + error);
        message = error;
        return KVR_SHOW_ERROR;
    }
    ReplaceRows(*_notebooks, std::move(rows));
    return KVR_SUCCESS;
}

KvActionResult TdmNet::OpenNotebook(qint64 id, const QString& password, QString& message) {
    message.clear();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    message = CheckInputs({{&password, "password"}});
    if (!message.isEmpty()) return KVR_INVALID_INPUT;

    KvRestRequest request = _requestUser;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("user/notebooks/open");
    request.params = {{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("password"), password}};
    // The answer carries the notebook's key mask: its content is never logged.
    _responseKv = Transfer(request, config->GetKvToken(), ContentLog::Omitted);
    if (Failed("OpenNotebook occures error : ", _responseKv, message)) return KVR_SHOW_ERROR;
    if (_responseKv.status == 200) return KVR_SUCCESS;
    if (_responseKv.status != 202)
        return DoDefaultProcess(_responseKv.status, _responseKv.content, message, ContentLog::Omitted);

    QString error;
    ojson answer;
    QString mask, title, uuid, token;
    qint64 notebookId = 0;
    if (ParseAnswer(_responseKv.content, answer, error)) {
        AnswerReader reader(answer, kAnswer);
        mask = reader.Text("kvsession");
        title = reader.Text("name");
        uuid = reader.Text("uuid");
        notebookId = reader.Int("id", 1, std::numeric_limits<qint64>::max());
        error = reader.Error();
    }
    if (error.isEmpty()) error = CheckToken(_responseKv);
    if (error.isEmpty()) token = GetAuthorization(_responseKv);
    if (!error.isEmpty()) {
        KvLog::Log(QStringLiteral("OpenNotebook occures error : ") + error);
        message = error;
        return KVR_SHOW_ERROR;
    }
    return _db->OnOpenNotebook(token, mask, title, uuid, notebookId);
}

KvActionResult TdmNet::CreateNotebook(const QString& name, const QString& description, QString& message) {
    message.clear();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    message = CheckInputs({{&name, "notebook name"}, {&description, "notebook description"}});
    if (!message.isEmpty()) return KVR_INVALID_INPUT;

    KvRestRequest request = _requestUser;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("user/notebooks");
    request.params = {{QStringLiteral("name"), name}, {QStringLiteral("desc"), description}};
    _responseKv = Transfer(request, config->GetKvToken(), ContentLog::Whole);
    if (Failed("CreateNotebook occures error : ", _responseKv, message)) return KVR_SHOW_ERROR;
    if (_responseKv.status != 200) return DoDefaultProcess(_responseKv.status, _responseKv.content, message);

    // The notebook was made; a row the answer does not describe is left out
    // (the next list brings it) and the call still succeeds.
    QString error;
    ojson answer;
    qint64 id = 0;
    QString newName, newDescription;
    if (ParseAnswer(_responseKv.content, answer, error)) {
        AnswerReader reader(answer, kAnswer);
        id = reader.Int("id", kInt32Min, kInt32Max);
        newName = reader.Text("name");
        newDescription = reader.Text("description");
        error = reader.Error();
    }
    if (!error.isEmpty()) {
        KvLog::Log(QStringLiteral("Excpetion occures : ") + error);
        return KVR_SUCCESS;
    }
    _notebooks->Append();
    _notebooks->SetValue(KvField::Id, id);
    _notebooks->SetValue(KvField::Name, newName);
    _notebooks->SetValue(KvNetField::Description, newDescription);
    _notebooks->Post();
    return KVR_SUCCESS;
}

// --- the synced flag -------------------------------------------------------------

KvActionResult TdmNet::RunSyncedFlag(const KvRestRequest& fixed, const QString& token, qint64 syncedAt,
                                     int timeoutPercent, qint64& counts, KvRestResponse& response, QString& message) {
    counts = 0;
    KvRestRequest request = fixed;
    ClearParams(request);
    request.method = "GET";
    request.resource = QStringLiteral("%1/%2").arg(QStringLiteral("user/records/synced")).arg(syncedAt);
    response = Execute(request, token, ContentLog::Whole, timeoutPercent);
    if (Failed("GetSyncedFlag occures error : ", response, message)) return KVR_SHOW_ERROR;
    if (response.status != 200) return KVR_SUCCESS;
    QString error;
    ojson answer;
    if (ParseAnswer(response.content, answer, error)) {
        AnswerReader reader(answer, kAnswer);
        counts = reader.Int("counts", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        error = reader.Error();
    }
    if (!error.isEmpty()) {
        counts = 0;
        KvLog::Log(QStringLiteral("GetSyncedFlag occures error : ") + error);
        message = error;
        return KVR_SHOW_ERROR;
    }
    TKvAppConfig::SetVisitFlag();
    return KVR_SUCCESS;
}

KvActionResult TdmNet::GetSyncedFlag(QString& message) {
    message.clear();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    qint64 counts = 0;
    const QString path = config->GetPath();
    const qint64 notebookId = config->GetNotebookId();
    const KvActionResult r = RunSyncedFlag(_requestUser, config->GetKvToken(), config->GetSyncedAt(),
                                           _impl->timeoutPercent, counts, _responseKv, message);
    // The wait for the answer may have seen the notebook closed or changed.
    if (r == KVR_SUCCESS && counts > 0) ApplySyncedFlag(path, notebookId);
    return r;
}

void TdmNet::ApplySyncedFlag(const QString& path, qint64 notebookId) {
    QString unused;
    const TKvDataConfig* config = OpenConfig(unused);
    if (!config || config->GetPath() != path || config->GetNotebookId() != notebookId) {
        KvLog::Log(QStringLiteral("GetSyncedFlag: the notebook was closed or changed meanwhile; left as it is"));
        return;
    }
    _db->MarkServerChanged();
}

// --- feedback --------------------------------------------------------------------

KvActionResult TdmNet::SendComments(const QString& text, QString& message) {
    message.clear();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    if (text.trimmed().isEmpty()) {
        message = QStringLiteral("Input can not be empty");
        return KVR_INVALID_INPUT;
    }
    message = CheckInputs({{&text, "message"}});
    if (!message.isEmpty()) return KVR_INVALID_INPUT;

    KvRestRequest request = _requestUser;
    ClearParams(request);
    request.method = "POST";
    request.resource = QStringLiteral("user/comments/");
    request.params = {{QStringLiteral("description"), text}};
    _responseKv = Transfer(request, config->GetKvToken(), ContentLog::Whole);
    if (Failed("SendComments occures error : ", _responseKv, message)) return KVR_SHOW_ERROR;
    // Only an accepted message is sent; a refusal (too long, empty) is the
    // service's message to the user.
    if (_responseKv.status != 200) return DoDefaultProcess(_responseKv.status, _responseKv.content, message);
    return KVR_SUCCESS;
}

KvActionResult TdmNet::GetComments(QString& message) {
    message.clear();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;
    _responseComments = Transfer(_requestComments, config->GetKvToken(), ContentLog::Whole);
    if (Failed("GetComments occures error : ", _responseComments, message)) return KVR_SHOW_ERROR;
    std::vector<QVector<QVariant>> rows;
    QString error;
    if (!ReadList(_responseComments.content, "data", "message", *_comments,
                  {{KvField::Id, true, kInt32Min, kInt32Max},
                   {KvField::UserId, true, kInt32Min, kInt32Max},
                   {KvNetField::Type, true, kInt32Min, kInt32Max},
                   {KvNetField::Description, false},
                   {KvField::CreatedAt, true, 0, kInt32Max}},
                  rows, error)) {
        KvLog::Log(QStringLiteral("GetComments occures error : ") + error);
        message = error;
        return KVR_SHOW_ERROR;
    }
    ReplaceRows(*_comments, std::move(rows));
    return KVR_SUCCESS;
}

// --- sync --------------------------------------------------------------------------

KvActionResult TdmNet::DoSync(QString& message) {
    message.clear();
    _lastSync = KvSyncSummary();
    const TKvDataConfig* config = OpenConfig(message);
    if (!config) return KVR_INVALID_INPUT;

    QString document;
    const KvActionResult built = _db->GetClientUpdateJsonString(document);
    if (built != KVR_SUCCESS) {
        // Nothing is sent. A record that cannot go out (its detail names
        // it) is for the user to mend, so it is shown as it is.
        message = _db->LastDetail();
        if (message.isEmpty()) message = QStringLiteral("The notebook's changes could not be prepared for the service");
        KvLog::Log(
            QStringLiteral("DoSync: the changes were not sent (%1): %2").arg(KvActionResultName(built), message));
        return built == KVR_INVALID_INPUT ? KvActionResult{KVR_SHOW_ERROR} : built;
    }

    KvRestRequest request = _requestSync;
    request.method = "POST";
    request.resource = QStringLiteral("user/records/sync");
    request.body = document.toUtf8();
    request.contentType = "application/json";
    document.clear();
    // The answer holds every record changed elsewhere; the log gets its
    // size (a refusal's text is logged by the status mapping).
    _responseKv = Transfer(request, config->GetKvToken(), ContentLog::SizeOnly);
    if (Failed("DoSync occures error : ", _responseKv, message)) return KVR_SHOW_ERROR;
    if (_responseKv.status == 409) {
        message = QString::fromUtf8(_responseKv.content);
        KvLog::Log(QStringLiteral("DoSync: the service refuses this notebook file : ") + message);
        return KVR_PROCESS_MESSAGE;
    }
    if (_responseKv.status != 200) return DoDefaultProcess(_responseKv.status, _responseKv.content, message);

    // The bytes go to the exchange as they came; its parser is the one
    // check that they are UTF-8.
    const KvActionResult applied = _db->SetServerUpdateJsonString(_responseKv.content);
    if (applied == KVR_SUCCESS) {
        const KvSyncCounts counts = _db->LastSyncCounts();
        _lastSync.sent = counts.sent;
        _lastSync.received = counts.received;
        _lastSync.conflicts = counts.conflicts;
        KvLog::Log(QStringLiteral("DoSync: sent %1, received %2, conflict copies %3")
                       .arg(counts.sent)
                       .arg(counts.received)
                       .arg(counts.conflicts));
        return KVR_SUCCESS;
    }
    const QString detail = _db->LastDetail();
    // The user gets a short reason, never the answer itself; the log the
    // same (the exchange's details name records by id, never by content).
    KvLog::Log(
        QStringLiteral("DoSync: the answer could not be applied (%1): %2").arg(KvActionResultName(applied), detail));
    message = QStringLiteral("The service's answer could not be applied: ") + detail;
    return KVR_SHOW_ERROR;
}

// --- background tasks ----------------------------------------------------------------

void TdmNet::DoReportTask(const QString& version) {
    // An installation reports itself only once the service has answered it.
    if (!TKvAppConfig::GetVisitFlag()) return;
    const KvRestRequest fixed = _requestNoAuth;
    const int percent = _impl->timeoutPercent;
    _pool->start([fixed, version, percent] { RunReport(fixed, version, percent); });
}

void TdmNet::DoGetSyncedFlagTask() {
    QString unused;
    const TKvDataConfig* config = OpenConfig(unused);
    if (!config || !_db->IsNeedGetSyncFlag()) return;
    // Everything the task needs is copied here, on the owning thread; the
    // task itself never reads storage.
    const KvRestRequest fixed = _requestUser;
    const QString token = config->GetKvToken();
    const qint64 syncedAt = config->GetSyncedAt();
    const QString path = config->GetPath();
    const qint64 notebookId = config->GetNotebookId();
    const int percent = _impl->timeoutPercent;
    _pool->start([this, fixed, token, syncedAt, path, notebookId, percent] {
        qint64 counts = 0;
        KvRestResponse response;
        QString message;
        const KvActionResult r = RunSyncedFlag(fixed, token, syncedAt, percent, counts, response, message);
        if (r != KVR_SUCCESS || counts <= 0) return;
        // The destructor waits for this task, so the module is alive here;
        // the queued call is dropped if the module goes before it runs.
        QMetaObject::invokeMethod(
            this, [this, path, notebookId] { ApplySyncedFlag(path, notebookId); }, Qt::QueuedConnection);
    });
}
