// The device-identifier file under a temporary HOME, and the machine id the
// binding derives from it with the real library.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "shell/KvCrossPlatform.h"
#include "shell/KvEncryptApi.h"
#include "shell/MacDeviceIdentifier.h"
#include "test_home.h"

namespace {

// A newly created identifier is 32 upper-case hexadecimal digits.
const QRegularExpression kHex32(QStringLiteral("^[0-9A-F]{32}$"));
// The form returned instead of an identifier when none can be kept: "Err_" followed by one to six
// digits.
const QRegularExpression kErrForm(QStringLiteral("^Err_[0-9]{1,6}$"));

class DeviceId : public ::testing::Test {
protected:
    // A hidden file directly in the temporary home, named after the app name, with "kivero" as the
    // default.
    QString IdFile(const QString& app = QStringLiteral("kivero")) const {
        return home.Path() + QStringLiteral("/.") + app + QStringLiteral("_device_id.txt");
    }
    TestHome home;
};

// The first call creates the file holding exactly the identifier bytes. Both entry points and any
// later call return that same value.
TEST_F(DeviceId, CreatedOnceThenStable) {
    ASSERT_FALSE(QFileInfo::exists(IdFile()));
    const QString id = KvCrossPlatform::GetDeviceId();
    EXPECT_TRUE(kHex32.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(TestHome::ReadAll(IdFile()), id.toUtf8());  // no line break, no BOM
    EXPECT_EQ(MacDeviceIdentifier::ReadOrCreateDeviceId(), id);
    EXPECT_EQ(KvCrossPlatform::GetDeviceId(), id);
}

TEST_F(DeviceId, ExistingFileIsReadAndTrimmed) {
    const QByteArray id = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"trailing newline", id + "\n"},
        {"crlf and blanks", "  " + id + " \r\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + id + "\n"},
        {"not hex is still honoured", QByteArray("my-own-id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestHome::WriteAll(IdFile(), c.content));
        // The expected value is trimmed of whitespace and then has U+FEFF removed; trimming alone
        // leaves the byte-order mark. For example, "  <id> \r\n" gives <id>.
        const QByteArray expected = QString::fromUtf8(c.content).trimmed().remove(QChar(0xFEFF)).toUtf8();
        EXPECT_EQ(KvCrossPlatform::GetDeviceId().toUtf8(), expected);
        // Stored content is only read, even when it is not hex.
        EXPECT_EQ(TestHome::ReadAll(IdFile()), c.content);  // only read, never rewritten
    }
}

TEST_F(DeviceId, BlankFileIsReplaced) {
    // An empty or whitespace-only file counts as absent: a fresh 32-digit identifier replaces it.
    for (const QByteArray& blank : {QByteArray(), QByteArray(" \n\t\r\n")}) {
        ASSERT_TRUE(TestHome::WriteAll(IdFile(), blank));
        const QString id = KvCrossPlatform::GetDeviceId();
        EXPECT_TRUE(kHex32.match(id).hasMatch());
        EXPECT_EQ(TestHome::ReadAll(IdFile()), id.toUtf8());
    }
}

TEST_F(DeviceId, SymbolicLinkToTheFileCounts) {
    const QString target = home.Path() + QStringLiteral("/elsewhere.txt");
    ASSERT_TRUE(TestHome::WriteAll(target, "LINKEDID0000000000000000000000AA"));
    // The link is followed and the target's content is returned.
    ASSERT_TRUE(QFile::link(target, IdFile()));
    EXPECT_EQ(KvCrossPlatform::GetDeviceId(), QStringLiteral("LINKEDID0000000000000000000000AA"));
}

TEST_F(DeviceId, AppNameChoosesTheFile) {
    // APP_NAME "notes" selects the notes file, and the default file is not created.
    qputenv("APP_NAME", "notes");
    const QString id = KvCrossPlatform::GetDeviceId();
    EXPECT_EQ(TestHome::ReadAll(IdFile(QStringLiteral("notes"))), id.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(IdFile()));

    qputenv("APP_NAME", "");  // set but empty: the default name
    // An empty APP_NAME falls back to the default file. That file is new, so its identifier
    // differs from the notes one.
    const QString other = KvCrossPlatform::GetDeviceId();
    EXPECT_EQ(TestHome::ReadAll(IdFile()), other.toUtf8());
    EXPECT_NE(other, id);
}

TEST_F(DeviceId, UnusableHomeGivesErrFormAndWritesNothing) {
    const QString plainFile = home.Path() + QStringLiteral("/not-a-folder");
    ASSERT_TRUE(TestHome::WriteAll(plainFile, "x"));
    // Listing taken before, so the end can show that no failing case left anything in the home
    // folder.
    const QStringList before = QDir(home.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // HOME as a plain file, as a path below a file, unset, and as a read-only folder each give the
    // error form.
    qputenv("HOME", plainFile.toUtf8());
    EXPECT_TRUE(kErrForm.match(KvCrossPlatform::GetDeviceId()).hasMatch());
    qputenv("HOME", (plainFile + QStringLiteral("/below")).toUtf8());
    EXPECT_TRUE(kErrForm.match(KvCrossPlatform::GetDeviceId()).hasMatch());
    qunsetenv("HOME");
    EXPECT_TRUE(kErrForm.match(KvCrossPlatform::GetDeviceId()).hasMatch());

    if (geteuid() != 0) {  // root writes into read-only folders anyway
        const QString locked = home.Path() + QStringLiteral("/locked");
        ASSERT_TRUE(QDir().mkdir(locked));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("HOME", locked.toUtf8());
        EXPECT_TRUE(kErrForm.match(KvCrossPlatform::GetDeviceId()).hasMatch());
        EXPECT_TRUE(QDir(locked).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // Write permission is restored so the folder can be removed.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(locked).removeRecursively();
    }
    EXPECT_EQ(QDir(home.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// The machine id has 22 characters, repeats on later calls and equals GetMd5 of the device
// identifier; the platform code here is 2.
TEST_F(DeviceId, MachineIdIsTheHashOfTheIdentifier) {
    ASSERT_TRUE(KvEncrypt::Load());
    const QString machine = KvEncrypt::GetMachineId();
    EXPECT_EQ(machine.size(), 22);
    EXPECT_EQ(KvEncrypt::GetMachineId(), machine);
    EXPECT_EQ(machine, KvEncrypt::GetMd5(KvCrossPlatform::GetDeviceId()));
    EXPECT_EQ(KvCrossPlatform::GetPlatformCode(), 2);
}

}  // namespace
