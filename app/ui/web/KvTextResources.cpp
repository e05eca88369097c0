#include "ui/web/KvTextResources.h"

#include <QFile>

namespace KvTextResources {

namespace {

// Where the build puts the four texts (app/CMakeLists.txt).
const QString kPrefix = QStringLiteral(":/kivero/texts/");

bool IsChinese(const QString& language) { return language == QLatin1String("cn"); }

}  // namespace

QString HelpResourceName(const QString& language) {
    return IsChinese(language) ? QStringLiteral("RES_HELP_CN") : QStringLiteral("RES_HELP_EN");
}

QString PrivacyResourceName(const QString& language) {
    return IsChinese(language) ? QStringLiteral("RES_PRIVACY_CN") : QStringLiteral("RES_PRIVACY_EN");
}

bool ReadResource(const QString& name, QString& text) {
    text.clear();
    QFile file(kPrefix + name);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = file.readAll();
    // The files carry a UTF-8 byte-order mark, which is not part of the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    text = QString::fromUtf8(bytes);
    return true;
}

QString HelpText(const QString& language) {
    QString text;
    ReadResource(HelpResourceName(language), text);
    return text;
}

QString PrivacyText(const QString& language) {
    QString text;
    ReadResource(PrivacyResourceName(language), text);
    return text;
}

}  // namespace KvTextResources
