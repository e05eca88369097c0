// TKvDataRecords: views, tags and record actions over the in-memory tables;
// see the header.
//
// Each action writes the file first and changes the list only once the file
// took it, so the list never shows what was not stored. Positions given by
// the user interface are resolved to rows before anything changes, so a
// batch acts on exactly the rows that were shown when it began. Rows are
// changed where they stand (UpdateRow), whether or not the view shows them
// and wherever the current row is.
#include "storage/KvDataRecords.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "storage/KvListRow.h"
#include "storage/KvMemTable.h"
#include "storage/KvSqlite.h"
#include "storage/KvStorageTypes.h"
#include "storage/KvTags.h"

namespace {

// Every visit and creation time written to the list below comes from KvClock::Now, so all of them
// share one clock.
qint64 Now() { return KvClock::Now(); }

// Reason EnsureRow gives when the store loaded no row for the id; it names only the id, never a
// field.
QString NoRecord(qint64 id) { return QStringLiteral("no record with id %1").arg(id); }

// Non-owning view over the string's UTF-16 buffer. It stays valid only while that QString lives
// unchanged, which is why BuildTagsList keeps the strings behind its keys in a deque: push_back
// there never moves elements already stored.
std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}

}  // namespace

// The default text labels the first tag row, the one that counts untagged records. SetUiText
// replaces it, but Bind puts the default back, so SetUiText must follow Bind.
TKvDataRecords::TKvDataRecords() : _NoTagsUiText(QStringLiteral("No tags")) {}

// Puts the reason in the store's detail when a store is bound and always answers
// KVR_INVALID_INPUT. Callers return its result unchanged.
KvActionResult TKvDataRecords::Refuse(const QString& detail) {
    if (_db) _db->SetDetail(detail);
    return KVR_INVALID_INPUT;
}

// Attaches the four in-memory tables. It resets the no-tags text and the view index, then sorts
// the list by creation time, newest first (true is descending, as RecordsForget's comment shows).
void TKvDataRecords::Bind(KvMemTable* headers, KvMemTable* record, KvMemTable* tags, KvMemTable* backups) {
    _dataset = headers;
    _detailset = record;
    _tagsset = tags;
    _backupset = backups;
    _NoTagsUiText = QStringLiteral("No tags");
    _records_view_index = 0;
    if (_dataset) _dataset->SetSort({{KvField::CreatedAt, true}});
}

// Every store action below needs this helper. Until it is set they return KVR_INVALID_INPUT.
void TKvDataRecords::SetDbHelper(TKvSqlite* db) { _db = db; }

void TKvDataRecords::SetUiText(const QString& noTagsText) { _NoTagsUiText = noTagsText; }

// DisableUi and EnableUi are used as a pair, switching the list and the tag table together around
// bulk changes.
void TKvDataRecords::DisableUi() {
    if (_dataset) _dataset->DisableControls();
    if (_tagsset) _tagsset->DisableControls();
}

void TKvDataRecords::EnableUi() {
    if (_dataset) _dataset->EnableControls();
    if (_tagsset) _tagsset->EnableControls();
}

// --- list and views ---------------------------------------------------------

KvActionResult TKvDataRecords::RecordsLoad() {
    // Controls stay off during the load and come back on whatever the result. Only a successful
    // load marks the list loaded and rebuilds the tag table from the new rows.
    if (!_dataset || !_db) return KVR_INVALID_INPUT;
    _dataset->DisableControls();
    const KvActionResult r = _db->HeadersLoad(_dataset);
    if (r == KVR_SUCCESS) {
        _list_loaded = true;
        _AvailableTags = BuildTagsList();
    }
    _dataset->EnableControls();
    return r;
}

// The list goes back to an empty, unfiltered state. The tag table is rebuilt from it, so it holds
// only the no-tags row with a count of 0.
void TKvDataRecords::RecordsForget() {
    _list_loaded = false;
    _records_view_index = 0;
    if (!_dataset) return;
    _dataset->DisableControls();
    _dataset->EmptyDataSet();
    // Rows read one by one later must all be shown, newest first.
    _dataset->SetView(KvFilterFn(), false, {{KvField::CreatedAt, true}});
    _dataset->EnableControls();
    _AvailableTags = BuildTagsList();
}

// Each row becomes a value vector as wide as the table (n columns). Only the nine listed fields
// are filled, at their stored positions; every other column stays a null QVariant. The tag table
// is then rebuilt, because the new rows may bring new tags.
void TKvDataRecords::RecordsAppend(const std::vector<KvListRow>& rows) {
    if (!_dataset || rows.empty()) return;
    const int n = _dataset->StoredCount();
    const int pId = _dataset->StoredPosition(KvField::Id), pTitle = _dataset->StoredPosition(KvField::Title),
              pUrl = _dataset->StoredPosition(KvField::Url), pTags = _dataset->StoredPosition(KvField::Tags),
              pTip = _dataset->StoredPosition(KvField::PasswordTip),
              pMask = _dataset->StoredPosition(KvField::PasswordChecksum),
              pFav = _dataset->StoredPosition(KvField::Favorited),
              pCreated = _dataset->StoredPosition(KvField::CreatedAt),
              pVisited = _dataset->StoredPosition(KvField::VisitedAt);
    std::vector<QVector<QVariant>> values;
    values.reserve(rows.size());
    for (const KvListRow& row : rows) {
        QVector<QVariant> v(n);
        v[pId] = QVariant::fromValue<qint64>(row.id);
        v[pTitle] = row.title;
        v[pUrl] = row.url;
        v[pTags] = row.tags;
        v[pTip] = row.passwordTip;
        v[pMask] = row.passwordChecksum;
        v[pFav] = QVariant::fromValue<qint64>(row.favorited);
        v[pCreated] = QVariant::fromValue<qint64>(row.createdAt);
        v[pVisited] = QVariant::fromValue<qint64>(row.visitedAt);
        values.push_back(std::move(v));
    }
    _dataset->AppendRows(std::move(values));
    _AvailableTags = BuildTagsList();
}

int TKvDataRecords::RecordsGetNumber() const { return _dataset ? _dataset->RecordCount() : 0; }

// Sets the view and returns how many entries it shows. For the tag view that count is the tag rows
// without the no-tags row. For every other view it is the list rows that pass the filter.
int TKvDataRecords::RecordsSetView(int view, const QString& text) {
    if (!_dataset) return 0;
    _records_view_index = view;
    // The visited view sorts by last visit; every other view sorts by creation time, newest first
    // in both cases.
    const QVector<KvSortKey> sort{{view == kvViewVisited ? KvField::VisitedAt : KvField::CreatedAt, true}};
    // The tag view keeps the list's current filter and only re-sorts. It also rebuilds the tag
    // table, because tags may have changed since it was last built.
    if (view == kvViewTags) {
        _dataset->DisableControls();
        _dataset->SetView(_dataset->Filter(), _dataset->Filtered(), sort);
        if (_tagsset) _tagsset->DisableControls();
        _AvailableTags = BuildTagsList();
        if (_tagsset) _tagsset->EnableControls();
        _dataset->EnableControls();
        // Minus one drops the no-tags row, which BuildTagsList always puts first. With 4 tag rows
        // the answer is 3, and max keeps it at 0 for an empty table.
        return _tagsset ? std::max(0, _tagsset->RecordCount() - 1) : 0;
    }
    // A view number outside the known range keeps the filter and only re-sorts, but
    // _records_view_index still takes the odd value.
    if (view < kvViewAll || view >= kvViewCount) {
        _dataset->SetView(_dataset->Filter(), _dataset->Filtered(), sort);
        return _dataset->RecordCount();
    }
    // Column positions are looked up once here and captured by value, so each filter call does no
    // lookup by name.
    const int url = _dataset->StoredPosition(KvField::Url);
    const int fav = _dataset->StoredPosition(KvField::Favorited);
    const int tags = _dataset->StoredPosition(KvField::Tags);
    const int folded = _dataset->StoredPosition(KvField::TitleFold);
    KvFilterFn filter;
    switch (view) {
        case kvViewNotes:
            // Notes are the records without an address; links are those with one.
            filter = [url](const KvMemTable& t, const KvMemRow& r) { return t.TextEmpty(r, url); };
            break;
        case kvViewLinks:
            filter = [url](const KvMemTable& t, const KvMemRow& r) { return !t.TextEmpty(r, url); };
            break;
        case kvViewFavorites:
            // Only a stored value of exactly 1 counts as favorite, the same test IsFavorite uses.
            filter = [fav](const KvMemTable& t, const KvMemRow& r) { return t.IntAt(r, fav) == 1; };
            break;
        case kvViewOneTag:
            // The tag is matched as plain text: % and _ are no wildcards.
            if (text.isEmpty()) {
                // An empty tag text picks the records that have no tags at all.
                filter = [tags](const KvMemTable& t, const KvMemRow& r) { return t.TextEmpty(r, tags); };
            } else {
                // The needle is built once and shared through a shared pointer by every copy of
                // the filter.
                auto needle = std::make_shared<KvTextNeedle>(text);
                filter = [tags, needle](const KvMemTable& t, const KvMemRow& r) {
                    return t.TextContains(r, tags, *needle);
                };
            }
            break;
        case kvViewTitleSearch:
            // Unicode case folding, not only ASCII.
            if (text.isEmpty()) {
                // An empty search shows every row, but the filter still counts as on.
                filter = [](const KvMemTable&, const KvMemRow&) { return true; };
            } else {
                // Both sides folded: a plain search over the folded titles.
                auto needle = std::make_shared<KvTextNeedle>(text.toCaseFolded());
                filter = [folded, needle](const KvMemTable& t, const KvMemRow& r) {
                    return t.FoldedContains(r, folded, *needle);
                };
            }
            break;
        default:
            break;
    }
    // Title search hands SetView the folded title column and the one-tag view hands it the tags
    // column. Every other view hands it an empty name.
    const QString read = view == kvViewTitleSearch ? QString(KvField::TitleFold)
                         : view == kvViewOneTag    ? QString(KvField::Tags)
                                                   : QString();
    // Filtering is on only when a filter was made. The all-records view and any view number the
    // switch does not list leave filter empty, so the list is shown unfiltered.
    _dataset->SetView(filter, static_cast<bool>(filter), sort, read);
    return _dataset->RecordCount();
}

// Shows exactly the given ids, whatever the view was. Ids not in the list simply show nothing, so
// the count returned may be lower than ids.size(). The set is copied, so later changes to ids do
// not affect the filter.
int TKvDataRecords::RecordsShowIds(const QSet<qint64>& ids) {
    if (!_dataset) return 0;
    _records_view_index = kvViewTitleSearch;
    const int idPos = _dataset->StoredPosition(KvField::Id);
    auto shown = std::make_shared<QSet<qint64>>(ids);
    _dataset->SetView(
        [idPos, shown](const KvMemTable& t, const KvMemRow& r) { return shown->contains(t.IntAt(r, idPos)); }, true,
        {{KvField::CreatedAt, true}});
    return _dataset->RecordCount();
}

QString TKvDataRecords::BuildTagsList() {
    // Without a tag table there is nothing to fill, and the answer is an empty tag text.
    if (!_tagsset) {
        KvLog::Log(QStringLiteral("No binded tags dataset"));
        return QString();
    }
    if (!_dataset) return QString();
    const int tagsPos = _dataset->StoredPosition(KvField::Tags);
    // Every record counts, whatever the list's filter; tags come in the
    // order of their first appearance in the list's sort order.
    int untagged = 0;
    QStringList distinct;
    std::vector<qint64> numbers;
    // Tags are looked up as views into the rows' own texts (or into split
    // items kept below), so counting allocates only for a new distinct tag.
    std::unordered_map<std::u16string_view, int> index;
    std::deque<QString> kept;
    // Counts one tag for the given number of rows and skips empty parts. A tag seen for the first
    // time gets a copy in kept, keyed by a view into that copy, its slot in distinct and a zero
    // count in numbers. The key therefore outlives the text the tag was first read from.
    const auto count = [&](std::u16string_view tag, const QString* owner, qint64 rows) {
        if (tag.empty()) return;
        auto it = index.find(tag);
        if (it == index.end()) {
            // A split tag already has its own string (owner); a plain part is a view into a list
            // text and is copied into a QString here.
            const QString name =
                owner ? *owner
                      : QString(reinterpret_cast<const QChar*>(tag.data()), static_cast<qsizetype>(tag.size()));
            kept.push_back(name);
            it = index.emplace(View(kept.back()), static_cast<int>(distinct.size())).first;
            distinct << name;
            numbers.push_back(0);
        }
        numbers[static_cast<size_t>(it->second)] += rows;
    };
    // Rows loaded with the same tag list share its stored text: each
    // distinct list is split once and counted once per row that has it.
    // Lists are taken in the order of their first row, which gives the
    // tags in the order of their first row too.
    std::unordered_map<const void*, size_t> listIndex;
    std::vector<std::pair<QString, qint64>> lists;
    // AllRowsInOrder walks every stored row in sort order, whatever the filter, so counts cover
    // the whole notebook.
    for (const KvMemRow* row : _dataset->AllRowsInOrder()) {
        // A null key counts the row as untagged. Rows whose tag list shares one stored text give
        // the same key.
        const void* key = _dataset->TextKey(*row, tagsPos);
        if (!key) {
            ++untagged;
            continue;
        }
        // For example, three rows sharing "a,b" and one row with "b" give lists
        // [("a,b",3),("b",1)]. That yields a:3 and b:4, with a first because its list came first.
        const auto [it, fresh] = listIndex.emplace(key, lists.size());
        if (fresh) lists.emplace_back(_dataset->TextAt(*row, tagsPos), 0);
        ++lists[it->second].second;
    }
    for (const auto& [text, rows] : lists) {
        const std::u16string_view all = View(text);
        // A list with no quote, space or control character needs no quote handling, so it is cut
        // at commas here without making any strings.
        const bool plain = std::none_of(all.begin(), all.end(), [](char16_t c) { return c <= u' ' || c == u'"'; });
        if (plain) {
            // Without quotes or blanks the list is just its comma-separated parts.
            size_t from = 0;
            for (;;) {
                const size_t comma = all.find(u',', from);
                // The part runs to the next comma or to the end. "a,,b" gives an empty middle
                // part, which count skips.
                count(all.substr(from, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - from),
                      nullptr, rows);
                if (comma == std::u16string_view::npos) break;
                from = comma + 1;
            }
            continue;
        }
        // Lists with quotes or blanks go through KvTags::Split. Its results are kept in kept, so
        // the views passed to count stay valid.
        for (const QString& tag : KvTags::Split(text)) {
            kept.push_back(tag);
            count(View(kept.back()), &kept.back(), rows);
        }
    }
    const int n = _tagsset->StoredCount();
    const int pTag = _tagsset->StoredPosition(KvField::TagStr);
    const int pName = _tagsset->StoredPosition(KvField::Name);
    const int pNumber = _tagsset->StoredPosition(KvField::Number);
    std::vector<QVector<QVariant>> rows;
    rows.reserve(static_cast<size_t>(distinct.size()) + 1);
    auto add = [&](const QString& tag, const QString& name, qint64 number) {
        QVector<QVariant> v(n);
        v[pTag] = tag;
        v[pName] = name;
        v[pNumber] = QVariant::fromValue<qint64>(number);
        rows.push_back(std::move(v));
    };
    // The first row always exists. It has an empty tag, the no-tags text and the untagged count,
    // even when every record has tags.
    add(QString(), _NoTagsUiText, untagged);
    for (qsizetype i = 0; i < distinct.size(); ++i) add(distinct[i], distinct[i], numbers[static_cast<size_t>(i)]);
    _tagsset->DisableControls();
    _tagsset->EmptyDataSet();
    _tagsset->AppendRows(std::move(rows));
    // After the refill the no-tags row is current.
    _tagsset->First();
    _tagsset->EnableControls();
    // Returns the distinct tags as one tag list text, in first-appearance order.
    return KvTags::Join(distinct);
}

// Copies the chosen tag row's name, tag text and count text. An unknown position leaves all three
// outputs untouched.
void TKvDataRecords::SelectTag(int position, QString& name, QString& tag, QString& countText) {
    if (!_tagsset || !_tagsset->SetRecNo(position)) return;
    name = _tagsset->AsString(KvField::Name);
    tag = _tagsset->AsString(KvField::TagStr);
    countText = _tagsset->AsString(KvField::NumberStr);
    // Tags are the user's words: the log holds their length only.
    KvLog::Log(QStringLiteral("tag selected, %1 characters").arg(tag.size()));
}

// Positions are 1-based places in the list as shown, given as text. All of them are resolved to
// rows and ids before the store is asked, so one bad position refuses the whole batch with nothing
// written. An empty list answers KVR_UNKNOWN_ERROR with no detail.
KvActionResult TKvDataRecords::RecordsBatch(const QStringList& positions, int operation) {
    if (positions.isEmpty()) return KVR_UNKNOWN_ERROR;
    if (!_dataset || !_db) return KVR_INVALID_INPUT;
    std::vector<const KvMemRow*> rows;
    QList<qint64> ids;
    for (const QString& text : positions) {
        bool ok = false;
        // " 3 " is read as 3, which is row index 2. Text that is no number, or is out of range,
        // refuses the batch.
        const int p = text.trimmed().toInt(&ok);
        if (!ok || p < 1 || p > _dataset->RecordCount())
            return Refuse(QStringLiteral("no row %1 in the list").arg(text));
        rows.push_back(&_dataset->RowAt(p - 1));
        ids << _dataset->ValueAt(p - 1, KvField::Id).toLongLong();
    }
    return BatchRows(ids, rows, operation);
}

// Each id is resolved through EnsureRow, which may load a row the list lacks. The first id that
// fails stops the batch before any write, though rows already loaded for earlier ids stay in the
// list.
KvActionResult TKvDataRecords::RecordsBatchById(const QList<qint64>& ids, int operation) {
    if (ids.isEmpty()) return Refuse(QStringLiteral("no records were given"));
    if (!_dataset || !_db) return KVR_INVALID_INPUT;
    std::vector<const KvMemRow*> rows;
    for (qint64 id : ids) {
        const KvMemRow* row = nullptr;
        const KvActionResult r = EnsureRow(id, row);
        if (r != KVR_SUCCESS) return r;
        rows.push_back(row);
    }
    return BatchRows(ids, rows, operation);
}

// The ids go to the store as decimal texts, in the order given.
KvActionResult TKvDataRecords::BatchRows(const QList<qint64>& ids, const std::vector<const KvMemRow*>& rows,
                                         int operation) {
    QStringList texts;
    for (qint64 id : ids) texts << QString::number(id);
    // The file first: a refused write leaves the list showing what the file
    // holds, so the same rows can be chosen again.
    const KvActionResult r = _db->HeadersBatch(texts, operation);
    if (r != KVR_SUCCESS) return r;
    // Delete removes the rows from the list. Any other operation sets Favorited to 1 for
    // kvBatchFavorite and to 0 otherwise, on each row where it stands.
    if (operation == kvBatchDelete) {
        RemoveRows(rows);
        return r;
    }
    _dataset->DisableControls();
    for (const KvMemRow* row : rows)
        _dataset->UpdateRow(row, {{KvField::Favorited, operation == kvBatchFavorite ? 1 : 0}});
    _dataset->EnableControls();
    return r;
}

// LocateRow makes a row current so DeleteCurrent can remove it. Controls stay off for the whole
// loop.
void TKvDataRecords::RemoveRows(const std::vector<const KvMemRow*>& rows) {
    _dataset->DisableControls();
    // A row the view hides can only be made current, and so deleted, with
    // the filter off for a moment.
    const bool filtered = _dataset->Filtered();
    bool unfiltered = false;
    for (const KvMemRow* row : rows) {
        if (!_dataset->LocateRow(row)) {
            // With filtering off, or already turned off by this loop, a row that cannot be located
            // was deleted earlier in the loop.
            if (unfiltered || !filtered) continue;  // already gone: listed twice
            _dataset->SetFiltered(false);
            unfiltered = true;
            if (!_dataset->LocateRow(row)) continue;
        }
        _dataset->DeleteCurrent();
    }
    // The filter comes back on only if this loop turned it off.
    if (unfiltered) _dataset->SetFiltered(true);
    _dataset->EnableControls();
}

// Checks the current row first, the usual case, and otherwise searches by id. RecNo is 1-based,
// and 0 means no current row. The answer is null when the list has no such record.
const KvMemRow* TKvDataRecords::RowOf(qint64 id) const {
    if (!_dataset) return nullptr;
    const int current = _dataset->RecNo();
    if (current > 0 && _dataset->AsInt(KvField::Id) == id) return &_dataset->RowAt(current - 1);
    return _dataset->FindRow(KvField::Id, QVariant::fromValue<qint64>(id));
}

// Finds the record's row, loading its header into the list when missing. On success row is never
// null; on any failure it is null.
KvActionResult TKvDataRecords::EnsureRow(qint64 id, const KvMemRow*& row) {
    row = nullptr;
    if (!_dataset || !_db) return KVR_INVALID_INPUT;
    row = RowOf(id);
    if (row) return KVR_SUCCESS;
    // The list lacks it: not loaded, or the record is newer than the list.
    const KvActionResult r = _db->HeaderLoad(id, _dataset);
    if (r != KVR_SUCCESS) return r;
    row = RowOf(id);
    if (row) return KVR_SUCCESS;
    // The store loaded without error yet no row for id appeared, so the id is refused by name.
    return Refuse(NoRecord(id));
}

// --- current list row ----------------------------------------------------------

bool TKvDataRecords::Locate(int position) { return _dataset && _dataset->SetRecNo(position); }
// These getters read the current list row; without a table they give 0 or an empty text.
qint64 TKvDataRecords::GetId() const { return _dataset ? _dataset->AsInt(KvField::Id) : 0; }
QString TKvDataRecords::GetTags() const { return _dataset ? _dataset->AsString(KvField::Tags) : QString(); }
QString TKvDataRecords::GetTitle() const { return _dataset ? _dataset->AsString(KvField::Title) : QString(); }
QString TKvDataRecords::GetUrl() const { return _dataset ? _dataset->AsString(KvField::Url) : QString(); }
QString TKvDataRecords::GetPasswordTip() const {
    return _dataset ? _dataset->AsString(KvField::PasswordTip) : QString();
}
bool TKvDataRecords::IsLink() const { return !GetUrl().isEmpty(); }
// A record is locked when its password mask is non-empty.
bool TKvDataRecords::IsLock() const { return _dataset && !_dataset->AsString(KvField::PasswordChecksum).isEmpty(); }
bool TKvDataRecords::IsFavorite() const { return _dataset && _dataset->AsInt(KvField::Favorited) == 1; }

// --- open record -------------------------------------------------------------------

void TKvDataRecords::Add() {
    // Reuses the detail table's single row: it appends one when the table is empty, otherwise it
    // edits the row there. Id 0 is what Save later reads as a new record.
    if (!_detailset) return;
    _detailset->Open();
    if (_detailset->IsEmpty())
        _detailset->Append();
    else
        _detailset->Edit();
    _detailset->SetValue(KvField::Id, 0);
    // Every text field of a record is cleared, so nothing from the record shown before carries
    // over.
    for (const char* f : {"password", "doc", "url", "url_account", "url_password"})
        _detailset->SetValue(QString::fromLatin1(f), QString());
    // A new record is compared with nothing: otherwise a first text equal
    // to the record opened last would count as "no change" and be lost.
    if (_db) _db->RecordClean();
}

// Opens the record of the current list row with the given password. Only when the load succeeds
// does the current row's visit time become now.
KvActionResult TKvDataRecords::Fetch(const QString& password) {
    if (!_detailset || !_db || !_dataset) return KVR_INVALID_INPUT;
    _db->SetDetail(QString());  // a wrong record password gives none of its own
    _detailset->Open();
    const KvActionResult r = _db->RecordLoad(GetId(), _detailset, password);
    if (r == KVR_SUCCESS) _dataset->SetValue(KvField::VisitedAt, Now());
    return r;
}

// These overloads drop the result or pass no tags, so the row's tags are left as they are.
bool TKvDataRecords::Save(bool& isNew) {
    KvActionResult result = KVR_SUCCESS;
    return Save(isNew, result);
}

bool TKvDataRecords::Save(bool& isNew, KvActionResult& result) { return Save(isNew, result, QStringList()); }

// A detail Id of 0 (set by Add) makes this a new record. RecordSave fills storedTags with the list
// as stored, written with whether anything reached the file, and result with the outcome.
bool TKvDataRecords::Save(bool& isNew, KvActionResult& result, const QStringList& tags, KvSaveScope scope) {
    result = KVR_INVALID_INPUT;
    if (!_detailset || !_db) return false;
    isNew = _detailset->AsInt(KvField::Id) == 0;
    QString storedTags;
    bool written = false;
    result = _db->RecordSave(_detailset, tags, storedTags, &written, scope);
    // The row shows the stored tag list, also when nothing new was added.
    auto showTags = [&](const KvMemRow* row) {
        if (tags.isEmpty() || !_dataset) return;
        if (row)
            _dataset->UpdateRow(row, {{KvField::Tags, storedTags}});
        else if (_dataset->AsInt(KvField::Id) == _detailset->AsInt(KvField::Id) &&
                 _dataset->AsString(KvField::Tags) != storedTags)
            _dataset->SetValue(KvField::Tags, storedTags);
    };
    // For an existing record the tags are shown even on KVR_NO_CHANGE. The current row is used
    // when it is this record; otherwise the row is searched by id.
    if (!isNew && (result == KVR_SUCCESS || result == KVR_NO_CHANGE) && _dataset && !tags.isEmpty()) {
        const qint64 id = _detailset->AsInt(KvField::Id);
        showTags(_dataset->AsInt(KvField::Id) == id && !_dataset->IsEmpty() ? nullptr
                                                                            : _dataset->FindRow(KvField::Id, id));
    }
    if (result != KVR_SUCCESS) return false;
    // An existing record with nothing written changes no list field, not even the visit time.
    if (!isNew && !written) return true;
    const qint64 now = Now();
    const QString doc = _detailset->AsString(KvField::Doc);
    // The list title is derived from the document text, not stored separately in the detail table.
    const QString title = KvEncrypt::GetTitleFromDoc(doc);
    const QString url = _detailset->AsString(KvField::Url);
    const qint64 id = _detailset->AsInt(KvField::Id);
    // Without a list table the save still succeeds; there is just no row to update.
    if (!_dataset) return true;
    if (!isNew) {
        // The list row of this record, wherever the current row stands and
        // whether or not the view shows it.
        const KvMemRow* row =
            _dataset->AsInt(KvField::Id) == id && !_dataset->IsEmpty() ? nullptr : _dataset->FindRow(KvField::Id, id);
        // Only the fields written: another program's change to the others
        // stays in the file, and so in the row.
        const unsigned fields = _db->SavedFields();
        QVector<QPair<QString, QVariant>> values{{KvField::VisitedAt, now}};
        if (fields & kvSavedDoc) values.append({KvField::Title, title});
        if (fields & kvSavedUrl) values.append({KvField::Url, url});
        // A row found elsewhere is updated in place; the current row goes through Edit and Post. A
        // record with no row in the list leaves the list unchanged.
        if (row) {
            _dataset->UpdateRow(row, values);
        } else if (_dataset->AsInt(KvField::Id) == id) {
            _dataset->Edit();
            for (const auto& [name, value] : values) _dataset->SetValue(name, value);
            _dataset->Post();
        }
        return true;
    }
    // The new row takes the id the store gave during RecordSave. It has no mask and no favorite,
    // and its creation and visit times are both now. Tags are set only when a tag list was given.
    _dataset->Insert();
    _dataset->SetValue(KvField::Id, id);
    _dataset->SetValue(KvField::Title, title);
    _dataset->SetValue(KvField::Url, url);
    _dataset->SetValue(KvField::Tags, tags.isEmpty() ? QString() : storedTags);
    _dataset->SetValue(KvField::PasswordTip, QString());
    _dataset->SetValue(KvField::PasswordChecksum, QString());
    _dataset->SetValue(KvField::Favorited, 0);
    _dataset->SetValue(KvField::CreatedAt, now);
    _dataset->SetValue(KvField::VisitedAt, now);
    _dataset->Post();
    return true;
}

// Opens or closes the detail table only; the list is untouched.
void TKvDataRecords::Active(bool on) {
    if (_detailset) _detailset->SetActive(on);
}

// --- one record by id ------------------------------------------------------------------

KvActionResult TKvDataRecords::LocateId(qint64 id) {
    // Makes the record's row current, loading it when the list lacks it. It is refused when the
    // view's filter hides it, even though it is now in the table.
    const KvMemRow* row = nullptr;
    const KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    if (!_dataset->LocateRow(row)) return Refuse(QStringLiteral("record %1 is not in the view shown").arg(id));
    return KVR_SUCCESS;
}

// Loads the record into the detail table by id, not by current row. Its list row gets the visit
// time whether or not the view shows it.
KvActionResult TKvDataRecords::FetchById(qint64 id, const QString& password) {
    if (!_detailset) return KVR_INVALID_INPUT;
    const KvMemRow* row = nullptr;
    KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    _detailset->Open();
    r = _db->RecordLoad(id, _detailset, password);
    if (r == KVR_SUCCESS) _dataset->UpdateRow(row, {{KvField::VisitedAt, Now()}});
    return r;
}

// The store reports the record's favorite flag after the change, and the row takes that value
// rather than one computed here.
KvActionResult TKvDataRecords::ResetFavoriteById(qint64 id) {
    const KvMemRow* row = nullptr;
    KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    int favorited = 0;
    r = _db->HeaderResetFavorite(id, favorited);
    if (r == KVR_SUCCESS) _dataset->UpdateRow(row, {{KvField::Favorited, favorited}});
    return r;
}

// The change is made to the list stored now, so another program's change
// since the list was loaded is kept, and the row then shows the stored list.
KvActionResult TKvDataRecords::ChangeTagById(qint64 id, const QString& tag, bool add) {
    // An empty tag is refused before the store is asked.
    if (tag.isEmpty()) return Refuse(QStringLiteral("a tag cannot be empty"));
    const KvMemRow* row = nullptr;
    KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    QString stored;
    r = _db->HeaderChangeTag(id, tag, add, stored);
    // The row is rewritten only when the stored list differs from what it shows. That covers
    // KVR_NO_CHANGE too, so a change made elsewhere still appears.
    if ((r == KVR_SUCCESS || r == KVR_NO_CHANGE) && _dataset->RowValue(*row, KvField::Tags).toString() != stored)
        _dataset->UpdateRow(row, {{KvField::Tags, stored}});
    return r;
}

// The mask the store returns and the new hint both go into the row; its visit time becomes now to
// match the store.
KvActionResult TKvDataRecords::UpdateRecordPasswordById(qint64 id, const QString& oldPassword,
                                                        const QString& newPassword, const QString& hint) {
    if (_db) _db->SetDetail(QString());  // a wrong old password gives none of its own
    const KvMemRow* row = nullptr;
    KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    QString mask;
    r = _db->HeaderUpdatePassword(id, mask, oldPassword, newPassword, hint);
    // The store stamps the record as visited with the change.
    if (r == KVR_SUCCESS)
        _dataset->UpdateRow(
            row, {{KvField::PasswordChecksum, mask}, {KvField::PasswordTip, hint}, {KvField::VisitedAt, Now()}});
    return r;
}

// The row is removed only after the store deleted the record. RemoveRows briefly lifts the filter
// when the view hides the row.
KvActionResult TKvDataRecords::DeleteById(qint64 id) {
    const KvMemRow* row = nullptr;
    KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    r = _db->HeaderDelete(id);
    if (r == KVR_SUCCESS) RemoveRows({row});
    return r;
}

// Loads the record's history copies into the history table. count is 0 on any failure.
KvActionResult TKvDataRecords::GetBackupsById(qint64 id, int& count) {
    count = 0;
    if (!_backupset || !_db) return KVR_INVALID_INPUT;
    const KvMemRow* row = nullptr;
    KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    _backupset->Open();
    r = _db->BackupsLoad(id, _backupset);
    if (r == KVR_SUCCESS) count = _backupset->RecordCount();
    return r;
}

// The record must resolve to a row first, so an unknown id is refused before anything is restored.
KvActionResult TKvDataRecords::RestoreFromBackupsById(qint64 id, qint64 copyId) {
    const KvMemRow* row = nullptr;
    const KvActionResult r = EnsureRow(id, row);
    if (r != KVR_SUCCESS) return r;
    // The store shows the restored values in the record's row.
    return _db->BackupRestore(id, copyId, _dataset);
}

// --- actions on the current list row -------------------------------------------------

KvActionResult TKvDataRecords::Delete() {
    // Acts on the current list row. An empty list, or a missing table or store, is refused with
    // the same reason.
    if (!_dataset || !_db || _dataset->IsEmpty()) return Refuse(QStringLiteral("no record is chosen"));
    return DeleteById(GetId());
}

void TKvDataRecords::ResetFavorite() {
    KvActionResult result = KVR_SUCCESS;
    ResetFavorite(result);
}

// Returns true only on KVR_SUCCESS.
bool TKvDataRecords::ResetFavorite(KvActionResult& result) {
    if (!_dataset || !_db || _dataset->IsEmpty()) {
        result = Refuse(QStringLiteral("no record is chosen"));
        return false;
    }
    result = ResetFavoriteById(GetId());
    return result == KVR_SUCCESS;
}

bool TKvDataRecords::AddTag(const QString& tag) {
    KvActionResult result = KVR_SUCCESS;
    return AddTag(tag, result);
}

bool TKvDataRecords::RemoveTag(const QString& tag) {
    KvActionResult result = KVR_SUCCESS;
    return RemoveTag(tag, result);
}

// Returns true only on KVR_SUCCESS. A tag already present (KVR_NO_CHANGE) gives false, although
// the row may still have been refreshed.
bool TKvDataRecords::ChangeTag(const QString& tag, bool add, KvActionResult& result) {
    if (!_dataset || !_db || _dataset->IsEmpty()) {
        result = Refuse(QStringLiteral("no record is chosen"));
        return false;
    }
    result = ChangeTagById(GetId(), tag, add);
    return result == KVR_SUCCESS;
}

bool TKvDataRecords::AddTag(const QString& tag, KvActionResult& result) { return ChangeTag(tag, true, result); }

bool TKvDataRecords::RemoveTag(const QString& tag, KvActionResult& result) { return ChangeTag(tag, false, result); }

KvActionResult TKvDataRecords::UpdateRecordPassword(const QString& oldPassword, const QString& newPassword,
                                                    const QString& hint) {
    // Changes the current row's record password; an empty list is refused.
    if (!_dataset || !_db || _dataset->IsEmpty()) return Refuse(QStringLiteral("no record is chosen"));
    return UpdateRecordPasswordById(GetId(), oldPassword, newPassword, hint);
}

// --- history ----------------------------------------------------------------------------

int TKvDataRecords::GetBackups() {
    // Returns only the count, dropping the result; the count is 0 on any failure.
    int count = 0;
    GetBackups(count);
    return count;
}

KvActionResult TKvDataRecords::GetBackups(int& count) {
    count = 0;
    if (!_backupset || !_db) return KVR_INVALID_INPUT;
    _backupset->Open();
    // The history of the current list row's record. GetBackupsById is the same for any record.
    const KvActionResult r = _db->BackupsLoad(GetId(), _backupset);
    if (r == KVR_SUCCESS) count = _backupset->RecordCount();
    return r;
}

// position is a place in the history table. After the restore that table is closed, whatever the
// result, so GetBackups must run again before another restore.
KvActionResult TKvDataRecords::RestoreFromBackups(int position) {
    if (!_backupset || !_db || !_backupset->SetRecNo(position))
        return Refuse(QStringLiteral("no history copy %1").arg(position));
    const qint64 backupId = _backupset->AsInt(KvField::Id);
    const KvActionResult r = _db->BackupRestore(GetId(), backupId, _dataset);
    _backupset->Close();
    return r;
}

// Gives 0 for a record made by Add and not yet saved.
qint64 TKvDataRecords::OpenRecordId() const { return _detailset ? _detailset->AsInt(KvField::Id) : 0; }

// Unlike RecordsBatch, positions that are no number or out of range are skipped without a word, so
// the list may be shorter than positions.
QList<qint64> TKvDataRecords::IdsAt(const QStringList& positions) const {
    QList<qint64> ids;
    if (!_dataset) return ids;
    for (const QString& text : positions) {
        bool ok = false;
        const int p = text.trimmed().toInt(&ok);
        if (ok && p >= 1 && p <= _dataset->RecordCount()) ids << _dataset->ValueAt(p - 1, KvField::Id).toLongLong();
    }
    return ids;
}
