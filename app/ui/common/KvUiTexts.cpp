/*
 * Keeps every binding and function in a list, applies each once when it is registered, and replays
 * them all in Apply, which the event filter installed on the owner runs when the owner gets a
 * LanguageChange event.
 */
#include "ui/common/KvUiTexts.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

KvUiTexts::KvUiTexts(QWidget* owner, Lookup lookup) : QObject(owner), _lookup(std::move(lookup)) {
    owner->installEventFilter(this);
}

void KvUiTexts::Bind(QObject* target, const char* property, const QString& key, const QString& prefix,
                     const QString& suffix) {
    _bindings.push_back({target, QByteArray(property), key, prefix, suffix});
    ApplyOne(_bindings.back());
}

void KvUiTexts::OnChange(std::function<void()> f) {
    f();
    _functions.push_back(std::move(f));
}

void KvUiTexts::Apply() {
    for (const Binding& b : _bindings) ApplyOne(b);
    for (const auto& f : _functions) f();
}

void KvUiTexts::ApplyOne(const Binding& b) const {
    if (!b.target) return;
    b.target->setProperty(b.property.constData(), QVariant(b.prefix + _lookup(b.key) + b.suffix));
}

bool KvUiTexts::eventFilter(QObject* watched, QEvent* event) {
    // Only the owner's own LanguageChange runs Apply; the base filter lets the event through, so
    // the owner still handles it.
    if (event->type() == QEvent::LanguageChange && watched == parent()) Apply();
    return QObject::eventFilter(watched, event);
}
