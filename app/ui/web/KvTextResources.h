// KvTextResources: the help text (Markdown) and the privacy notice (plain
// text) carried inside the program as Qt resources, each in Chinese and
// English. The files are UTF-8 with a byte-order mark; the mark is dropped
// when a text is read.
#pragma once

#include <QString>

namespace KvTextResources {

// The resource names ("RES_HELP_CN", ...) for a language: "cn" gives the
// Chinese one, any other language the English one.
QString HelpResourceName(const QString& language);
QString PrivacyResourceName(const QString& language);

// The text of a named resource; false when the program does not carry it.
bool ReadResource(const QString& name, QString& text);

// The help text for the language; empty when the resource is missing.
QString HelpText(const QString& language);
// The privacy notice for the language; empty when the resource is missing.
QString PrivacyText(const QString& language);

}  // namespace KvTextResources
