// KvActionResult: the result code every storage and service operation returns.
//
// The numbers are part of the program's contract with its callers (the
// window maps them to messages, the command line prints them), so a code
// never changes its number; new codes are added at the end. Code 11 is not
// used and must stay free.
#pragma once

#include <QString>
#include <cstdint>

using KvActionResult = std::uint8_t;

enum : KvActionResult {
    KVR_SUCCESS = 0,
    KVR_UNKNOWN_ERROR = 1,
    KVR_INVALID_PATH = 2,
    KVR_INVALID_PWD = 3,
    KVR_NO_CHANGE = 4,
    KVR_EMPTY_PWD = 5,
    KVR_INVALID_INPUT = 6,
    KVR_INVALID_DB_VERSION = 7,
    KVR_NOT_FIND_WECHAT = 8,
    KVR_FILE_EXITED = 9,
    KVR_ITEM_EXITED = 10,
    KVR_SHOW_ERROR = 12,
    KVR_NEED_RELOGIN = 13,
    KVR_PROCESS_MESSAGE = 14,
    KVR_SERVER_ERROR = 15,
    KVR_DB_LOCKED = 16,
    KVR_LOCAL_DB_ERROR = 17,
    KVR_NETWORK_ERROR = 18,
    KVR_SELECT_NOTEBOOK = 19,
    KVR_OPEN_NOTEBOOK = 20,
    // A write failed because the disk (or the user's quota) is full.
    KVR_DISK_FULL = 21,
    // A save refused because another program changed the record since it
    // was opened; nothing was written and the text to save is kept.
    KVR_CHANGED_ELSEWHERE = 22,
};

// The untranslated message key of a code ("Incorrect password!", ...): the
// window passes it through its language table before showing it. Every code
// without a key of its own, and every number above 22, gives
// "Unknown error!".
QString KvActionResultMessageKey(KvActionResult code);

// The code's symbolic name ("KVR_INVALID_PWD"), for logs and the command
// line; "KVR_<n>" for a number without a name.
QString KvActionResultName(KvActionResult code);
