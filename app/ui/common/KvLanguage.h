// KvLanguage: the window's language table and its lookup.
//
// The table is one list of keys (the English base texts such as "Ok", and a
// few symbolic keys such as "AcceptToken") with two translations built into
// the program: "cn", the Chinese text of everything the window shows, and
// "en", which gives English texts only for the symbolic keys. The active
// language is "cn"; "en" can be chosen for the symbolic keys and for tests.
//
// Invariants:
// - A key is looked up exactly as given (case, blanks and all); a key without
//   a line in the active translation gives the empty text, never the key
//   itself, so a caller can tell "no line" from a line.
// - The translator is installable as the application's global translator;
//   it answers from the one list whatever context a layout or a class asks
//   in, so a text fixed in a page layout and a text set at run time read the
//   same line.
#pragma once

#include <QString>
#include <QTranslator>

#include "storage/KvActionResult.h"

class KvLanguage {
public:
    // The names of the two built-in translations.
    static constexpr const char* kChinese = "cn";
    static constexpr const char* kEnglish = "en";
    // The one context the translation files keep their lines in.
    static constexpr const char* kContext = "Kivero";

    // Loads the active language, "cn".
    KvLanguage();
    KvLanguage(const KvLanguage&) = delete;
    KvLanguage& operator=(const KvLanguage&) = delete;

    // Loads the built-in translation named `language` ("cn" or "en") in place
    // of the current one. An unknown name is refused with false and leaves
    // the current translation as it was; a built-in translation that cannot
    // be read (a broken build) leaves the table empty and gives false. Both
    // cases are logged.
    bool Load(const QString& language);

    // The name of the loaded translation; empty when none is loaded.
    QString Language() const { return _language; }

    // The text of `key` in the loaded translation; empty when the key has no
    // line there.
    QString GetLocalText(const QString& key) const;

    // The text of the message key of a result code ("Incorrect password!"
    // for KVR_INVALID_PWD); codes without a key of their own read
    // "Unknown error!".
    QString GetActionResultMsg(KvActionResult code) const;

    // The translator holding the loaded translation, for
    // QCoreApplication::installTranslator. It lives as long as this object.
    QTranslator& Translator() { return _translator; }

private:
    // Reads every context's lookups from the table's single context: the
    // layouts ask in their form's name, the table has one list of keys.
    class TableTranslator : public QTranslator {
    public:
        QString translate(const char* context, const char* sourceText,
                          const char* disambiguation = nullptr, int n = -1) const override;
    };

    TableTranslator _translator;
    QString _language;
};
