/*
 * Keeps the exchange factory in one atomic pointer, null until installed, replaced and read
 * without locks.
 */
#include "storage/KvSyncExchange.h"

#include <atomic>

namespace {
std::atomic<KvSyncExchangeFactory> g_factory{nullptr};
}

void KvSyncExchanges::Install(KvSyncExchangeFactory factory) { g_factory.store(factory); }

KvSyncExchangeFactory KvSyncExchanges::Installed() { return g_factory.load(); }
