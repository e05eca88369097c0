// TPageComment: feedback messages to the service.
#pragma once

#include "ui/common/KvPageWidget.h"

class TPageComment : public KvPageWidget {
    Q_OBJECT
public:
    explicit TPageComment(KvHost& host, QWidget* parent = nullptr);
};
