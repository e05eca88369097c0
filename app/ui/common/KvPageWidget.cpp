#include "ui/common/KvPageWidget.h"
