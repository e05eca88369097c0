// TKvDataRecords: views, tags and record actions over the in-memory tables;
// see the header.
//
// The list is changed before the file and is not put back when the file
// refuses (the next load shows what is stored); tags are the exception:
// they reach the file first, so a tag is never shown that was not stored.
// Positions given by the user interface are resolved to rows before
// anything changes, so a batch acts on exactly the rows that were shown
// when it began.
#include "storage/KvDataRecords.h"

#include <QDateTime>
#include <QHash>
#include <QStringMatcher>
#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "shell/KvClock.h"
#include "shell/KvEncryptApi.h"
#include "shell/KvLog.h"
#include "storage/KvMemTable.h"
#include "storage/KvSqlite.h"
#include "storage/KvTags.h"

namespace {

const QString F_ID = QStringLiteral("id");
const QString F_TITLE = QStringLiteral("title");
const QString F_URL = QStringLiteral("url");
const QString F_TAGS = QStringLiteral("tags");
const QString F_TIP = QStringLiteral("password_tip");
const QString F_MASK = QStringLiteral("password_checksum");
const QString F_FAV = QStringLiteral("favorited");
const QString F_CREATED = QStringLiteral("created_at");
const QString F_VISITED = QStringLiteral("visited_at");

qint64 Now() { return KvClock::Now(); }

// Stored values always have their field's type (see KvMemTable), so they
// are read in place: filters run over every row of the list.
const QString& StoredText(const KvMemRow& row, int pos) {
    return *static_cast<const QString*>(row.values[pos].constData());
}

qint64 StoredInt(const KvMemRow& row, int pos) { return *static_cast<const qint64*>(row.values[pos].constData()); }

std::u16string_view View(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}

}  // namespace

TKvDataRecords::TKvDataRecords() : _NoTagsUiText(QStringLiteral("No tags")) {}

void TKvDataRecords::Bind(KvMemTable* headers, KvMemTable* record, KvMemTable* tags, KvMemTable* backups) {
    _dataset = headers;
    _detailset = record;
    _tagsset = tags;
    _backupset = backups;
    _NoTagsUiText = QStringLiteral("No tags");
    _records_view_index = 0;
    if (_dataset) _dataset->SetSort({{F_CREATED, true}});
}

void TKvDataRecords::SetDbHelper(TKvSqlite* db) { _db = db; }

void TKvDataRecords::SetUiText(const QString& noTagsText) { _NoTagsUiText = noTagsText; }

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
    if (!_dataset || !_db) return KVR_INVALID_INPUT;
    _dataset->DisableControls();
    const KvActionResult r = _db->HeadersLoad(_dataset);
    if (r == KVR_SUCCESS) _AvailableTags = BuildTagsList();
    _dataset->EnableControls();
    return r;
}

int TKvDataRecords::RecordsGetNumber() const { return _dataset ? _dataset->RecordCount() : 0; }

int TKvDataRecords::RecordsSetView(int view, const QString& text) {
    if (!_dataset) return 0;
    _records_view_index = view;
    const QVector<KvSortKey> sort{{view == 1 ? F_VISITED : F_CREATED, true}};
    if (view == 5) {
        _dataset->DisableControls();
        _dataset->SetView(_dataset->Filter(), _dataset->Filtered(), sort);
        if (_tagsset) _tagsset->DisableControls();
        _AvailableTags = BuildTagsList();
        if (_tagsset) _tagsset->EnableControls();
        _dataset->EnableControls();
        return _tagsset ? std::max(0, _tagsset->RecordCount() - 1) : 0;
    }
    if (view < 0 || view > 7) {
        _dataset->SetView(_dataset->Filter(), _dataset->Filtered(), sort);
        return _dataset->RecordCount();
    }
    const int url = _dataset->StoredPosition(F_URL);
    const int fav = _dataset->StoredPosition(F_FAV);
    const int tags = _dataset->StoredPosition(F_TAGS);
    const int folded = _dataset->StoredPosition(QStringLiteral("title_fold"));
    KvFilterFn filter;
    switch (view) {
        case 2:
            filter = [url](const KvMemTable&, const KvMemRow& r) { return StoredText(r, url).isEmpty(); };
            break;
        case 3:
            filter = [url](const KvMemTable&, const KvMemRow& r) { return !StoredText(r, url).isEmpty(); };
            break;
        case 4:
            filter = [fav](const KvMemTable&, const KvMemRow& r) { return StoredInt(r, fav) == 1; };
            break;
        case 6:
            // The tag is matched as plain text: % and _ are no wildcards.
            if (text.isEmpty())
                filter = [tags](const KvMemTable&, const KvMemRow& r) { return StoredText(r, tags).isEmpty(); };
            else
                filter = [tags, text](const KvMemTable&, const KvMemRow& r) {
                    return StoredText(r, tags).contains(text, Qt::CaseSensitive);
                };
            break;
        case 7:
            // Unicode case folding, not only ASCII.
            if (text.isEmpty()) {
                filter = [](const KvMemTable&, const KvMemRow&) { return true; };
            } else {
                // Both sides folded: a plain search over the folded titles.
                auto matcher = std::make_shared<QStringMatcher>(text.toCaseFolded(), Qt::CaseSensitive);
                filter = [folded, matcher](const KvMemTable&, const KvMemRow& r) {
                    return matcher->indexIn(StoredText(r, folded)) >= 0;
                };
            }
            break;
        default:
            break;
    }
    const QString read = view == 7 ? QStringLiteral("title_fold") : view == 6 ? F_TAGS : QString();
    _dataset->SetView(filter, static_cast<bool>(filter), sort, read);
    return _dataset->RecordCount();
}

QString TKvDataRecords::BuildTagsList() {
    if (!_tagsset) {
        KvLog::Log(QStringLiteral("No binded tags dataset"));
        return QString();
    }
    if (!_dataset) return QString();
    const int tagsPos = _dataset->StoredPosition(F_TAGS);
    // Every record counts, whatever the list's filter; tags come in the
    // order of their first appearance in the list's sort order.
    int untagged = 0;
    QStringList distinct;
    std::vector<qint64> numbers;
    // Tags are looked up as views into the rows' own texts (or into split
    // items kept below), so counting allocates only for a new distinct tag.
    std::unordered_map<std::u16string_view, int> index;
    std::deque<QString> kept;
    const auto count = [&](std::u16string_view tag, const QString* owner) {
        if (tag.empty()) return;
        auto it = index.find(tag);
        if (it == index.end()) {
            const QString name =
                owner ? *owner
                      : QString(reinterpret_cast<const QChar*>(tag.data()), static_cast<qsizetype>(tag.size()));
            kept.push_back(name);
            it = index.emplace(View(kept.back()), static_cast<int>(distinct.size())).first;
            distinct << name;
            numbers.push_back(0);
        }
        ++numbers[static_cast<size_t>(it->second)];
    };
    const std::vector<KvMemRow*>& all = _dataset->AllRowsInOrder();
    for (size_t i = 0; i < all.size(); ++i) {
        // Rows are scattered in memory: fetch a few ahead.
        if (i + 16 < all.size()) __builtin_prefetch(all[i + 16]);
        if (i + 8 < all.size()) __builtin_prefetch(all[i + 8]->values.constData());
        if (i + 4 < all.size()) __builtin_prefetch(StoredText(*all[i + 4], tagsPos).constData());
        const QString& text = StoredText(*all[i], tagsPos);
        if (text.isEmpty()) {
            ++untagged;
            continue;
        }
        const std::u16string_view all = View(text);
        const bool plain = std::none_of(all.begin(), all.end(), [](char16_t c) { return c <= u' ' || c == u'"'; });
        if (plain) {
            // Without quotes or blanks the list is just its comma-separated parts.
            size_t from = 0;
            for (;;) {
                const size_t comma = all.find(u',', from);
                count(all.substr(from, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - from),
                      nullptr);
                if (comma == std::u16string_view::npos) break;
                from = comma + 1;
            }
            continue;
        }
        for (const QString& tag : KvTags::Split(text)) {
            kept.push_back(tag);
            count(View(kept.back()), &kept.back());
        }
    }
    const int n = _tagsset->StoredCount();
    const int pTag = _tagsset->StoredPosition(QStringLiteral("tag_str"));
    const int pName = _tagsset->StoredPosition(QStringLiteral("name"));
    const int pNumber = _tagsset->StoredPosition(QStringLiteral("number"));
    std::vector<QVector<QVariant>> rows;
    rows.reserve(static_cast<size_t>(distinct.size()) + 1);
    auto add = [&](const QString& tag, const QString& name, qint64 number) {
        QVector<QVariant> v(n);
        v[pTag] = tag;
        v[pName] = name;
        v[pNumber] = QVariant::fromValue<qint64>(number);
        rows.push_back(std::move(v));
    };
    add(QString(), _NoTagsUiText, untagged);
    for (qsizetype i = 0; i < distinct.size(); ++i) add(distinct[i], distinct[i], numbers[static_cast<size_t>(i)]);
    _tagsset->DisableControls();
    _tagsset->EmptyDataSet();
    _tagsset->AppendRows(std::move(rows));
    _tagsset->First();
    _tagsset->EnableControls();
    return KvTags::Join(distinct);
}

void TKvDataRecords::SelectTag(int position, QString& name, QString& tag, QString& countText) {
    if (!_tagsset || !_tagsset->SetRecNo(position)) return;
    name = _tagsset->AsString(QStringLiteral("name"));
    tag = _tagsset->AsString(QStringLiteral("tag_str"));
    countText = _tagsset->AsString(QStringLiteral("number_str"));
    KvLog::Log(QStringLiteral("tag name") + name);
}

KvActionResult TKvDataRecords::RecordsBatch(const QStringList& positions, int operation) {
    if (positions.isEmpty()) return KVR_UNKNOWN_ERROR;
    if (!_dataset || !_db) return KVR_INVALID_INPUT;
    std::vector<const KvMemRow*> rows;
    QStringList ids;
    for (const QString& text : positions) {
        bool ok = false;
        const int p = text.trimmed().toInt(&ok);
        if (!ok || p < 1 || p > _dataset->RecordCount()) return KVR_INVALID_INPUT;
        rows.push_back(&_dataset->RowAt(p - 1));
        ids << QString::number(_dataset->ValueAt(p - 1, F_ID).toLongLong());
    }
    // The file first: a refused write leaves the list showing what the file
    // holds, so the same rows can be chosen again.
    const KvActionResult r = _db->HeadersBatch(ids, operation);
    if (r != KVR_SUCCESS) return r;
    _dataset->DisableControls();
    for (const KvMemRow* row : rows) {
        if (operation < 0 || operation > 2 || !_dataset->LocateRow(row)) continue;
        if (operation == 2)
            _dataset->DeleteCurrent();
        else
            _dataset->SetValue(F_FAV, operation == 0 ? 1 : 0);
    }
    _dataset->EnableControls();
    return r;
}

// --- current list row ----------------------------------------------------------

bool TKvDataRecords::Locate(int position) { return _dataset && _dataset->SetRecNo(position); }
qint64 TKvDataRecords::GetId() const { return _dataset ? _dataset->AsInt(F_ID) : 0; }
QString TKvDataRecords::GetTags() const { return _dataset ? _dataset->AsString(F_TAGS) : QString(); }
QString TKvDataRecords::GetTitle() const { return _dataset ? _dataset->AsString(F_TITLE) : QString(); }
QString TKvDataRecords::GetUrl() const { return _dataset ? _dataset->AsString(F_URL) : QString(); }
QString TKvDataRecords::GetPasswordTip() const { return _dataset ? _dataset->AsString(F_TIP) : QString(); }
bool TKvDataRecords::IsLink() const { return !GetUrl().isEmpty(); }
bool TKvDataRecords::IsLock() const { return _dataset && !_dataset->AsString(F_MASK).isEmpty(); }
bool TKvDataRecords::IsFavorite() const { return _dataset && _dataset->AsInt(F_FAV) == 1; }

// --- open record -------------------------------------------------------------------

void TKvDataRecords::Add() {
    if (!_detailset) return;
    _detailset->Open();
    if (_detailset->IsEmpty())
        _detailset->Append();
    else
        _detailset->Edit();
    _detailset->SetValue(F_ID, 0);
    for (const char* f : {"password", "doc", "url", "url_account", "url_password"})
        _detailset->SetValue(QString::fromLatin1(f), QString());
    // A new record is compared with nothing: otherwise a first text equal
    // to the record opened last would count as "no change" and be lost.
    if (_db) _db->RecordClean();
}

KvActionResult TKvDataRecords::Fetch(const QString& password) {
    if (!_detailset || !_db || !_dataset) return KVR_INVALID_INPUT;
    _detailset->Open();
    const KvActionResult r = _db->RecordLoad(GetId(), _detailset, password);
    if (r == KVR_SUCCESS) _dataset->SetValue(F_VISITED, Now());
    return r;
}

bool TKvDataRecords::Save(bool& isNew) {
    KvActionResult result = KVR_SUCCESS;
    return Save(isNew, result);
}

bool TKvDataRecords::Save(bool& isNew, KvActionResult& result) {
    result = KVR_INVALID_INPUT;
    if (!_detailset || !_db) return false;
    isNew = _detailset->AsInt(F_ID) == 0;
    result = _db->RecordSave(_detailset);
    if (result != KVR_SUCCESS) return false;
    const qint64 now = Now();
    const QString doc = _detailset->AsString(QStringLiteral("doc"));
    const QString title = KvEncrypt::GetTitleFromDoc(doc);
    const QString url = _detailset->AsString(F_URL);
    const qint64 id = _detailset->AsInt(F_ID);
    if (!_dataset) return true;
    if (!isNew) {
        // The list row of this record, wherever the current row stands and
        // whether or not the view shows it.
        const KvMemRow* row =
            _dataset->AsInt(F_ID) == id && !_dataset->IsEmpty() ? nullptr : _dataset->FindRow(F_ID, id);
        const QVector<QPair<QString, QVariant>> values{{F_TITLE, title}, {F_URL, url}, {F_VISITED, now}};
        if (row) {
            _dataset->UpdateRow(row, values);
        } else if (_dataset->AsInt(F_ID) == id) {
            _dataset->Edit();
            for (const auto& [name, value] : values) _dataset->SetValue(name, value);
            _dataset->Post();
        }
        return true;
    }
    _dataset->Insert();
    _dataset->SetValue(F_ID, id);
    _dataset->SetValue(F_TITLE, title);
    _dataset->SetValue(F_URL, url);
    _dataset->SetValue(F_TAGS, QString());
    _dataset->SetValue(F_TIP, QString());
    _dataset->SetValue(F_MASK, QString());
    _dataset->SetValue(F_FAV, 0);
    _dataset->SetValue(F_CREATED, now);
    _dataset->SetValue(F_VISITED, now);
    _dataset->Post();
    return true;
}

void TKvDataRecords::Active(bool on) {
    if (_detailset) _detailset->SetActive(on);
}

// --- actions on the current list row -------------------------------------------------

void TKvDataRecords::Delete() {
    if (!_dataset || !_db || _dataset->IsEmpty()) return;
    const qint64 id = GetId();
    _dataset->DeleteCurrent();
    _db->HeaderDelete(id);
}

void TKvDataRecords::ResetFavorite() {
    if (!_dataset || !_db || _dataset->IsEmpty()) return;
    const qint64 id = GetId();
    _dataset->SetValue(F_FAV, _dataset->AsInt(F_FAV) == 1 ? 0 : 1);
    _db->HeaderResetFavorite(id);
}

bool TKvDataRecords::AddTag(const QString& tag) {
    KvActionResult result = KVR_SUCCESS;
    return AddTag(tag, result);
}

bool TKvDataRecords::RemoveTag(const QString& tag) {
    KvActionResult result = KVR_SUCCESS;
    return RemoveTag(tag, result);
}

// The file is written first and the list row only once the file took it, so
// a refused write leaves the row showing what the file holds.
KvActionResult TKvDataRecords::WriteTags(const QString& text) {
    const KvActionResult r = _db->HeaderUpdateTags(GetId(), text);
    if (r == KVR_SUCCESS) _dataset->SetValue(F_TAGS, text);
    return r;
}

bool TKvDataRecords::AddTag(const QString& tag, KvActionResult& result) {
    KvLog::Log(QStringLiteral("AddRecordTag entry with tag : ") + tag);
    result = KVR_INVALID_INPUT;
    if (tag.isEmpty() || !_dataset || !_db || _dataset->IsEmpty()) return false;
    const QString before = GetTags();
    KvLog::Log(QStringLiteral("record tags before : ") + before);
    QStringList list = KvTags::Split(before);
    for (const QString& t : list)
        if (t.compare(tag, Qt::CaseInsensitive) == 0) {
            KvLog::Log(QStringLiteral("record tags after : ") + before);
            result = KVR_NO_CHANGE;
            return false;
        }
    list << tag;
    const QString text = KvTags::Join(list);
    result = WriteTags(text);
    KvLog::Log(QStringLiteral("record tags after : ") + GetTags());
    return result == KVR_SUCCESS;
}

bool TKvDataRecords::RemoveTag(const QString& tag, KvActionResult& result) {
    result = KVR_INVALID_INPUT;
    if (tag.isEmpty() || !_dataset || !_db || _dataset->IsEmpty()) return false;
    KvLog::Log(QStringLiteral("RemoveRecordTag : ") + tag);
    QStringList list = KvTags::Split(GetTags());
    KvLog::Log(QStringLiteral("ClientDataSetRecord : ") + GetTags());
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].compare(tag, Qt::CaseInsensitive) != 0) continue;
        list.removeAt(i);
        result = WriteTags(KvTags::Join(list));
        return result == KVR_SUCCESS;
    }
    result = KVR_NO_CHANGE;
    return false;
}

KvActionResult TKvDataRecords::UpdateRecordPassword(const QString& oldPassword, const QString& newPassword,
                                                    const QString& hint) {
    if (!_dataset || !_db || _dataset->IsEmpty()) return KVR_INVALID_INPUT;
    QString mask;
    const KvActionResult r = _db->HeaderUpdatePassword(GetId(), mask, oldPassword, newPassword, hint);
    if (r == KVR_SUCCESS) {
        _dataset->Edit();
        _dataset->SetValue(F_MASK, mask);
        _dataset->SetValue(F_TIP, hint);
        // The store stamps the record as visited with the change.
        _dataset->SetValue(F_VISITED, Now());
        _dataset->Post();
    }
    return r;
}

// --- history ----------------------------------------------------------------------------

int TKvDataRecords::GetBackups() {
    if (!_backupset || !_db) return 0;
    _backupset->Open();
    _db->BackupsLoad(GetId(), _backupset);
    return _backupset->RecordCount();
}

KvActionResult TKvDataRecords::RestoreFromBackups(int position) {
    if (!_backupset || !_db || !_backupset->SetRecNo(position)) return KVR_INVALID_INPUT;
    const qint64 backupId = _backupset->AsInt(F_ID);
    const KvActionResult r = _db->BackupRestore(GetId(), backupId, _dataset);
    _backupset->Close();
    return r;
}
