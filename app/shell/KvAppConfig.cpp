// The settings file on QSettings in INI form. Each public operation is one
// critical section: lock, open the file, read and write, sync, close. Values
// are read through the small parsers below rather than QVariant conversions,
// so that a hand-edited or damaged value falls back to the documented default
// instead of to zero.

#include "shell/KvAppConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <mutex>

#include "shell/KvGlobal.h"
#include "shell/KvLog.h"

namespace {

// Every WithSettings call takes this one lock, so no two threads open and sync the file at the
// same time. std::mutex is not recursive, so a body must never call another TKvAppConfig
// operation.
std::mutex g_settingsMutex;

// The Network and PrivacyAgreement flags are reached with a "Kivero/" key prefix instead of
// beginGroup; both name the same INI section.
const QString kMain = QStringLiteral("Kivero");
const QString kPosition = QStringLiteral("Position");
const QString kUi = QStringLiteral("UI");

// Before the application object exists, the executable's path is read from the /proc/self/exe
// link. An empty title from either source gives "kivero", so the file name never starts with a
// bare ".ini".
QString ProgramName() {
    QString file;
    if (QCoreApplication::instance() != nullptr)
        file = QCoreApplication::applicationFilePath();
    else
        file = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString name = KvGlobal::ExtractFileTitle(file);
    return name.isEmpty() ? QStringLiteral("kivero") : name;
}

// QSettings hands back a list for an unquoted value holding commas; such a
// value is still one text to us.
QString ReadText(const QSettings& ini, const QString& key, const QString& fallback) {
    const QVariant v = ini.value(key);
    if (!v.isValid()) return fallback;
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// " 42 " is trimmed and reads as 42. A missing key reads as the empty text, and "4x" does not
// parse, so both give the fallback.
int ReadInt(const QSettings& ini, const QString& key, int fallback) {
    bool ok = false;
    const int value = ReadText(ini, key, QString()).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Numbers are tried first, so "2" and "-1" read as true and "0" as false. Then "TRUE" or "False"
// match in any case. Anything else, such as "yes" or a missing key, gives the fallback.
bool ReadBool(const QSettings& ini, const QString& key, bool fallback) {
    const QString text = ReadText(ini, key, QString()).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok) return value != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return fallback;
}

// Stored as the text "1" or "0", which ReadBool reads back through its number branch.
void WriteBool(QSettings& ini, const QString& key, bool value) {
    ini.setValue(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void WriteInt(QSettings& ini, const QString& key, int value) { ini.setValue(key, QString::number(value)); }

// One open-use-close cycle of the settings file under the process-wide lock.
template <typename Body>
void WithSettings(Body body) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    // A new QSettings is built on every call and nothing is cached, so a hand edit made between
    // two calls is seen by the next one.
    QSettings ini(TKvAppConfig::GetIniFileName(), QSettings::IniFormat);
    body(ini);
    ini.sync();
    // The status is checked after sync, so a failed write is caught as well as a failed read.
    if (ini.status() != QSettings::NoError)
        KvLog::Log(QStringLiteral("Settings: cannot read or write ") + ini.fileName());
}

}  // namespace

QString TKvAppConfig::GetIniFileName() { return KvGlobal::AppDataFile(ProgramName() + QStringLiteral(".ini")); }

bool TKvAppConfig::GetFirstRunFlag() {
    bool first = true;
    // The read and the clearing write happen under one lock. Two callers in this process therefore
    // cannot both get true.
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kMain);
        first = ReadBool(ini, QStringLiteral("FirstRun"), true);
        if (first) WriteBool(ini, QStringLiteral("FirstRun"), false);
    });
    return first;
}

void TKvAppConfig::LoadUiState(int& left, int& top, int& width, int& height, int& state) {
    // Each key falls back on its own. A file holding only Width returns that width, with the
    // default for the other four values.
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kPosition);
        left = ReadInt(ini, QStringLiteral("Left"), 100);
        top = ReadInt(ini, QStringLiteral("Top"), 100);
        width = ReadInt(ini, QStringLiteral("Width"), 300);
        height = ReadInt(ini, QStringLiteral("Height"), 500);
        state = ReadInt(ini, QStringLiteral("State"), 0);
    });
}

bool TKvAppConfig::HasUiState() {
    bool saved = false;
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kPosition);
        // Left and Top are not checked, so a section with only Width and Height counts as saved.
        saved = ini.contains(QStringLiteral("Width")) && ini.contains(QStringLiteral("Height"));
    });
    return saved;
}

void TKvAppConfig::SaveUiState(int left, int top, int width, int height, int state) {
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kPosition);
        WriteInt(ini, QStringLiteral("Left"), left);
        WriteInt(ini, QStringLiteral("Top"), top);
        WriteInt(ini, QStringLiteral("Width"), width);
        WriteInt(ini, QStringLiteral("Height"), height);
        WriteInt(ini, QStringLiteral("State"), state);
    });
}

void TKvAppConfig::LoadUiOption(int& fontScheme, int& colorScheme, int& lockMinutes) {
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        fontScheme = ReadInt(ini, QStringLiteral("FontScheme"), 0);
        colorScheme = ReadInt(ini, QStringLiteral("ColorScheme"), 5);
        // The key's name says seconds, but the value has always been minutes.
        lockMinutes = ReadInt(ini, QStringLiteral("WaitLockSeconds"), 0);
    });
}

void TKvAppConfig::SaveUiOption(int fontScheme, int colorScheme, int lockMinutes) {
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        WriteInt(ini, QStringLiteral("FontScheme"), fontScheme);
        WriteInt(ini, QStringLiteral("ColorScheme"), colorScheme);
        WriteInt(ini, QStringLiteral("WaitLockSeconds"), lockMinutes);
    });
}

bool TKvAppConfig::ColorSchemeChosen() {
    int chosen = 0;
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        chosen = ReadInt(ini, QStringLiteral("ColorSchemeChosen"), 0);
    });
    return chosen != 0;
}

void TKvAppConfig::SetColorSchemeChosen() {
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        WriteInt(ini, QStringLiteral("ColorSchemeChosen"), 1);
    });
}

// The default is also used when the key is missing or unreadable, through ReadInt's fallback.
int TKvAppConfig::GetClipboardClearSeconds() {
    constexpr int kDefaultSeconds = 30;
    int seconds = kDefaultSeconds;
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        seconds = ReadInt(ini, QStringLiteral("ClipboardClearSeconds"), kDefaultSeconds);
    });
    // Only negatives are replaced: -5 gives 30, while 0 is returned as it is.
    return seconds < 0 ? kDefaultSeconds : seconds;
}

namespace {
QString KnownLanguage(const QString& language) {
    // The comparison is exact and case-sensitive, so "EN" or the empty text becomes
    // kLanguageSystem.
    if (language == QLatin1String("cn") || language == QLatin1String("en")) return language;
    return QLatin1String(TKvAppConfig::kLanguageSystem);
}
}  // namespace

QString TKvAppConfig::LoadLanguage() {
    QString language;
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        // Trimmed before the check, so " en " reads as "en".
        language = ReadText(ini, QStringLiteral("Language"), QString()).trimmed();
    });
    return KnownLanguage(language);
}

void TKvAppConfig::SaveLanguage(const QString& language) {
    const QString value = KnownLanguage(language);
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        ini.setValue(QStringLiteral("Language"), value);
    });
}

bool TKvAppConfig::LoadSearchEverything() {
    int on = 0;
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        on = ReadInt(ini, QStringLiteral("SearchEverything"), 0);
    });
    // Only exactly 1 counts as on. "2" or "true" reads as off, unlike the flags read through
    // ReadBool.
    return on == 1;
}

void TKvAppConfig::SaveSearchEverything(bool on) {
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(kUi);
        WriteInt(ini, QStringLiteral("SearchEverything"), on ? 1 : 0);
    });
}

void TKvAppConfig::LoadRecentList(QStringList& list, const QString& section) {
    list.clear();
    WithSettings([&](QSettings& ini) {
        ini.beginGroup(section);
        // Six keys, db0 through db5, read in key order. A missing db1 makes db2 the second entry.
        for (int i = 0; i <= 5; ++i) {
            const QString path = ReadText(ini, QStringLiteral("db%1").arg(i), QString());
            if (!path.isEmpty()) list.append(path);
        }
    });
}

void TKvAppConfig::SaveRecentList(const QStringList& list, const QString& section) {
    WithSettings([&](QSettings& ini) {
        // The whole section is erased first, so keys left over from an earlier, longer list do not
        // survive.
        ini.remove(section);
        ini.beginGroup(section);
        // The key follows the list position, so an empty entry leaves a gap. {"a", "", "b"} writes
        // db0 and db2 and loads back as {"a", "b"}. Positions past 5 are written, but
        // LoadRecentList reads only db0 to db5.
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isEmpty()) ini.setValue(QStringLiteral("db%1").arg(i), list.at(i));
        }
    });
}

bool TKvAppConfig::GetVisitFlag() {
    bool visited = false;
    // No beginGroup here; the key path carries the section itself.
    WithSettings([&](QSettings& ini) { visited = ReadBool(ini, kMain + QStringLiteral("/Network"), false); });
    return visited;
}

void TKvAppConfig::SetVisitFlag() {
    WithSettings([&](QSettings& ini) {
        const QString key = kMain + QStringLiteral("/Network");
        // Any value that already reads as true, such as "true" or "2", is left as it stands.
        if (!ReadBool(ini, key, false)) WriteBool(ini, key, true);
    });
}

void TKvAppConfig::SetPrivacyAgreement() {
    WithSettings([&](QSettings& ini) { WriteBool(ini, kMain + QStringLiteral("/PrivacyAgreement"), true); });
}

bool TKvAppConfig::GetPrivacyAgreement() {
    bool agreed = false;
    WithSettings([&](QSettings& ini) { agreed = ReadBool(ini, kMain + QStringLiteral("/PrivacyAgreement"), false); });
    return agreed;
}
