// kivero-cli: Kivero notebooks from the command line, a second front end over
// the same storage facade as the window.
//
// main finds the command, parses its options, runs it and turns its outcome
// into the exit status: 0 on success, the storage result code (1 to 22) when
// the notebook refuses, 64 for a command line the tool cannot use, 70 when
// the tool itself fails, 74 when the results could not be written. Every
// failure prints one message to standard error, with storage's detail of
// it; a run whose results did not reach standard output is a failure too.
#include <QCoreApplication>
#include <QRegularExpression>
#include <exception>
#include <memory>

#include "KvCliClip.h"
#include "KvCliCommand.h"
#include "KvCliTerminal.h"
#include "storage/KvActionResult.h"

namespace {

const QString kTool = QStringLiteral("kivero-cli");

std::vector<KvCliCommand> AllCommands() {
    std::vector<KvCliCommand> all;
    for (auto group : {KvCliNotebookCommands, KvCliListCommands, KvCliRecordCommands, KvCliSigninCommands,
                       KvCliHistoryCommands, KvCliCsvCommands, KvCliServiceCommands})
        for (KvCliCommand& command : group()) all.push_back(std::move(command));
    return all;
}

QString ToolHelp(const std::vector<KvCliCommand>& commands) {
    QString text = QStringLiteral(
        "Usage: kivero-cli COMMAND ARGUMENTS...\n"
        "       kivero-cli COMMAND --help\n"
        "       kivero-cli --version\n"
        "\n"
        "Kivero notebooks (.kvdbx files) from the command line.\n"
        "\n"
        "Commands:\n");
    for (const auto& c : commands) {
        // Options belong to the command's own --help; the list shows arguments.
        QString synopsis = c.synopsis;
        const qsizetype options = synopsis.indexOf(QStringLiteral(" [-"));
        if (options >= 0) synopsis = synopsis.left(options) + QStringLiteral(" [options]");
        const QString head = QStringLiteral("  %1 %2").arg(c.name, synopsis);
        text += head.leftJustified(32) + (head.size() >= 32 ? QStringLiteral("\n") + QString(34, u' ') : QString()) +
                c.summary + u'\n';
    }
    text += QStringLiteral(
        "\n"
        "Passwords are never taken from the command line. On a terminal they are\n"
        "typed without echo; otherwise each password a command needs is one line\n"
        "of standard input, in the order the command asks for them, before any\n"
        "document. A notebook with a master password asks for it first, on every\n"
        "command.\n"
        "\n"
        "Exit status: 0 on success; the notebook's result code (1 to 22) when it\n"
        "refuses, with its message on standard error; 64 for a command line that\n"
        "cannot be used; 70 when the tool itself fails; 74 when the results could\n"
        "not be written to standard output.\n"
        "\n"
        "A record id is a positive number; \"--\" ends the options.\n");
    return text;
}

QString CommandHelp(const KvCliCommand& c) {
    QString text = QStringLiteral("Usage: kivero-cli %1 %2\n\n%3\n").arg(c.name, c.synopsis, c.summary);
    if (!c.details.isEmpty()) text += u'\n' + c.details;
    if (!text.endsWith(u'\n')) text += u'\n';
    text += QStringLiteral("\nOptions:\n");
    auto line = [&](const QStringList& names, const QString& value, const QString& description) {
        QStringList shown;
        for (const QString& n : names) shown << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString head = QStringLiteral("  ") + shown.join(QStringLiteral(", "));
        if (!value.isEmpty()) head += u' ' + value;
        text += head.leftJustified(26) + (head.size() >= 26 ? QStringLiteral("\n") + QString(28, u' ') : QString()) +
                description + u'\n';
    };
    for (const KvCliOption& o : c.options) line(o.names, o.valueName, o.description);
    line({QStringLiteral("h"), QStringLiteral("help")}, QString(), QStringLiteral("Show this help."));
    return text;
}

// Puts the positional arguments after "--", so that the parser takes an
// argument such as "-1" for what it is, an argument (a bad record id), and
// not for an unknown option "1". Values of options that take one stay with
// their option, whatever they look like.
QStringList OptionsFirst(const KvCliCommand& command, const QStringList& rest) {
    QStringList valued;
    for (const KvCliOption& o : command.options)
        if (!o.valueName.isEmpty()) valued << o.names;
    static const QRegularExpression number(QStringLiteral("^-[0-9]+$"));
    QStringList options, positional;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        if (a == QStringLiteral("--")) {
            positional << rest.mid(i + 1);
            break;
        }
        if (!a.startsWith(u'-') || a == QStringLiteral("-") || number.match(a).hasMatch()) {
            positional << a;
            continue;
        }
        options << a;
        const QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
        if (!name.contains(u'=') && valued.contains(name) && i + 1 < rest.size()) options << rest[++i];
    }
    return options + QStringList{QStringLiteral("--")} + positional;
}

int Run(const KvCliCommand& command, const QStringList& rest, KvCliTerminal& terminal) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const KvCliOption& o : command.options)
        parser.addOption(QCommandLineOption(o.names, o.description, o.valueName));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
    if (!parser.parse(QStringList{kTool} + OptionsFirst(command, rest))) throw KvCliUsageError{parser.errorText()};
    if (parser.isSet(QStringLiteral("help"))) {
        terminal.Out(CommandHelp(command));
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() < command.minArgs) throw KvCliUsageError{QStringLiteral("missing arguments")};
    if (command.maxArgs != kKvCliAnyCount && args.size() > command.maxArgs)
        throw KvCliUsageError{QStringLiteral("too many arguments")};
    KvCliExecute(command, KvCliCall(parser, args, terminal));
    return 0;
}

// Finds the command and runs it; throws what the command throws.
int Dispatch(const std::vector<KvCliCommand>& commands, QStringList args, KvCliTerminal& terminal, QString& name) {
    if (args.isEmpty()) {
        terminal.Err(ToolHelp(commands));
        return kKvCliExitUsage;
    }
    name = args.takeFirst();
    if (name == QStringLiteral("--version") || name == QStringLiteral("-V")) {
        terminal.Out(QStringLiteral("%1 %2\n").arg(kTool, QStringLiteral(KV_VERSION)));
        return 0;
    }
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") || name == QStringLiteral("help")) {
        if (!args.isEmpty())
            for (const auto& c : commands)
                if (c.name == args.first()) {
                    terminal.Out(CommandHelp(c));
                    return 0;
                }
        terminal.Out(ToolHelp(commands));
        return 0;
    }
    for (const auto& c : commands)
        if (c.name == name) return Run(c, args, terminal);
    terminal.Err(QStringLiteral("%1: unknown command '%2'\nTry '%1 --help'.\n").arg(kTool, name));
    return kKvCliExitUsage;
}

// A GUI application only for a command that needs the clipboard, and only
// when the session has a display to give it: without one the toolkit would
// abort, and the command refuses with a message instead. It is made in the
// clipboard plugin, so that no other command loads the GUI module.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (KvCliWantsDisplay(args) && display)
        if (auto gui = KvCliClip::MakeApplication(argc, argv)) return gui;
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto app = MakeApplication(argc, argv);
    QCoreApplication::setApplicationName(kTool);
    KvCliTerminal terminal;
    const auto commands = AllCommands();
    QString name;
    int status = 0;
    try {
        status = Dispatch(commands, QCoreApplication::arguments().mid(1), terminal, name);
    } catch (const KvCliFailure& failure) {
        QString text = kTool + QStringLiteral(": ") + KvActionResultMessageKey(failure.code);
        if (!failure.detail.isEmpty()) text += QStringLiteral(" (") + failure.detail + u')';
        // The service's refusals carry their own message: it is the whole text.
        if (!failure.detail.isEmpty() && (failure.code == KVR_SHOW_ERROR || failure.code == KVR_NEED_RELOGIN ||
                                          failure.code == KVR_PROCESS_MESSAGE || failure.code == KVR_SELECT_NOTEBOOK))
            text = kTool + QStringLiteral(": ") + failure.detail;
        terminal.Err(text + u'\n');
        status = failure.code == KVR_SUCCESS ? kKvCliExitInternal : failure.code;
    } catch (const KvCliUsageError& usage) {
        terminal.Err(QStringLiteral("%1 %2: %3\nTry '%1 %2 --help'.\n").arg(kTool, name, usage.text));
        status = kKvCliExitUsage;
    } catch (const KvCliWriteError& write) {
        terminal.Err(QStringLiteral("%1: %2\n").arg(kTool, write.text));
        return kKvCliExitOutput;
    } catch (const std::exception& e) {
        terminal.Err(QStringLiteral("%1: internal error: %2\n").arg(kTool, QString::fromUtf8(e.what())));
        status = kKvCliExitInternal;
    }
    try {
        terminal.FinishOutput();
    } catch (const KvCliWriteError& write) {
        terminal.Err(QStringLiteral("%1: %2\n").arg(kTool, write.text));
        if (status == 0) status = kKvCliExitOutput;
    }
    return status;
}
