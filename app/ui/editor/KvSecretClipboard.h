// KvSecretClipboard: puts a password on the system clipboard for a while.
//
// The text goes on the clipboard marked for clipboard managers as a secret
// ("x-kde-passwordManagerHint" = "secret": managers that honour it keep no
// history of it). After the settings' number of seconds (by the program's
// clock, so tests move the clock instead of waiting) the clipboard is
// cleared, but only when it still holds that password: whatever was
// copied since stays. Only a digest of the password is kept in memory.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QClipboard;

class KvSecretClipboard : public QObject {
    Q_OBJECT
public:
    // The mime format clipboard managers read, and its value for a secret.
    static const QString kHintFormat;
    static const QByteArray kSecret;

    explicit KvSecretClipboard(QObject* parent = nullptr);
    // A password still on the clipboard when the page goes is cleared.
    ~KvSecretClipboard() override;

    // Copies the password, marked as a secret, and starts the countdown of
    // clearSeconds (0: the clipboard is left as it is).
    void CopySecret(const QString& password, int clearSeconds);
    // Copies an ordinary text; a password copied before is no longer ours
    // to clear.
    void CopyText(const QString& text);

    // Whether a password copied by this object waits to be cleared.
    bool IsPending() const { return _dueAt != 0; }
    // Clears the clipboard now when its time has come (the timer calls it).
    void CheckDue();

private:
    // The clipboard still holds the password copied last.
    bool HoldsOurSecret() const;
    void ClearIfOurs();

    QTimer _check;
    QByteArray _digest;
    qint64 _dueAt = 0;
};
