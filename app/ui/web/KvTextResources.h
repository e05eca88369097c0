// KvTextResources: the help text (Markdown) and the privacy notice (plain
// text) carried inside the program, each in Chinese and English.
#pragma once

#include <QString>

namespace KvTextResources {

// The help text for the language ("cn" gives the Chinese one, any other the
// English one); empty when the resource is missing.
QString HelpText(const QString& language);
// The privacy notice for the language; empty when the resource is missing.
QString PrivacyText(const QString& language);

}  // namespace KvTextResources
