// (being written) The exchange is not built yet: no factory is installed.
#include "sync/KvDataSync.h"

void KvInstallSyncExchange() {}
