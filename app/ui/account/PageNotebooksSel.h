// TPageNotebooksSel: the choice of a notebook on the service.
#pragma once

#include "ui/common/KvPageWidget.h"

class TPageNotebooksSel : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageNotebooksSel(KvHost& host, QWidget* parent = nullptr);
};
