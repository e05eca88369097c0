// TPageSync: signing in to the notebook service.
#pragma once

#include "ui/common/KvPageWidget.h"

class TPageSync : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageSync(KvHost& host, QWidget* parent = nullptr);
};
