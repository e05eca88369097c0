// Field lists of the five storage tables, with their calculated fields.
// Calculated fields read only the row they belong to and never write back.
#include "storage/KvTables.h"

#include "shell/KvGlobal.h"
#include "storage/KvStorageTypes.h"

namespace KvTables {

namespace {

using T = KvFieldType;

// Each helper builds a stored field of one type; size is the text width, and 0 where the type
// needs none.
KvFieldDef Int(QLatin1StringView name) { return {name, T::Integer, 0, {}, {}}; }
KvFieldDef Text(QLatin1StringView name, int size) { return {name, T::Text, size, {}, {}}; }
KvFieldDef Memo(QLatin1StringView name) { return {name, T::Memo, 0, {}, {}}; }
KvFieldDef Bool(QLatin1StringView name) { return {name, T::Boolean, 0, {}, {}}; }
// Only Calc sets the function; that is what StoredPos treats as calculated.
KvFieldDef Calc(QLatin1StringView name, T type, int size, KvCalcFn fn) { return {name, type, size, std::move(fn), {}}; }
// A folded field has no function, only the name of the field it follows, so StoredPos counts it
// among the stored fields.
KvFieldDef Folded(QLatin1StringView name, QLatin1StringView of) { return {name, T::Text, 0, {}, of}; }

// Reads by name from the row; a value that does not convert gives 0 here and an empty string in S.
qint64 I(const KvMemTable& t, const KvMemRow& r, QLatin1StringView f) { return t.RowValue(r, f).toLongLong(); }
QString S(const KvMemTable& t, const KvMemRow& r, QLatin1StringView f) { return t.RowValue(r, f).toString(); }

// Stored position of a field in a list of fields: the stored fields count
// in their order, calculated ones do not.
int StoredPos(const std::vector<KvFieldDef>& fields, QLatin1StringView name) {
    // Headers example: id 0, title 1, url 2, password_checksum 5, favorited 6, created_at 7; a
    // calculated or unknown name gives -1.
    int pos = 0;
    for (const KvFieldDef& f : fields) {
        if (f.name == name) return f.calc ? -1 : pos;
        if (!f.calc) ++pos;
    }
    return -1;
}

}  // namespace

// The bits add up: a link that is not locked, with favorited 3, gives 4 + 0 + 1 = 5. Any favorited
// value of 0 or less adds no star, and 7 is the largest result.
int HeaderImageIndex(bool link, bool locked, qint64 favorited) {
    return (link ? kvImageLink : 0) + (locked ? kvImageLocked : 0) + (favorited > 0 ? kvImageFavorite : 0);
}

// An empty url means no link bit, and an empty mask means no lock bit.
int HeaderImageIndex(const QString& url, const QString& mask, qint64 favorited) {
    return HeaderImageIndex(!url.isEmpty(), !mask.isEmpty(), favorited);
}

KvMemTable* NewConfigTable(QObject* parent) {
    std::vector<KvFieldDef> f{
        Int(KvField::CreatedAt),
        Int(KvField::DbVer),
        Int(KvField::RecordsNumber),
        Int(KvField::SyncedAt),
        Int(KvField::Synced),
        Int(KvField::UserId),
        Int(KvField::NotebookId),
        Text(KvField::DbName, 50),
        Text(KvField::DbPath, 255),
        Text(KvField::DbPasswordChecksum, 22),
        Text(KvField::BlockChecksum, 22),
        Text(KvField::PasswordTip, 64),
        Text(KvField::Kvsession, 255),
        Text(KvField::NotebookUuid, 22),
        Text(KvField::NotebookTitle, 255),
        Text(KvField::Nickname, 255),
        Text(KvField::Kvtoken, 255),
        Bool(KvField::NoNotebooks),
        Bool(KvField::DbOpened),
        Calc(KvField::HasSyncInfo, T::Boolean, 0,
             [](const KvMemTable& t, const KvMemRow& r) {
                 // Sync info needs both a notebook id of at least 1 and a non-empty token; a token
                 // alone only makes logined true.
                 return QVariant(I(t, r, KvField::NotebookId) >= 1 && !S(t, r, KvField::Kvtoken).isEmpty());
             }),
        Calc(KvField::ToSync, T::Boolean, 0,
             [](const KvMemTable& t, const KvMemRow& r) { return QVariant(I(t, r, KvField::Synced) == 0); }),
        Calc(KvField::Logined, T::Boolean, 0,
             [](const KvMemTable& t, const KvMemRow& r) { return QVariant(!S(t, r, KvField::Kvtoken).isEmpty()); }),
        Calc(KvField::CreatedAtStr, T::Text, 50,
             [](const KvMemTable& t, const KvMemRow& r) {
                 const qint64 v = I(t, r, KvField::CreatedAt);
                 // A zero time gives empty text, so an unset date shows blank.
                 return QVariant(v == 0 ? QString() : KvGlobal::FormatUnixTime(static_cast<quint32>(v)));
             }),
        Calc(KvField::SyncedAtStr, T::Text, 20,
             [](const KvMemTable& t, const KvMemRow& r) {
                 const qint64 v = I(t, r, KvField::SyncedAt);
                 return QVariant(v == 0 ? QString() : KvGlobal::FormatUnixTime(static_cast<quint32>(v)));
             }),
        Calc(KvField::RecordsNumberStr, T::Text, 20,
             [](const KvMemTable& t, const KvMemRow& r) {
                 // The count is shown in brackets, e.g. 12 becomes "(12)".
                 return QVariant(QStringLiteral("(%1)").arg(I(t, r, KvField::RecordsNumber)));
             }),
    };
    return new KvMemTable(QStringLiteral("FDMemTableConfig"), std::move(f), parent);
}

KvMemTable* NewHeadersTable(QObject* parent) {
    std::vector<KvFieldDef> f{
        Int(KvField::Id),
        Text(KvField::Title, 300),
        Text(KvField::Url, 600),
        Text(KvField::Tags, 600),
        Text(KvField::PasswordTip, 150),
        Text(KvField::PasswordChecksum, 22),
        Int(KvField::Favorited),
        Int(KvField::CreatedAt),
        Int(KvField::VisitedAt),
        // The title case-folded, for the title search (not shown).
        Folded(KvField::TitleFold, KvField::Title),
    };
    // A long list asks for its date texts and icons once per row shown:
    // the cells are read in place, without a lookup by name.
    const int url = StoredPos(f, KvField::Url);
    // The positions are taken while the list holds only the stored fields and title_fold, before
    // the calculated fields below are appended.
    const int mask = StoredPos(f, KvField::PasswordChecksum);
    const int favorited = StoredPos(f, KvField::Favorited);
    const int created = StoredPos(f, KvField::CreatedAt);
    // The lambda captures the position by value, so each call reads the cell directly through
    // IntAt, with no name lookup. Unlike the configuration table, there is no zero check here.
    f.push_back(Calc(KvField::CreatedAtStr, T::Text, 50, [created](const KvMemTable& t, const KvMemRow& r) {
        return QVariant(KvGlobal::FormatUnixTime(static_cast<quint32>(t.IntAt(r, created))));
    }));
    // Captures url, mask and favorited by copy. The same bits as HeaderImageIndex, taken from
    // cells read in place.
    f.push_back(Calc(KvField::ImageIndex, T::Integer, 0, [=](const KvMemTable& t, const KvMemRow& r) {
        return QVariant::fromValue<qint64>(
            HeaderImageIndex(!t.TextEmpty(r, url), !t.TextEmpty(r, mask), t.IntAt(r, favorited)));
    }));
    return new KvMemTable(QStringLiteral("FDMemTableHeaders"), std::move(f), parent);
}

KvMemTable* NewRecordTable(QObject* parent) {
    // The open record has no calculated fields; everything here is stored.
    std::vector<KvFieldDef> f{Int(KvField::Id),        Text(KvField::Password, 64),    Memo(KvField::Doc),
                              Text(KvField::Url, 600), Text(KvField::UrlAccount, 150), Text(KvField::UrlPassword, 150)};
    return new KvMemTable(QStringLiteral("FDMemTableRecord"), std::move(f), parent);
}

KvMemTable* NewTagsTable(QObject* parent) {
    std::vector<KvFieldDef> f{
        Text(KvField::TagStr, 64),
        Text(KvField::Name, 64),
        Int(KvField::Number),
        Calc(KvField::NumberStr, T::Text, 20,
             [](const KvMemTable& t, const KvMemRow& r) {
                 // Same bracket form as records_number_str: a tag used 3 times shows "(3)".
                 return QVariant(QStringLiteral("(%1)").arg(I(t, r, KvField::Number)));
             }),
    };
    return new KvMemTable(QStringLiteral("FDMemTableTags"), std::move(f), parent);
}

KvMemTable* NewBackupsTable(QObject* parent) {
    // Here image_index and created_at_str are stored fields, not calculated ones, so rows must
    // arrive with them already set. The backup pictures use the fixed numbers kvImageBackupLocked
    // and kvImageBackupOpen.
    std::vector<KvFieldDef> f{Int(KvField::Id),          Bool(KvField::Locked),
                              Int(KvField::ImageIndex),  Text(KvField::CreatedAtStr, 50),
                              Text(KvField::Title, 128), Memo(KvField::Doc)};
    return new KvMemTable(QStringLiteral("FDMemTableBackups"), std::move(f), parent);
}

}  // namespace KvTables
