// KvPasswordType: the mode of the password pages. The host's contract names
// it (a page asks for the password page in one of these modes), so it lives
// beside the contract rather than in the lock pages that show it.
#pragma once

// The mode of the password pages.
enum KvPasswordType : int {
    kvpDatabase = 0,           // the notebook's master password
    kvpOpenDatabaseError = 1,  // opening the notebook failed
    kvpLock = 2,               // unlock after a lock
    kvpRecord = 3,             // a record's own password
};
