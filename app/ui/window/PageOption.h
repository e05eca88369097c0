// TPageOption: the settings page.
#pragma once

#include "ui/common/KvPageWidget.h"

class TPageOption : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageOption(KvHost& host, QWidget* parent = nullptr);

    // The lock-minutes box (0 to 999).
    int LockMinutes() const { return _lockMinutes; }
    void SetLockMinutes(int minutes) { _lockMinutes = minutes; }

private:
    int _lockMinutes = 0;
};
