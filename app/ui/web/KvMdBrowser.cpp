#include "ui/web/KvMdBrowser.h"

KvMdBrowser::KvMdBrowser(QWidget* parent) : QWidget(parent) {}

KvMdBrowser::~KvMdBrowser() = default;

void KvMdBrowser::ShowMdString(const QString&, int, const QColor&, const QColor&) {}
