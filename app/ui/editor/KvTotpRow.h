// KvTotpRow: the current one-time code of a sign-in record, under its
// fields on the record page. It shows when the document holds an
// otpauth://totp/ address (the form authenticator apps export as QR codes):
// the code, the seconds it stays valid and a copy button, which puts the
// code on the clipboard with the copy buttons' clearing rule. An address
// that cannot be used shows why (in the window's language) instead of a
// code. The code follows the program's clock, read once a second while the
// row is visible, so tests move the clock instead of waiting.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "kvtotp.h"

class QLabel;
class QToolButton;
class KvSecretClipboard;
class KvUiTexts;

class KvTotpRow : public QWidget {
    Q_OBJECT
public:
    using Lookup = std::function<QString(const QString&)>;
    KvTotpRow(Lookup lookup, KvSecretClipboard* clipboard, QWidget* parent);

    // Looks for an address in the document; shows or hides the row.
    void SetDocument(const QString& document);
    // Whether the document holds an address (usable or not).
    bool HasAddress() const { return !_uri.isEmpty(); }
    // The code on show; empty when the address cannot be used.
    QString Code() const { return _code; }
    // Reads the clock and updates the code and the seconds left.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    KvUiTexts* _texts = nullptr;
    KvSecretClipboard* _clipboard = nullptr;
    QLabel* LabelTotpCaption = nullptr;
    QLabel* LabelTotpCode = nullptr;
    QLabel* LabelTotpLeft = nullptr;
    QToolButton* toolCopyTotp = nullptr;
    QTimer _tick;
    QString _uri;
    QString _code;
    QString _errorKey;
    kvsignin::OtpParams _params;
};
