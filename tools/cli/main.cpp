// kivero-cli: Kivero notebooks from the command line, a second front end over
// the same storage facade as the window.
//
// main finds the command, parses its options, runs it and turns its outcome
// into the exit status: 0 on success, the storage result code (1 to 20) when
// the notebook refuses, 64 for a command line the tool cannot use, 70 when
// the tool itself fails. Every failure prints one message to standard error.
#include <QCoreApplication>
#include <exception>

#include "KvCliCommand.h"
#include "KvCliTerminal.h"
#include "storage/KvActionResult.h"

namespace {

const QString kTool = QStringLiteral("kivero-cli");

std::vector<std::unique_ptr<KvCliCommand>> AllCommands() {
    std::vector<std::unique_ptr<KvCliCommand>> all;
    for (auto group :
         {KvCliNotebookCommands, KvCliListCommands, KvCliRecordCommands, KvCliHistoryCommands, KvCliCsvCommands})
        for (auto& command : group()) all.push_back(std::move(command));
    return all;
}

QString ToolHelp(const std::vector<std::unique_ptr<KvCliCommand>>& commands) {
    QString text = QStringLiteral(
        "Usage: kivero-cli COMMAND ARGUMENTS...\n"
        "       kivero-cli COMMAND --help\n"
        "\n"
        "Kivero notebooks (.kvdbx files) from the command line.\n"
        "\n"
        "Commands:\n");
    for (const auto& c : commands) {
        // Options belong to the command's own --help; the list shows arguments.
        QString synopsis = c->Synopsis();
        const qsizetype options = synopsis.indexOf(QStringLiteral(" [-"));
        if (options >= 0) synopsis = synopsis.left(options) + QStringLiteral(" [options]");
        const QString head = QStringLiteral("  %1 %2").arg(c->Name(), synopsis);
        text += head.leftJustified(32) + (head.size() >= 32 ? QStringLiteral("\n") + QString(34, u' ') : QString()) +
                c->Summary() + u'\n';
    }
    text += QStringLiteral(
        "\n"
        "Passwords are never taken from the command line. On a terminal they are\n"
        "typed without echo; otherwise each password a command needs is one line\n"
        "of standard input, in the order the command asks for them, before any\n"
        "document. A notebook with a master password asks for it first, on every\n"
        "command.\n"
        "\n"
        "Exit status: 0 on success; the notebook's result code (1 to 20) when it\n"
        "refuses, with its message on standard error; 64 for a command line that\n"
        "cannot be used; 70 when the tool itself fails.\n");
    return text;
}

QString CommandHelp(const KvCliCommand& c) {
    QString text = QStringLiteral("Usage: kivero-cli %1 %2\n\n%3\n").arg(c.Name(), c.Synopsis(), c.Summary());
    if (!c.Details().isEmpty()) text += u'\n' + c.Details();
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
    for (const KvCliOption& o : c.Options()) line(o.names, o.valueName, o.description);
    line({QStringLiteral("h"), QStringLiteral("help")}, QString(), QStringLiteral("Show this help."));
    return text;
}

int Run(KvCliCommand& command, const QStringList& rest, KvCliTerminal& terminal) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const KvCliOption& o : command.Options())
        parser.addOption(QCommandLineOption(o.names, o.description, o.valueName));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
    if (!parser.parse(QStringList{kTool} + rest)) throw KvCliUsageError{parser.errorText()};
    if (parser.isSet(QStringLiteral("help"))) {
        terminal.Out(CommandHelp(command));
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() < command.MinArgs()) throw KvCliUsageError{QStringLiteral("missing arguments")};
    if (command.MaxArgs() >= 0 && args.size() > command.MaxArgs())
        throw KvCliUsageError{QStringLiteral("too many arguments")};
    command.Run(KvCliCall(parser, args, terminal));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kTool);
    KvCliTerminal terminal;
    const auto commands = AllCommands();
    QStringList args = QCoreApplication::arguments().mid(1);

    if (args.isEmpty()) {
        terminal.Err(ToolHelp(commands));
        return kKvCliExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") || name == QStringLiteral("help")) {
        if (!args.isEmpty())
            for (const auto& c : commands)
                if (c->Name() == args.first()) {
                    terminal.Out(CommandHelp(*c));
                    return 0;
                }
        terminal.Out(ToolHelp(commands));
        return 0;
    }
    KvCliCommand* command = nullptr;
    for (const auto& c : commands)
        if (c->Name() == name) command = c.get();
    if (!command) {
        terminal.Err(QStringLiteral("%1: unknown command '%2'\nTry '%1 --help'.\n").arg(kTool, name));
        return kKvCliExitUsage;
    }

    try {
        return Run(*command, args, terminal);
    } catch (const KvCliFailure& failure) {
        QString text = kTool + QStringLiteral(": ") + KvActionResultMessageKey(failure.code);
        if (!failure.detail.isEmpty()) text += QStringLiteral(" (") + failure.detail + u')';
        terminal.Err(text + u'\n');
        return failure.code == KVR_SUCCESS ? kKvCliExitInternal : failure.code;
    } catch (const KvCliUsageError& usage) {
        terminal.Err(QStringLiteral("%1 %2: %3\nTry '%1 %2 --help'.\n").arg(kTool, name, usage.text));
        return kKvCliExitUsage;
    } catch (const std::exception& e) {
        terminal.Err(QStringLiteral("%1: internal error: %2\n").arg(kTool, QString::fromUtf8(e.what())));
        return kKvCliExitInternal;
    }
}
