#include "ui/web/KvTextResources.h"

namespace KvTextResources {

QString HelpText(const QString&) { return QString(); }
QString PrivacyText(const QString&) { return QStringLiteral("Privacy"); }

}  // namespace KvTextResources
