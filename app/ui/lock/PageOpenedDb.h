// TPageOpenedDb: the open notebook's information and actions (path, version, password, CSV import and export).
#pragma once

#include "ui/common/KvPageWidget.h"

class TPageOpenedDb : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageOpenedDb(KvHost& host, QWidget* parent = nullptr);
};
