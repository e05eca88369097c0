#include "ui/editor/KvTotpRow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "shell/KvAppConfig.h"
#include "shell/KvClock.h"
#include "ui/common/KvUiTexts.h"
#include "ui/editor/KvSecretClipboard.h"

namespace {

constexpr int kTickMs = 1000;

// The parser's reasons are plain English for the command line; the window
// shows the matching line of its language table.
QString ErrorKey(const std::string& reason) {
    struct Pair {
        const char* word;
        const char* key;
    };
    static const Pair keys[] = {
        {"no secret", "The one-time address has no secret"},
        {"base32", "The one-time secret is not valid base32"},
        {"algorithm", "The one-time address names an unknown algorithm"},
        {"digits", "The one-time address asks for other than 6 to 8 digits"},
        {"period", "The one-time address has an unusable period"},
        {"time-based", "Only time-based one-time codes are supported"},
    };
    // The first word found wins, in table order; a reason containing none of them gets the generic
    // line.
    for (const Pair& p : keys)
        if (reason.find(p.word) != std::string::npos) return QLatin1String(p.key);
    return QStringLiteral("The one-time address cannot be used");
}

}  // namespace

KvTotpRow::KvTotpRow(Lookup lookup, KvSecretClipboard* clipboard, QWidget* parent)
    : QWidget(parent), _clipboard(clipboard) {
    setObjectName(QStringLiteral("PanelTotp"));
    _texts = new KvUiTexts(this, std::move(lookup));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 2, 12, 2);
    LabelTotpCaption = new QLabel(this);
    LabelTotpCaption->setObjectName(QStringLiteral("LabelTotpCaption"));
    _texts->Bind(LabelTotpCaption, "text", QStringLiteral("One-time code"));
    LabelTotpCode = new QLabel(this);
    LabelTotpCode->setObjectName(QStringLiteral("LabelTotpCode"));
    // A fixed-width font keeps the digits from shifting as the code changes.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    LabelTotpCode->setFont(mono);
    LabelTotpLeft = new QLabel(this);
    LabelTotpLeft->setObjectName(QStringLiteral("LabelTotpLeft"));
    toolCopyTotp = new QToolButton(this);
    toolCopyTotp->setObjectName(QStringLiteral("toolCopyTotp"));
    toolCopyTotp->setAutoRaise(true);
    toolCopyTotp->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    _texts->Bind(toolCopyTotp, "text", QStringLiteral("Copy code"));
    _texts->Bind(toolCopyTotp, "toolTip", QStringLiteral("Copy code"));
    row->addWidget(LabelTotpCaption);
    row->addWidget(LabelTotpCode);
    row->addWidget(LabelTotpLeft);
    row->addWidget(toolCopyTotp);
    row->addStretch(1);
    connect(toolCopyTotp, &QToolButton::clicked, this, [this] {
        // Refreshing first copies the code for the clock now, not the one from the last tick; an
        // empty code (unusable address) copies nothing.
        Refresh();
        if (!_code.isEmpty()) _clipboard->CopySecret(_code, TKvAppConfig::GetClipboardClearSeconds());
    });
    _tick.setInterval(kTickMs);
    connect(&_tick, &QTimer::timeout, this, &KvTotpRow::Refresh);
    // The seconds line and an error are texts of the language table too.
    _texts->OnLanguageChange([this] { Refresh(); });
    // Stays hidden until SetDocument finds an address.
    hide();
}

void KvTotpRow::SetDocument(const QString& document) {
    QString uri;
    const qsizetype at = document.indexOf(QStringLiteral("otpauth://"));
    if (at >= 0) {
        qsizetype end = at;
        while (end < document.size() && !document.at(end).isSpace()) ++end;
        uri = document.mid(at, end - at);
    }
    // The same address again skips parsing, so typing elsewhere in the text costs nothing; the
    // timer still refreshes.
    if (uri != _uri) {
        _uri = uri;
        std::string error;
        // The old error goes before parsing, so a corrected address shows its code.
        _errorKey.clear();
        if (!_uri.isEmpty() && !kvsignin::ParseOtpAuth(_uri.toStdString(), _params, error)) _errorKey = ErrorKey(error);
        Refresh();
    }
    // An address that failed to parse still shows the row, with its reason.
    setVisible(!_uri.isEmpty());
}

void KvTotpRow::Refresh() {
    if (_uri.isEmpty()) {
        _code.clear();
        return;
    }
    if (!_errorKey.isEmpty()) {
        _code.clear();
        LabelTotpCode->clear();
        LabelTotpLeft->setText(_texts->Text(_errorKey));
        toolCopyTotp->setEnabled(false);
        return;
    }
    const qint64 now = KvClock::Now();
    _code = QString::fromStdString(kvsignin::TotpCode(_params, now));
    LabelTotpCode->setText(_code);
    // The code and the seconds come from the same clock reading, so they agree.
    LabelTotpLeft->setText(_texts->Text(QStringLiteral("%1 s left")).arg(kvsignin::SecondsLeft(_params, now)));
    toolCopyTotp->setEnabled(true);
}

void KvTotpRow::showEvent(QShowEvent* event) {
    // Refreshing on show replaces a code left stale while the row was hidden and the timer was
    // stopped.
    Refresh();
    _tick.start();
    QWidget::showEvent(event);
}

void KvTotpRow::hideEvent(QHideEvent* event) {
    _tick.stop();
    QWidget::hideEvent(event);
}
