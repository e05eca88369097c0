// The frame every kivero-cli subcommand fits into: a small class that names
// itself, describes its arguments and options for --help, and runs over the
// storage facade.
//
// A command reports failure by throwing KvCliFailure with a storage result
// code (and, where it helps, a detail such as the path or the id); main turns
// it into the code's message on standard error and makes the code the exit
// status. Nothing a command prints to standard output is ever a secret unless
// the user asked for it by name (show --secrets).
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "storage/KvActionResult.h"

class KvCliTerminal;

// Exit statuses beyond the result codes (which use 1 to 21).
constexpr int kKvCliExitUsage = 64;     // bad command line
constexpr int kKvCliExitInternal = 70;  // the tool itself failed (library missing, unexpected exception)
constexpr int kKvCliExitOutput = 74;    // the results could not be written to standard output

// A storage-level failure: the code's message goes to standard error and the
// code becomes the exit status.
struct KvCliFailure {
    KvActionResult code;
    QString detail;
};

// Standard output did not take the results (a full disk, a closed file).
struct KvCliWriteError {
    QString text;
};

// A command line the command cannot use; main adds a hint to --help.
struct KvCliUsageError {
    QString text;
};

// An option of one command; valueName empty for a switch.
struct KvCliOption {
    QStringList names;
    QString valueName;
    QString description;
};

// One run of a command: its positional arguments, its options, the terminal.
class KvCliCall {
public:
    KvCliCall(const QCommandLineParser& parser, QStringList args, KvCliTerminal& terminal)
        : _parser(parser), _args(std::move(args)), _terminal(terminal) {}

    const QStringList& Args() const { return _args; }
    const QString& Arg(int i) const { return _args[i]; }
    bool IsSet(const QString& option) const { return _parser.isSet(option); }
    QString Value(const QString& option) const { return _parser.value(option); }
    QStringList Values(const QString& option) const { return _parser.values(option); }
    KvCliTerminal& Terminal() const { return _terminal; }

private:
    const QCommandLineParser& _parser;
    QStringList _args;
    KvCliTerminal& _terminal;
};

class KvCliCommand {
public:
    virtual ~KvCliCommand() = default;

    virtual QString Name() const = 0;
    // The arguments after the name, as the usage line shows them.
    virtual QString Synopsis() const = 0;
    // One line for the tool's command list.
    virtual QString Summary() const = 0;
    // Further paragraphs of the command's --help (what it reads and prints).
    virtual QString Details() const { return QString(); }
    virtual std::vector<KvCliOption> Options() const { return {}; }
    virtual int MinArgs() const = 0;
    virtual int MaxArgs() const = 0;  // -1: no upper bound

    virtual void Run(const KvCliCall& call) = 0;
};

[[noreturn]] inline void KvCliFail(KvActionResult code, const QString& detail = QString()) {
    throw KvCliFailure{code, detail};
}

// The detail of a failure from what the command knows (context: the file,
// the record) and what storage said about it, without saying a thing twice.
QString KvCliDetail(const QString& context, const QString& storage);

// Every command of the tool, in the order --help lists them.
std::vector<std::unique_ptr<KvCliCommand>> KvCliNotebookCommands();
std::vector<std::unique_ptr<KvCliCommand>> KvCliListCommands();
std::vector<std::unique_ptr<KvCliCommand>> KvCliRecordCommands();
std::vector<std::unique_ptr<KvCliCommand>> KvCliHistoryCommands();
std::vector<std::unique_ptr<KvCliCommand>> KvCliCsvCommands();
