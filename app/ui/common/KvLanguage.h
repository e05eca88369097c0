// KvLanguage: the window's language table and its lookup.
//
// The table is one list of keys (the English base texts such as "Ok", and a
// few symbolic keys such as "AcceptToken") with two translations built into
// the program: "cn" and "en", each with a line for every text the window
// shows. A new table starts in "cn"; the window then loads the language the
// user chose, or the one the system's locale asks for (ForLocale).
//
// Qt's own texts (the buttons of message boxes, file dialogs, the line
// edits' context menus) come from Qt's translations for the language, read
// from Qt's translations folder; English needs none. When that file is
// missing Qt's texts simply stay English.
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

#include <QLocale>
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

    // Loads "cn".
    KvLanguage();
    KvLanguage(const KvLanguage&) = delete;
    KvLanguage& operator=(const KvLanguage&) = delete;

    // Loads the built-in translation named `language` ("cn" or "en") in place
    // of the current one. An unknown name is refused with false and leaves
    // the current translation as it was; a built-in translation that cannot
    // be read (a broken build) leaves the table empty and gives false. Both
    // cases are logged.
    bool Load(const QString& language);

    // The built-in language for a locale: "cn" for every Chinese locale
    // (Simplified or Traditional, any country), "en" for every other one.
    static QString ForLocale(const QLocale& locale);
    // The language a settings choice stands for: "cn" and "en" as they are,
    // anything else (following the system) the language of `system`.
    static QString ForChoice(const QString& choice, const QLocale& system = QLocale::system());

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
    // The translator holding Qt's own texts for the loaded language; empty
    // for English or when Qt's translation is not installed.
    QTranslator& QtTranslator() { return _qtTranslator; }

private:
    // Reads every context's lookups from the table's single context: the
    // layouts ask in their form's name, the table has one list of keys.
    class TableTranslator : public QTranslator {
    public:
        QString translate(const char* context, const char* sourceText,
                          const char* disambiguation = nullptr, int n = -1) const override;
    };

    void LoadQtTranslation(const QString& language);

    TableTranslator _translator;
    QTranslator _qtTranslator;
    QString _language;
};
