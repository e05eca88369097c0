// TPageHome: the home page: the record list with its view selector, counts, search, tag list and multi-select.
#pragma once

#include "ui/common/KvPageWidget.h"
#include "storage/KvDb.h"

class TPageHome : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageHome(KvHost& host, QWidget* parent = nullptr);

    // The view selector back to "All" (the view follows).
    void ResetView();
    // "Multiple select" of the drawer.
    void ToggleMultiSelect();
};
