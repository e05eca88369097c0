// TKvAppConfig: the per-user settings file, an INI file named after the
// program (kivero.ini for the program "kivero") in the data folder.
//
// Every operation opens the file, reads or writes, and closes it again
// (writing it back only when something changed); nothing is kept in memory
// between calls. One process-wide mutex is held for the whole of each call,
// so a background task and the UI thread never rewrite the file at the same
// moment; no lock is held across calls. Booleans are written as 1 and 0,
// integers in decimal; a missing value or one that does not parse yields the
// default. When the folder cannot be created reads give the defaults and
// writes are lost (logged, never shown).
#pragma once

#include <QString>
#include <QStringList>

class TKvAppConfig {
public:
    TKvAppConfig() = delete;

    // Returns "Kivero"/"FirstRun" (default true) and, when it was true,
    // writes false at once: the flag is consumed by its first reading.
    static bool GetFirstRunFlag();

    static void LoadUiState(int& left, int& top, int& width, int& height, int& state);
    // Whether a window placement was ever saved (the "Position" section has
    // its Width and Height).
    static bool HasUiState();
    static void SaveUiState(int left, int top, int width, int height, int state);

    static void LoadUiOption(int& fontScheme, int& colorScheme, int& lockMinutes);
    static void SaveUiOption(int fontScheme, int colorScheme, int lockMinutes);
    // Whether the user picked the record page's colour scheme; until then it
    // follows the desktop (light or dark).
    static bool ColorSchemeChosen();
    static void SetColorSchemeChosen();

    // "UI"/"Language": the window's language as the user chose it, one of
    // kLanguageSystem (follow the system's locale, the default), "cn" or
    // "en". A missing or unknown value reads as kLanguageSystem; an unknown
    // value handed in is stored as kLanguageSystem too.
    static constexpr const char* kLanguageSystem = "system";
    static QString LoadLanguage();
    static void SaveLanguage(const QString& language);

    // "UI"/"SearchEverything": whether the list's search box searches inside
    // the records (1) or their titles only (0, the default).
    static bool LoadSearchEverything();
    static void SaveSearchEverything(bool on);

    // Keys "db0" to "db5" of the section; empty or absent keys are skipped.
    static void LoadRecentList(QStringList& list, const QString& section);
    // Erases the section, then writes each non-empty entry under "db<i>" for
    // its list position i.
    static void SaveRecentList(const QStringList& list, const QString& section);

    // "UI"/"ClipboardClearSeconds": how long a copied password stays on the
    // clipboard (default 30); 0 leaves it there. A negative or unreadable
    // value gives the default.
    static int GetClipboardClearSeconds();

    static bool GetVisitFlag();
    // Writes "Network" = 1 only when it is not already set.
    static void SetVisitFlag();

    static void SetPrivacyAgreement();
    static bool GetPrivacyAgreement();

    // Full path of the settings file; creates the data folder when missing.
    static QString GetIniFileName();
};
