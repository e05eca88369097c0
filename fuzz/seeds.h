// The seed corpus writer's two halves: one for the library's targets (built
// from the library's own units), one for the storage targets (built through
// the facade). Each writes files under OUTDIR/<target>/.
#pragma once

#include <string>

namespace KvFuzzSeeds {

void Write(const std::string& dir, const std::string& target, const std::string& name, const std::string& bytes);
void WriteLibrarySeeds(const std::string& dir);
void WriteStorageSeeds(const std::string& dir);
// The sync-apply target's answers (sync_seeds.cpp).
void WriteSyncSeeds(const std::string& dir);
// The service's request target (service_seeds.cpp).
void WriteServiceSeeds(const std::string& dir);

}  // namespace KvFuzzSeeds
