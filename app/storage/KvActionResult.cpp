// Message keys and names of the result codes. One table holds both, so a
// code cannot get a name without deciding its message.
#include "storage/KvActionResult.h"

#include <array>

namespace {

// One row per code: the code, its symbolic name, and the untranslated message key that
// KvActionResultMessageKey returns.
struct KvResultInfo {
    KvActionResult code;
    const char* name;
    const char* key;
};

// Shared key for codes that have no message of their own, and for numbers that have no row at all.
constexpr const char* kUnknown = "Unknown error!";

// Find does not rely on the order of the rows; code 11 has no row, so it falls to the fallbacks in
// both functions below.
constexpr std::array<KvResultInfo, 22> kResults{{
    {KVR_SUCCESS, "KVR_SUCCESS", "Successfully!"},
    {KVR_UNKNOWN_ERROR, "KVR_UNKNOWN_ERROR", kUnknown},
    {KVR_INVALID_PATH, "KVR_INVALID_PATH", "Invalid path!"},
    {KVR_INVALID_PWD, "KVR_INVALID_PWD", "Incorrect password!"},
    {KVR_NO_CHANGE, "KVR_NO_CHANGE", "Same password"},
    {KVR_EMPTY_PWD, "KVR_EMPTY_PWD", kUnknown},
    {KVR_INVALID_INPUT, "KVR_INVALID_INPUT", "Input invalid!"},
    {KVR_INVALID_DB_VERSION, "KVR_INVALID_DB_VERSION", "Db version is unavailable!"},
    {KVR_NOT_FIND_WECHAT, "KVR_NOT_FIND_WECHAT", kUnknown},
    {KVR_FILE_EXITED, "KVR_FILE_EXITED", "File existed!"},
    {KVR_ITEM_EXITED, "KVR_ITEM_EXITED", kUnknown},
    {KVR_SHOW_ERROR, "KVR_SHOW_ERROR", kUnknown},
    {KVR_NEED_RELOGIN, "KVR_NEED_RELOGIN", kUnknown},
    {KVR_PROCESS_MESSAGE, "KVR_PROCESS_MESSAGE", kUnknown},
    {KVR_SERVER_ERROR, "KVR_SERVER_ERROR", "Server error!"},
    {KVR_DB_LOCKED, "KVR_DB_LOCKED", "The database has been locked!"},
    {KVR_LOCAL_DB_ERROR, "KVR_LOCAL_DB_ERROR", "Local db error"},
    {KVR_NETWORK_ERROR, "KVR_NETWORK_ERROR", "NetWork error"},
    {KVR_SELECT_NOTEBOOK, "KVR_SELECT_NOTEBOOK", kUnknown},
    {KVR_OPEN_NOTEBOOK, "KVR_OPEN_NOTEBOOK", kUnknown},
    {KVR_DISK_FULL, "KVR_DISK_FULL", "The disk is full!"},
    {KVR_CHANGED_ELSEWHERE, "KVR_CHANGED_ELSEWHERE",
     "This record was changed by another program since it was opened."},
}};

// Linear search over the 22 rows; returns null for a number with no row, such as 11 or anything
// above 22.
const KvResultInfo* Find(KvActionResult code) {
    for (const auto& info : kResults)
        if (info.code == code) return &info;
    return nullptr;
}

}  // namespace

QString KvActionResultMessageKey(KvActionResult code) {
    const KvResultInfo* info = Find(code);
    // A code with no row gets kUnknown, the same key the rows without a message of their own
    // carry.
    return QString::fromLatin1(info ? info->key : kUnknown);
}

QString KvActionResultName(KvActionResult code) {
    const KvResultInfo* info = Find(code);
    // Without a row the name is built from the number, so code 11 gives "KVR_11".
    return info ? QString::fromLatin1(info->name) : QStringLiteral("KVR_%1").arg(code);
}
