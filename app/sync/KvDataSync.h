// TKvDataSync: the sync exchange on one notebook connection: the client
// document of the unsent changes, and the apply of the service's answer.
#pragma once

#include "storage/KvSyncExchange.h"

// Installs the sync exchange as the record store's factory (KvSyncExchanges);
// the service client does so when it is made.
void KvInstallSyncExchange();
