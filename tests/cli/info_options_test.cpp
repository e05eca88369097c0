// --help and --version of all three programs: the answer on standard output
// with status 0, nothing on standard error, no display needed and no window
// opened, and one version, the project's, in all three. A command line that
// cannot be used still goes to standard error with the program's usage
// status.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Answer {
    int status = -1;
    QString out;
    QString err;
};

// Runs a built program with nothing of a desktop in its environment: no
// DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM, an empty HOME.
Answer RunProgram(const QString& program, const QStringList& args, const QString& home) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KV_TEST_BIN_DIR "/") + program, args);
    Answer a;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return a;
    }
    if (p.exitStatus() == QProcess::NormalExit) a.status = p.exitCode();
    a.out = QString::fromUtf8(p.readAllStandardOutput());
    a.err = QString::fromUtf8(p.readAllStandardError());
    return a;
}

TEST(InfoOptions, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString version = QStringLiteral(KV_PROJECT_VERSION);
    struct Case {
        const char* program;
        QStringList args;
        QString outStart;
    };
    const Case cases[] = {
        {"kivero", {QStringLiteral("--version")}, QStringLiteral("kivero ") + version + u'\n'},
        {"kivero", {QStringLiteral("-V")}, QStringLiteral("kivero ") + version + u'\n'},
        {"kivero", {QStringLiteral("--help")}, QStringLiteral("Usage: kivero ")},
        {"kivero", {QStringLiteral("-h")}, QStringLiteral("Usage: kivero ")},
        // Among the toolkit's own options too: nothing starts.
        {"kivero",
         {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--help")},
         QStringLiteral("Usage: kivero ")},
        {"kivero-cli", {QStringLiteral("--version")}, QStringLiteral("kivero-cli ") + version + u'\n'},
        {"kivero-cli", {QStringLiteral("--help")}, QStringLiteral("Usage: kivero-cli ")},
        {"kivero-service", {QStringLiteral("--version")}, QStringLiteral("kivero-service ") + version + u'\n'},
        {"kivero-service", {QStringLiteral("--help")}, QStringLiteral("usage: kivero-service serve")},
        {"kivero-service",
         {QStringLiteral("serve"), QStringLiteral("--help")},
         QStringLiteral("usage: kivero-service serve")},
        {"kivero-service",
         {QStringLiteral("add-user"), QStringLiteral("--help")},
         QStringLiteral("usage: kivero-service serve")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(u' ').toStdString());
        const Answer a = RunProgram(QString::fromLatin1(c.program), c.args, home.path());
        EXPECT_EQ(a.status, 0) << a.err.toStdString();
        EXPECT_TRUE(a.out.startsWith(c.outStart)) << a.out.toStdString();
        if (c.args.contains(QStringLiteral("--version")) || c.args.contains(QStringLiteral("-V"))) {
            EXPECT_EQ(a.out, c.outStart);
        }
        EXPECT_TRUE(a.err.isEmpty()) << a.err.toStdString();
    }
    // Nothing was made on the way: no settings, no notebook, no service data.
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // The service's help names every option and its variable.
    const Answer help = RunProgram(QStringLiteral("kivero-service"), {QStringLiteral("--help")}, home.path());
    for (const char* option : {"--db", "--listen", "--public-url", "--captcha", "--token-lifetime", "--threads",
                               "--argon2-kib", "--max-body", "--io-threads", "--head-timeout", "--idle-timeout",
                               "--min-body-rate", "--max-header-bytes", "--max-headers", "--max-form-body",
                               "--max-connections", "--max-connections-per-address", "--trusted-proxy"}) {
        QString variable = QStringLiteral("KIVERO_SERVICE_") + QString::fromLatin1(option + 2).toUpper();
        variable.replace(u'-', u'_');
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(option) + u' ')) << option;
        EXPECT_TRUE(help.out.contains(variable)) << variable.toStdString();
    }
}

TEST(InfoOptions, UnusableCommandLinesStillGoToStandardError) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    struct Case {
        const char* program;
        QStringList args;
        int status;
    };
    const Case cases[] = {
        {"kivero-service", {}, 2},
        {"kivero-service", {QStringLiteral("frobnicate")}, 2},
        {"kivero-service", {QStringLiteral("serve"), QStringLiteral("--nonsense"), QStringLiteral("1")}, 2},
        {"kivero-cli", {}, 64},
        {"kivero-cli", {QStringLiteral("--versions")}, 64},
        // Without a display the window cannot start, and says so.
        {"kivero", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(u' ').toStdString());
        const Answer a = RunProgram(QString::fromLatin1(c.program), c.args, home.path());
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(a.out.isEmpty()) << a.out.toStdString();
        EXPECT_FALSE(a.err.isEmpty());
    }
}

}  // namespace
