// TPageBackups: the history copies of the current record, and restoring one.
#pragma once

#include "ui/common/KvPageWidget.h"

class TPageBackups : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageBackups(KvHost& host, QWidget* parent = nullptr);
};
