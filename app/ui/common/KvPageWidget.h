// KvPageWidget: the base of every page of the main window's page stack. A
// page knows its host (the window, through KvHost) and nothing of the other
// pages; the host tells it when it is shown and when the window's width
// changes.
#pragma once

#include <QWidget>

#include "ui/common/KvHost.h"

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

private:
    KvHost& _host;
};
