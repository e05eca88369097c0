// KvCliTerminal: everything kivero-cli reads from standard input and writes
// to standard output and error.
//
// Passwords never come from the command line, where every user could read
// them in the process list. When standard input is a terminal they are read
// from it with echo switched off (and a new one is asked twice); otherwise
// each password the command needs is one line of standard input, in the
// order the command asks for them, and whatever follows is the document.
// Prompts go to standard error so that standard output carries only results.
// Echo is switched back on even when the user interrupts a prompt.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

class KvCliTerminal {
public:
    KvCliTerminal();

    bool InputIsTerminal() const { return _inputTty; }
    bool ErrorIsTerminal() const { return _errorTty; }

    // Result text to standard output (UTF-8), exactly as given. Throws
    // KvCliWriteError when standard output does not take all of it: results
    // that did not arrive are a failure, not a success.
    void Out(const QString& text);
    // Flushes and closes standard output at the end of a run; throws
    // KvCliWriteError when a result written earlier did not arrive.
    void FinishOutput();
    // Messages, prompts and notes to standard error.
    void Err(const QString& text);

    // A password the user already has (master, record, old). what names it
    // in the failure when standard input ends before it ("the master
    // password").
    QString ReadPassword(const QString& prompt, const QString& what);
    // A password being chosen: on a terminal it is typed twice and must
    // match; from a pipe it is one line like any other.
    QString ReadNewPassword(const QString& prompt, const QString& what);

    // One line the user types in the open (an account name, a captcha):
    // echoed on a terminal, one line of standard input otherwise. what names
    // it in the failure when standard input ends before it.
    QString ReadLine(const QString& prompt, const QString& what);

    // A question on standard error, answered by one line of standard input
    // (echoed: nothing secret is typed here). Only an answer starting with
    // y or Y is a yes; anything else, an empty line and the end of input
    // are the safe no.
    bool AskYesNo(const QString& question);

    // Everything left on standard input, as UTF-8 text. On a terminal the
    // prompt is shown first and the text ends with end-of-file (Ctrl-D).
    QString ReadDocument(const QString& prompt);
    // True when standard input is not a terminal: a document may follow
    // the passwords there.
    bool DocumentMayFollow() const { return !_inputTty; }

private:
    // One line of standard input without its line end; on a terminal the
    // prompt is shown and the line is not echoed.
    bool ReadHiddenLine(QByteArray& line, const QString& prompt);

    bool _inputTty;
    bool _errorTty;
};

// Bytes from outside (a file, standard input) as text: refused with
// KVR_INVALID_INPUT and the reason when they are not UTF-8 or hold a NUL
// (a UTF-16 file), rather than stored cut or with replacement characters.
// what names the input in the reason ("the document file x.md").
void KvCliDecodeInput(const QByteArray& bytes, const QString& what, QString& text);

// A text that came from outside (a service's message, a notebook name) as
// one line that is safe to print on a terminal: control characters (escape
// sequences among them) become blanks, and a very long text is cut with a
// note saying so.
QString KvCliPrintable(const QString& text, qsizetype maxChars = 1000);

// A spinner on standard error while a long call runs, shown only when
// standard error is a terminal. The worker thread touches nothing but the
// error stream, so storage stays single-threaded.
class KvCliProgress {
public:
    KvCliProgress(KvCliTerminal& terminal, const QString& label);
    ~KvCliProgress();
    KvCliProgress(const KvCliProgress&) = delete;
    KvCliProgress& operator=(const KvCliProgress&) = delete;
    // Stops the spinner and leaves "label done." on its line.
    void Finish(const QString& result);

private:
    void Stop();

    KvCliTerminal& _terminal;
    QByteArray _label;
    std::atomic<bool> _running{false};
    std::thread _worker;
};
