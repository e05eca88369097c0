// KvPageWidget: the base of every page of the main window's page stack. A
// page knows its host (the window, through KvHost) and nothing of the other
// pages; the host tells it when it is shown and when the window's width
// changes. Its fixed texts are bound to the language table (TrBind, Texts),
// so a change of language redraws them at once.
#pragma once

#include <QWidget>
#include <initializer_list>

#include "ui/common/KvHost.h"
#include "ui/common/KvUiTexts.h"

class KvPageWidget : public QWidget {
    Q_OBJECT
public:
    explicit KvPageWidget(KvHost& host, QWidget* parent = nullptr) : QWidget(parent), _host(host) {}

    // The page became the shown page.
    virtual void OnShown() {}
    // The window's width changed (the resize rules).
    virtual void OnWindowWidth(int /*width*/) {}
    // The record panel showed or hid the box of this kind
    // (KvRecordPanelKind) while this page was the shown page.
    virtual void OnRecordPanel(int /*kind*/, bool /*shown*/) {}

protected:
    KvHost& Host() { return _host; }
    const KvHost& Host() const { return _host; }
    QString Tr(const QString& key) const { return _host.GetLocalText(key); }
    // Sets target's text property (e.g. "text", "placeholderText",
    // "toolTip") to the key's text, now and whenever the language changes.
    void TrBind(QObject* target, const char* property, const QString& key) { Texts().Bind(target, property, key); }
    // The keyboard's Tab order through the page, as the page reads: top to
    // bottom, left to right. Hidden widgets are passed over as Tab goes.
    static void SetTabOrder(std::initializer_list<QWidget*> order) {
        QWidget* previous = nullptr;
        for (QWidget* w : order) {
            if (previous && w) QWidget::setTabOrder(previous, w);
            if (w) previous = w;
        }
    }
    // The same by the widgets' object names, for widgets the page keeps no
    // pointer to; a name that is not found is left out.
    void SetTabOrder(std::initializer_list<const char*> names) {
        QWidget* previous = nullptr;
        for (const char* name : names) {
            QWidget* w = findChild<QWidget*>(QLatin1String(name));
            if (previous && w) QWidget::setTabOrder(previous, w);
            if (w) previous = w;
        }
    }
    // The page's bound texts; OnChange runs a function now and on every
    // change of language.
    KvUiTexts& Texts() {
        if (!_texts) _texts = new KvUiTexts(this, [this](const QString& key) { return Tr(key); });
        return *_texts;
    }

private:
    KvHost& _host;
    KvUiTexts* _texts = nullptr;
};
