// Field lists of the five storage tables, with their calculated fields.
// Calculated fields read only the row they belong to and never write back.
#include "storage/KvTables.h"

#include "shell/KvGlobal.h"

namespace KvTables {

namespace {

using T = KvFieldType;

KvFieldDef Int(const char* name) { return {QString::fromLatin1(name), T::Integer, 0, {}, {}}; }
KvFieldDef Text(const char* name, int size) { return {QString::fromLatin1(name), T::Text, size, {}, {}}; }
KvFieldDef Memo(const char* name) { return {QString::fromLatin1(name), T::Memo, 0, {}, {}}; }
KvFieldDef Bool(const char* name) { return {QString::fromLatin1(name), T::Boolean, 0, {}, {}}; }
KvFieldDef Calc(const char* name, T type, int size, KvCalcFn fn) {
    return {QString::fromLatin1(name), type, size, std::move(fn), {}};
}
KvFieldDef Folded(const char* name, const char* of) {
    return {QString::fromLatin1(name), T::Text, 0, {}, QString::fromLatin1(of)};
}

qint64 I(const KvMemTable& t, const KvMemRow& r, const char* f) {
    return t.RowValue(r, QString::fromLatin1(f)).toLongLong();
}
QString S(const KvMemTable& t, const KvMemRow& r, const char* f) {
    return t.RowValue(r, QString::fromLatin1(f)).toString();
}

// Stored position of a field in a list of fields: the stored fields count
// in their order, calculated ones do not.
int StoredPos(const std::vector<KvFieldDef>& fields, const char* name) {
    int pos = 0;
    for (const KvFieldDef& f : fields) {
        if (f.name == QLatin1String(name)) return f.calc ? -1 : pos;
        if (!f.calc) ++pos;
    }
    return -1;
}

}  // namespace

int HeaderImageIndex(bool link, bool locked, qint64 favorited) {
    return (link ? 4 : 0) + (locked ? 2 : 0) + (favorited > 0 ? 1 : 0);
}

int HeaderImageIndex(const QString& url, const QString& mask, qint64 favorited) {
    return HeaderImageIndex(!url.isEmpty(), !mask.isEmpty(), favorited);
}

KvMemTable* NewConfigTable(QObject* parent) {
    std::vector<KvFieldDef> f{
        Int("created_at"),
        Int("db_ver"),
        Int("records_number"),
        Int("synced_at"),
        Int("synced"),
        Int("user_id"),
        Int("notebook_id"),
        Text("db_name", 50),
        Text("db_path", 255),
        Text("db_password_checksum", 22),
        Text("block_checksum", 22),
        Text("password_tip", 64),
        Text("kvsession", 255),
        Text("notebook_uuid", 22),
        Text("notebook_title", 255),
        Text("nickname", 255),
        Text("kvtoken", 255),
        Bool("no_notebooks"),
        Bool("db_opened"),
        Calc("has_sync_info", T::Boolean, 0,
             [](const KvMemTable& t, const KvMemRow& r) {
                 return QVariant(I(t, r, "notebook_id") >= 1 && !S(t, r, "kvtoken").isEmpty());
             }),
        Calc("to_sync", T::Boolean, 0,
             [](const KvMemTable& t, const KvMemRow& r) { return QVariant(I(t, r, "synced") == 0); }),
        Calc("logined", T::Boolean, 0,
             [](const KvMemTable& t, const KvMemRow& r) { return QVariant(!S(t, r, "kvtoken").isEmpty()); }),
        Calc("created_at_str", T::Text, 50,
             [](const KvMemTable& t, const KvMemRow& r) {
                 const qint64 v = I(t, r, "created_at");
                 return QVariant(v == 0 ? QString() : KvGlobal::FormatUnixTime(static_cast<quint32>(v)));
             }),
        Calc("synced_at_str", T::Text, 20,
             [](const KvMemTable& t, const KvMemRow& r) {
                 const qint64 v = I(t, r, "synced_at");
                 return QVariant(v == 0 ? QString() : KvGlobal::FormatUnixTime(static_cast<quint32>(v)));
             }),
        Calc("records_number_str", T::Text, 20,
             [](const KvMemTable& t, const KvMemRow& r) {
                 return QVariant(QStringLiteral("(%1)").arg(I(t, r, "records_number")));
             }),
    };
    return new KvMemTable(QStringLiteral("FDMemTableConfig"), std::move(f), parent);
}

KvMemTable* NewHeadersTable(QObject* parent) {
    std::vector<KvFieldDef> f{
        Int("id"),
        Text("title", 300),
        Text("url", 600),
        Text("tags", 600),
        Text("password_tip", 150),
        Text("password_checksum", 22),
        Int("favorited"),
        Int("created_at"),
        Int("visited_at"),
        // The title case-folded, for the title search (not shown).
        Folded("title_fold", "title"),
    };
    // A long list asks for its date texts and icons once per row shown:
    // the cells are read in place, without a lookup by name.
    const int url = StoredPos(f, "url");
    const int mask = StoredPos(f, "password_checksum");
    const int favorited = StoredPos(f, "favorited");
    const int created = StoredPos(f, "created_at");
    f.push_back(Calc("created_at_str", T::Text, 50, [created](const KvMemTable& t, const KvMemRow& r) {
        return QVariant(KvGlobal::FormatUnixTime(static_cast<quint32>(t.IntAt(r, created))));
    }));
    f.push_back(Calc("image_index", T::Integer, 0, [=](const KvMemTable& t, const KvMemRow& r) {
        return QVariant::fromValue<qint64>(
            HeaderImageIndex(!t.TextEmpty(r, url), !t.TextEmpty(r, mask), t.IntAt(r, favorited)));
    }));
    return new KvMemTable(QStringLiteral("FDMemTableHeaders"), std::move(f), parent);
}

KvMemTable* NewRecordTable(QObject* parent) {
    std::vector<KvFieldDef> f{Int("id"),        Text("password", 64),     Memo("doc"),
                              Text("url", 600), Text("url_account", 150), Text("url_password", 150)};
    return new KvMemTable(QStringLiteral("FDMemTableRecord"), std::move(f), parent);
}

KvMemTable* NewTagsTable(QObject* parent) {
    std::vector<KvFieldDef> f{
        Text("tag_str", 64),
        Text("name", 64),
        Int("number"),
        Calc("number_str", T::Text, 20,
             [](const KvMemTable& t, const KvMemRow& r) {
                 return QVariant(QStringLiteral("(%1)").arg(I(t, r, "number")));
             }),
    };
    return new KvMemTable(QStringLiteral("FDMemTableTags"), std::move(f), parent);
}

KvMemTable* NewBackupsTable(QObject* parent) {
    std::vector<KvFieldDef> f{Int("id"),          Bool("locked"), Int("image_index"), Text("created_at_str", 50),
                              Text("title", 128), Memo("doc")};
    return new KvMemTable(QStringLiteral("FDMemTableBackups"), std::move(f), parent);
}

}  // namespace KvTables
