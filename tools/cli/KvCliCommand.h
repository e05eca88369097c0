// The frame every kivero-cli subcommand fits into: a command is data (its
// name, usage, help text, options and argument counts, set once) plus one
// function that does its work.
//
// Commands on an existing notebook do not open it themselves: the tool
// checks the path, opens the notebook from the first argument (asking for
// the master password when it has one) and hands it to the command's
// function, so every command opens a notebook the same way. What the
// command line alone shows to be wrong (a bad record id, options that
// exclude each other) is refused by the command's check before the
// notebook is opened, so no password is asked for a command that cannot run.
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
#include <functional>
#include <vector>

#include "storage/KvActionResult.h"

class KvCliTerminal;
class KvCliNotebook;

// Exit statuses beyond the result codes (which use 1 to 22).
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

// maxArgs of a command that takes any number of arguments.
constexpr int kKvCliAnyCount = -1;

struct KvCliCommand {
    QString name;
    // The arguments after the name, as the usage line shows them.
    QString synopsis;
    // One line for the tool's command list.
    QString summary;
    // Further paragraphs of the command's --help (what it reads and prints).
    QString details{};
    std::vector<KvCliOption> options{};
    int minArgs = 0;
    int maxArgs = 0;  // kKvCliAnyCount: no upper bound
    // The notebook opens without its in-memory list: the command works on
    // records named by id, reads the list itself row by row
    // (TKvDb::ReadList), or streams every record in batches (export, import).
    bool withoutList = false;

    // Refuses what the command line alone shows to be wrong, before anything
    // is opened or asked; may be empty.
    std::function<void(const KvCliCall&)> check{};
    // The command's work. Exactly one of the two is set: withNotebook for a
    // command on the existing notebook named by the first argument, which
    // the tool opens for it; alone for a command that opens no notebook
    // (create) or reaches its file its own way (check).
    std::function<void(const KvCliCall&, KvCliNotebook&)> withNotebook{};
    std::function<void(const KvCliCall&)> alone{};
};

// Runs a command whose command line was parsed and counted: its check, then
// its work, on the opened notebook when it works on one.
void KvCliExecute(const KvCliCommand& command, const KvCliCall& call);

[[noreturn]] inline void KvCliFail(KvActionResult code, const QString& detail = QString()) {
    throw KvCliFailure{code, detail};
}

// The detail of a failure from what the command knows (context: the file,
// the record) and what storage said about it, without saying a thing twice.
QString KvCliDetail(const QString& context, const QString& storage);

// Every command of the tool, in the order --help lists them.
std::vector<KvCliCommand> KvCliNotebookCommands();
std::vector<KvCliCommand> KvCliListCommands();
std::vector<KvCliCommand> KvCliRecordCommands();
std::vector<KvCliCommand> KvCliHistoryCommands();
std::vector<KvCliCommand> KvCliCsvCommands();
std::vector<KvCliCommand> KvCliServiceCommands();
std::vector<KvCliCommand> KvCliSigninCommands();

// The password generator's options (generate) and a password drawn with its
// defaults (add and edit --generate-password).
std::vector<KvCliOption> KvCliGeneratorOptions();
QString KvCliGeneratePassword();
// Whether the command line runs a command that needs a display (clip): only
// then does main make a GUI application.
bool KvCliWantsDisplay(const QStringList& args);
