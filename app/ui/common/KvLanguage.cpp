// The language table: the two translations are compiled from their Linguist
// files at build time and carried inside the program as Qt resources, so the
// window never depends on a translation file lying next to it.
#include "ui/common/KvLanguage.h"

#include <QLibraryInfo>

#include "shell/KvLog.h"

namespace {

// Where the build puts the compiled translations among the resources
// (app/CMakeLists.txt): kivero_<language>.qm under this folder.
constexpr const char* kTranslationFolder = ":/kivero/translations";

// Qt's translation of its own texts for a built-in language; empty for
// English, whose texts are Qt's own.
QString QtTranslationName(const QString& language) {
    return language == QLatin1String(KvLanguage::kChinese) ? QStringLiteral("qtbase_zh_CN") : QString();
}

}  // namespace

QString KvLanguage::TableTranslator::translate(const char* /*context*/, const char* sourceText,
                                               const char* disambiguation, int n) const {
    return QTranslator::translate(kContext, sourceText, disambiguation, n);
}

KvLanguage::KvLanguage() {
    Load(QString::fromLatin1(kChinese));
}

bool KvLanguage::Load(const QString& language) {
    if (language != QLatin1String(kChinese) && language != QLatin1String(kEnglish)) {
        KvLog::Log(QStringLiteral("Language: no built-in translation named \"%1\"").arg(language));
        return false;
    }
    // QTranslator::load drops the previous table first, so a failure here
    // leaves no table at all; the name says so.
    const QString file = QStringLiteral("%1/kivero_%2.qm").arg(QLatin1String(kTranslationFolder), language);
    if (!_translator.load(file)) {
        _language.clear();
        KvLog::Log(QStringLiteral("Language: cannot load the built-in translation \"%1\"").arg(language));
        return false;
    }
    _language = language;
    LoadQtTranslation(language);
    return true;
}

void KvLanguage::LoadQtTranslation(const QString& language) {
    const QString name = QtTranslationName(language);
    if (name.isEmpty()) {
        // An empty load clears the previous language's lines.
        (void)_qtTranslator.load(QString());
        return;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!_qtTranslator.load(name, folder))
        KvLog::Log(QStringLiteral("Language: Qt's translation %1 is not in %2; Qt's own texts stay English")
                       .arg(name, folder));
}

QString KvLanguage::ForLocale(const QLocale& locale) {
    return QLatin1String(locale.language() == QLocale::Chinese ? kChinese : kEnglish);
}

QString KvLanguage::ForChoice(const QString& choice, const QLocale& system) {
    if (choice == QLatin1String(kChinese) || choice == QLatin1String(kEnglish)) return choice;
    return ForLocale(system);
}

QString KvLanguage::GetLocalText(const QString& key) const {
    // The lookup takes a NUL-terminated key: a key holding a NUL would be
    // cut there and could read another key's line.
    if (key.isEmpty() || key.contains(QChar(u'\0'))) return {};
    const QString text = _translator.translate(kContext, key.toUtf8().constData());
    // Keys are the window's own fixed texts, never the user's: a key without
    // a line is a gap in the table, worth a line in the log.
    if (text.isEmpty() && !_language.isEmpty())
        KvLog::Log(QStringLiteral("Language: no line for \"%1\" in \"%2\"").arg(key, _language));
    return text;
}

QString KvLanguage::GetActionResultMsg(KvActionResult code) const {
    return GetLocalText(KvActionResultMessageKey(code));
}
