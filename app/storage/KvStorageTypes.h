// KvStorageTypes: the numbers and names the notebook's design fixes, in one
// place. Views, batch operations, configuration save modes and the list
// picture bits are numbers that the window, the command line and stored
// settings pass around as plain ints; they cannot change without breaking
// those callers, so each is named once here and every comparison uses the
// name. The field names of the five in-memory tables are what the window
// binds controls to; they too are spelled once, here.
#pragma once

#include <QLatin1StringView>

// The record list's views (TKvDb::SetView).
enum KvView : int {
    kvViewAll = 0,
    kvViewVisited = 1,
    kvViewNotes = 2,
    kvViewLinks = 3,
    kvViewFavorites = 4,
    kvViewTags = 5,       // the tags table: one row per distinct tag
    kvViewOneTag = 6,     // text: the tag, empty for the untagged records
    kvViewTitleSearch = 7 // text: part of the title, letter case ignored
};
constexpr int kvViewCount = 8;

// Operations of a batch over several list rows (TKvDb::DoBatch).
enum KvBatchOperation : int {
    kvBatchFavorite = 0,
    kvBatchUnfavorite = 1,
    kvBatchDelete = 2,
};

// What a configuration save writes besides the document (TKvSqlite::ConfigSave).
enum KvConfigSaveMode : int {
    kvSaveDocument = 0,         // the document only
    kvSaveDocumentAndMask = 1,  // the document and the master password mask
    kvSaveForgetService = 2,    // the document; every record unsynced, without service id; deletions forgotten
};

// Bits of a list row's picture number (image_index): 0 is a plain note.
enum KvImageBits : int {
    kvImageFavorite = 1,
    kvImageLocked = 2,
    kvImageLink = 4,
};
// History rows use two fixed pictures.
constexpr int kvImageBackupLocked = 2;
constexpr int kvImageBackupOpen = 6;

// What one sync exchange did to the notebook (TKvDb::LastSyncCounts):
// records the client document carried (inserts, updates, deletions),
// records the answer wrote or removed, and local versions kept as copies
// because the service's version replaced them.
struct KvSyncCounts {
    int sent = 0;
    int received = 0;
    int conflicts = 0;
};

// Field names of the in-memory tables. Several tables share a name (id,
// title, url, ...): one constant serves them all.
namespace KvField {
using N = QLatin1StringView;
// list rows, the open record, history copies
constexpr N Id{"id"};
constexpr N Title{"title"};
constexpr N TitleFold{"title_fold"};
constexpr N Url{"url"};
constexpr N Tags{"tags"};
constexpr N PasswordTip{"password_tip"};
constexpr N PasswordChecksum{"password_checksum"};
constexpr N Favorited{"favorited"};
constexpr N CreatedAt{"created_at"};
constexpr N VisitedAt{"visited_at"};
constexpr N CreatedAtStr{"created_at_str"};
constexpr N ImageIndex{"image_index"};
constexpr N Password{"password"};
constexpr N Doc{"doc"};
constexpr N UrlAccount{"url_account"};
constexpr N UrlPassword{"url_password"};
constexpr N Locked{"locked"};
// the tags view
constexpr N TagStr{"tag_str"};
constexpr N Name{"name"};
constexpr N Number{"number"};
constexpr N NumberStr{"number_str"};
// the configuration row
constexpr N DbVer{"db_ver"};
constexpr N RecordsNumber{"records_number"};
constexpr N SyncedAt{"synced_at"};
constexpr N Synced{"synced"};
constexpr N UserId{"user_id"};
constexpr N NotebookId{"notebook_id"};
constexpr N DbName{"db_name"};
constexpr N DbPath{"db_path"};
constexpr N DbPasswordChecksum{"db_password_checksum"};
constexpr N BlockChecksum{"block_checksum"};
constexpr N Kvsession{"kvsession"};
constexpr N NotebookUuid{"notebook_uuid"};
constexpr N NotebookTitle{"notebook_title"};
constexpr N Nickname{"nickname"};
constexpr N Kvtoken{"kvtoken"};
constexpr N NoNotebooks{"no_notebooks"};
constexpr N DbOpened{"db_opened"};
constexpr N HasSyncInfo{"has_sync_info"};
constexpr N ToSync{"to_sync"};
constexpr N Logined{"logined"};
constexpr N SyncedAtStr{"synced_at_str"};
constexpr N RecordsNumberStr{"records_number_str"};
}  // namespace KvField
