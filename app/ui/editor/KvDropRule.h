// KvDropRule: which dropped files the window reads as a new record: text
// files by their extension (any letter case), and small files without an
// extension, which are most often text too (a README, a key file). Any
// other file is left alone, so a dropped picture or archive never becomes
// a record of binary noise.
#pragma once

#include <QString>

namespace KvDropRule {

// A file without extension must be smaller than this.
constexpr qint64 kMaxPlainFileBytes = 30720;

// The extension of a file name, lower-cased, with its dot ("" for none).
// Only the name counts: a dot in a folder name is no extension.
QString ExtensionOf(const QString& path);
bool IsAcceptedDropFile(const QString& path);

}  // namespace KvDropRule
