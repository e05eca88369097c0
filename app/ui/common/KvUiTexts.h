// KvUiTexts: the texts a widget shows from the language table, kept so that
// a change of language redraws them at once. A binding names an object, one
// of its text properties ("text", "placeholderText", "toolTip",
// "windowTitle") and the key; the text is set now and again each time the
// owner widget is told that the language changed (QEvent::LanguageChange,
// which Qt hands down the whole widget tree). Texts that depend on state
// (a title that reads "Add note" or "Edit note") are set by a function
// registered with OnChange instead.
//
// Bound objects may be destroyed before the owner; their bindings are then
// skipped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

class KvUiTexts : public QObject {
public:
    using Lookup = std::function<QString(const QString&)>;

    KvUiTexts(QWidget* owner, Lookup lookup);

    // Sets target's property to prefix + text of key + suffix, now and on
    // every change of language.
    void Bind(QObject* target, const char* property, const QString& key, const QString& prefix = QString(),
              const QString& suffix = QString());
    // Runs f now and on every change of language.
    void OnChange(std::function<void()> f);
    // Runs f on every change of language (not now).
    void OnLanguageChange(std::function<void()> f) { _functions.push_back(std::move(f)); }
    // Sets every bound text again and runs the registered functions.
    void Apply();

    QString Text(const QString& key) const { return _lookup(key); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding {
        QPointer<QObject> target;
        QByteArray property;
        QString key;
        QString prefix;
        QString suffix;
    };
    void ApplyOne(const Binding& b) const;

    Lookup _lookup;
    std::vector<Binding> _bindings;
    std::vector<std::function<void()>> _functions;
};
