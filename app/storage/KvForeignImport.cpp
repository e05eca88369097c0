/*
 * Turns another password manager's export, given as bytes or a file path, into a list of
 * KvImportRecord values, or into one error text naming the line or item at fault. Read decodes the
 * bytes as UTF-8, then sends JSON to ReadBitwardenJson and CSV to ReadTable, whose column table
 * comes from ColumnsOf or, for the generic format, from the user's ROLE=COLUMN pairs. Each row or
 * item is gathered into a Parts value by Fill and turned into a checked record by Assemble. Every
 * problem throws a Refusal that Read catches, so a result holds either all the records or none of
 * them.
 */
#include "storage/KvForeignImport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "kvtotp.h"
#include "storage/KvInputCheck.h"
#include "storage/KvTags.h"

namespace KvForeignImport {

namespace {

// Where a column's value goes.
enum class Role {
    Title,
    Account,
    Password,
    Link,
    Notes,
    Group,
    // A group path whose first segment is dropped before its segments become tags.
    RootedGroup,
    Tags,
    Totp,
    Favorite,
    Type,
    // A multi-line value whose non-empty lines go into the document as they are.
    Fields,
    // Read and dropped; a value here never marks the record as non-empty.
    Ignore
};

// One known column of a format: the header text it answers to and where its value goes.
struct Column {
    const char* header;  // matched without regard to case
    Role role;
    // ReadTable refuses a header that lacks a required column.
    bool required;
};

// The columns each manager writes, as its documentation describes them.
// Columns not listed here are kept in the document as "Name: value".
const std::vector<Column>& ColumnsOf(Format format) {
    // The group path here starts with a root group, so it is read as RootedGroup.
    static const std::vector<Column> keepass = {
        {"Group", Role::RootedGroup, false}, {"Title", Role::Title, true},  {"Username", Role::Account, true},
        {"Password", Role::Password, true},  {"URL", Role::Link, true},     {"Notes", Role::Notes, false},
        {"TOTP", Role::Totp, false},         {"Icon", Role::Ignore, false}, {"Last Modified", Role::Ignore, false},
        {"Created", Role::Ignore, false}};
    // login_uri may hold several addresses joined by commas; Fill splits them.
    static const std::vector<Column> bitwarden = {{"folder", Role::Group, false},
                                                  {"favorite", Role::Favorite, false},
                                                  {"type", Role::Type, false},
                                                  {"name", Role::Title, true},
                                                  {"notes", Role::Notes, false},
                                                  {"fields", Role::Fields, false},
                                                  {"reprompt", Role::Ignore, false},
                                                  {"login_uri", Role::Link, true},
                                                  {"login_username", Role::Account, true},
                                                  {"login_password", Role::Password, true},
                                                  {"login_totp", Role::Totp, false}};
    // The name is optional here; a row without one gets its title in Assemble from the link's
    // host.
    static const std::vector<Column> chrome = {{"name", Role::Title, false},
                                               {"url", Role::Link, true},
                                               {"username", Role::Account, true},
                                               {"password", Role::Password, true},
                                               {"note", Role::Notes, false}};
    // This table has no title column, so every title comes from Assemble's fallback chain.
    static const std::vector<Column> firefox = {{"url", Role::Link, true},
                                                {"username", Role::Account, true},
                                                {"password", Role::Password, true},
                                                {"httpRealm", Role::Ignore, false},
                                                {"formActionOrigin", Role::Ignore, false},
                                                {"guid", Role::Ignore, false},
                                                {"timeCreated", Role::Ignore, false},
                                                {"timeLastUsed", Role::Ignore, false},
                                                {"timePasswordChanged", Role::Ignore, false}};
    static const std::vector<Column> onePassword = {
        {"Title", Role::Title, true},       {"Url", Role::Link, false},     {"Username", Role::Account, false},
        {"Password", Role::Password, true}, {"OTPAuth", Role::Totp, false}, {"Favorite", Role::Favorite, false},
        {"Archived", Role::Ignore, false},  {"Tags", Role::Tags, false},    {"Notes", Role::Notes, false}};
    // BitwardenJson and Generic get this empty table; Read builds their mapping elsewhere.
    static const std::vector<Column> none;
    switch (format) {
        case Format::KeePassXc:
            return keepass;
        case Format::BitwardenCsv:
            return bitwarden;
        case Format::Chrome:
            return chrome;
        case Format::Firefox:
            return firefox;
        case Format::OnePassword:
            return onePassword;
        case Format::BitwardenJson:
        case Format::Generic:
            break;
    }
    return none;
}

struct RoleName {
    const char* name;
    Role role;
};
// The role names accepted on the left of a generic mapping pair, in the order MappingRoles lists
// them; RootedGroup, Type and Fields cannot be chosen there.
const RoleName kRoleNames[] = {{"title", Role::Title},  {"account", Role::Account}, {"password", Role::Password},
                               {"link", Role::Link},    {"notes", Role::Notes},     {"group", Role::Group},
                               {"tags", Role::Tags},    {"totp", Role::Totp},       {"favorite", Role::Favorite},
                               {"ignore", Role::Ignore}};

// A file that cannot be imported as it is; the text names the place.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The exception travels up to Read, which turns the text into the result's error and drops any
// records read so far.
[[noreturn]] void Refuse(const QString& where, const QString& reason) {
    throw Refusal((where + QStringLiteral(": ") + reason).toStdString());
}
QString Line(int line) { return QStringLiteral("line %1").arg(line); }

// ------------------------------------------------------------ CSV reading

struct Row {
    // The line where the row starts; a quoted field holding line ends makes the row span more
    // lines.
    int line = 0;
    QStringList fields;
};

// RFC 4180 with LF or CR LF line ends. A field that starts with a quote
// runs to the matching quote; "" inside is one quote. Blanks around an
// unquoted field are kept (they may belong to a password).
std::vector<Row> ReadCsv(const QString& text) {
    std::vector<Row> rows;
    // A leading byte order mark is skipped so it does not stick to the first header.
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const qsizetype n = text.size();
    int line = 1;
    // Each pass reads one row; a text that ends with a line end stops here, so no empty row is
    // added after it.
    while (i < n) {
        Row row;
        row.line = line;
        for (;;) {
            QString field;
            if (i < n && text[i] == u'"') {
                // Kept so an unclosed quote is reported at the line where it opened, not at the
                // end of the text.
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= n) Refuse(Line(opened), QStringLiteral("a quoted field is not closed"));
                    const QChar c = text[i];
                    if (c == u'"') {
                        // A doubled quote inside a quoted field stands for one quote and does not
                        // close it.
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // Line ends inside a quoted field are kept in the value and counted, so later
                    // errors name the right line.
                    if (c == u'\n') ++line;
                    field += c;
                    ++i;
                }
                // After the closing quote, only a comma, a line end or the end of the text may
                // follow; "ab"c is refused.
                if (i < n && text[i] != u',' && text[i] != u'\n' && text[i] != u'\r')
                    Refuse(Line(line), QStringLiteral("text after a closing quote"));
            } else {
                while (i < n && text[i] != u',' && text[i] != u'\n' && text[i] != u'\r') {
                    if (text[i] == u'"') Refuse(Line(line), QStringLiteral("a quote inside an unquoted field"));
                    field += text[i++];
                }
            }
            // Every row gets at least one field: an empty line gives one empty field, and "a,,b"
            // gives "a", "" and "b".
            row.fields << field;
            if (i < n && text[i] == u',') {
                ++i;
                continue;
            }
            break;
        }
        // The line end: CR LF or LF; a CR alone is not one.
        if (i < n && text[i] == u'\r') {
            // A CR must be followed by LF; a lone CR is refused rather than taken as a line end.
            if (i + 1 >= n || text[i + 1] != u'\n') Refuse(Line(line), QStringLiteral("a carriage return alone"));
            ++i;
        }
        if (i < n && text[i] == u'\n') ++i;
        ++line;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString DecodeText(const QByteArray& bytes) {
    QString text;
    // An empty reason means the whole file decoded, which is the usual case and costs a single
    // pass.
    if (KvInputCheck::DecodeUtf8(bytes, QStringLiteral("the file"), text).isEmpty()) return text;
    // Only a refused file is looked at line by line, for the line to name.
    int line = 1;
    for (qsizetype from = 0; from <= bytes.size(); ++line) {
        qsizetype to = bytes.indexOf('\n', from);
        if (to < 0) to = bytes.size();
        const QString reason = KvInputCheck::DecodeUtf8(bytes.mid(from, to - from), QStringLiteral("this line"), text);
        if (!reason.isEmpty()) Refuse(Line(line), reason);
        from = to + 1;
    }
    // Reached only when no single line is refused although the whole file was.
    Refuse(Line(1), QStringLiteral("the file is not UTF-8 text"));
}

// ------------------------------------------------------------ mapping

// One record's parts before they become Kivero's fields.
struct Parts {
    QString title, account, password, notes, totp, type;
    QStringList links, tags;
    // Name and value pairs that Assemble writes into the document as "Name: value" lines.
    QList<QPair<QString, QString>> extras;
    QStringList extraLines;
    bool favorite = false;
    // Stays true until a role other than Ignore, or an extra, receives a non-blank value; such a
    // row is skipped, not refused.
    bool empty = true;
};

// "1", "true" and "yes" count, ignoring case and surrounding blanks; any other text, "on"
// included, is false.
bool IsTrue(const QString& v) {
    const QString t = v.trimmed().toLower();
    return t == QStringLiteral("1") || t == QStringLiteral("true") || t == QStringLiteral("yes");
}

// Tags from a folder or group path; a KeePassXC group path starts with the
// database's root group, which every entry shares and which says nothing.
void AddGroup(Parts& p, const QString& path, bool rooted) {
    // Empty segments are skipped: a rooted "Root//Web/Mail" gives the tags Web and Mail.
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (rooted && !parts.isEmpty()) parts.removeFirst();
    for (const QString& part : parts) p.tags << part;
}

void AddTags(Parts& p, const QString& list) {
    // Commas and semicolons both separate: "a; b,,c" gives a, b and c.
    for (QString t : list.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
        if (!(t = t.trimmed()).isEmpty()) p.tags << t;
}

void Fill(Parts& p, Role role, const QString& value) {
    // A password of blanks is still a password; elsewhere blanks are nothing.
    if (value.isEmpty() || (role != Role::Password && value.trimmed().isEmpty())) return;
    // An Ignore value is dropped, so a row whose only values are in ignored columns stays empty.
    if (role != Role::Ignore) p.empty = false;
    switch (role) {
        case Role::Title:
            p.title = value;
            break;
        case Role::Account:
            p.account = value;
            break;
        case Role::Password:
            p.password = value;
            break;
        case Role::Link:
            // Bitwarden joins several addresses of one login with commas.
            for (const QString& l : value.split(u',', Qt::SkipEmptyParts))
                if (!l.trimmed().isEmpty()) p.links << l.trimmed();
            break;
        case Role::Notes:
            p.notes = value;
            break;
        case Role::Group:
            AddGroup(p, value, false);
            break;
        case Role::RootedGroup:
            AddGroup(p, value, true);
            break;
        case Role::Tags:
            AddTags(p, value);
            break;
        case Role::Totp:
            p.totp = value.trimmed();
            break;
        case Role::Favorite:
            p.favorite = IsTrue(value);
            break;
        case Role::Type:
            p.type = value.trimmed().toLower();
            break;
        case Role::Fields:
            // Blank lines are dropped; the rest are added to the document after the extras.
            p.extraLines << value.split(u'\n', Qt::SkipEmptyParts);
            break;
        case Role::Ignore:
            break;
    }
}

// The one-time secret as an otpauth:// address: kept as given when it is
// one, built from a bare base32 secret otherwise. Refused when it parses as
// neither.
QString OtpAuthLine(const QString& where, const QString& title, const QString& account, const QString& value) {
    std::string error;
    kvsignin::OtpParams params;
    // The prefix is matched ignoring case; an address that fails ParseOtpAuth refuses the import,
    // one that parses is kept word for word.
    if (value.startsWith(QStringLiteral("otpauth://"), Qt::CaseInsensitive)) {
        if (!kvsignin::ParseOtpAuth(value.toStdString(), params, error))
            Refuse(where, QStringLiteral("the one-time secret: %1").arg(QString::fromStdString(error)));
        return value;
    }
    QString secret = value;
    // Spaces are removed before decoding, so a secret written in groups such as "abcd efgh" is
    // taken as one.
    secret.remove(u' ');
    std::string bytes;
    // A secret that decodes to no bytes is refused as well as one that does not decode.
    if (!kvsignin::Base32Decode(secret.toStdString(), bytes) || bytes.empty())
        Refuse(where, QStringLiteral("the one-time secret is neither an otpauth:// address nor base32"));
    QString label = title;
    if (!account.isEmpty()) label += u':' + account;
    // The label is the title, then ":" and the account when there is one, percent-encoded: "Mail"
    // and "user" give Mail%3Auser; the secret is upper-cased with "=" padding removed.
    return QStringLiteral("otpauth://totp/%1?secret=%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(label)), secret.toUpper().remove(u'='));
}

// Turns the parts into a record, with the checks the store applies.
KvImportRecord Assemble(Parts& p, int line, const QString& where) {
    KvImportRecord r;
    r.line = line;
    // place is set only when the caller's position is not "line N", as for JSON items, which are
    // named "item N".
    if (where != Line(line)) r.place = where;
    r.account = p.account;
    r.password = p.password;
    r.favorite = p.favorite;
    r.url = p.links.isEmpty() ? QString() : p.links.first();
    // Title fallback order: the simplified title, the host of the first link, the whole link when
    // it has no host, the account, then fixed text.
    QString title = p.title.simplified();
    if (title.isEmpty()) title = QUrl(r.url).host();
    if (title.isEmpty()) title = r.url;
    if (title.isEmpty()) title = p.account.simplified();
    if (title.isEmpty()) title = QStringLiteral("Imported record");
    // The document's first line is the title, then notes, further links, extras, extra lines and
    // last the one-time secret.
    QStringList doc{title};
    if (!p.notes.isEmpty()) doc << p.notes;
    for (qsizetype i = 1; i < p.links.size(); ++i) doc << QStringLiteral("Link: ") + p.links[i];
    for (const auto& [name, value] : p.extras) doc << name + QStringLiteral(": ") + value;
    doc << p.extraLines;
    if (!p.totp.isEmpty()) doc << OtpAuthLine(where, title, p.account, p.totp);
    r.doc = doc.join(u'\n');
    // Tags can repeat when a group path and a tags column name the same word; each is kept once.
    p.tags.removeDuplicates();
    r.tags = KvTags::Join(p.tags);
    // The store's own record checks; one failing record refuses the whole import.
    const QString reason = KvInputCheck::CheckRecord(r.doc, r.url, r.account, r.password, r.tags, QString());
    if (!reason.isEmpty()) Refuse(where, reason);
    return r;
}

// A CSV export with a header line, mapped by its column table.
std::vector<KvImportRecord> ReadTable(const QString& text, const std::vector<Column>& columns) {
    const std::vector<Row> rows = ReadCsv(text);
    if (rows.empty()) Refuse(Line(1), QStringLiteral("the file is empty"));
    const Row& header = rows.front();
    std::vector<Role> roles;
    QStringList names;
    // Headers are trimmed and matched ignoring case; a header matching no column keeps its text in
    // names.
    for (const QString& h : header.fields) {
        const QString name = h.trimmed();
        Role role = Role::Ignore;
        bool known = false;
        for (const Column& c : columns)
            if (name.compare(QLatin1String(c.header), Qt::CaseInsensitive) == 0) {
                role = c.role;
                known = true;
            }
        // Unknown columns are kept in the document by name.
        roles.push_back(known ? role : Role::Ignore);
        // An empty name marks a known column; an unknown column with a blank header also gets an
        // empty name and is dropped as Ignore.
        names << (known ? QString() : name);
    }
    // For the generic format every mapped column is required, so a mapping naming a missing column
    // refuses the file.
    for (const Column& c : columns) {
        if (!c.required) continue;
        bool found = false;
        for (const QString& h : header.fields)
            found = found || h.trimmed().compare(QLatin1String(c.header), Qt::CaseInsensitive) == 0;
        if (!found)
            Refuse(Line(header.line), QStringLiteral("the header has no \"%1\" column").arg(QLatin1String(c.header)));
    }
    std::vector<KvImportRecord> records;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // A blank line between records is no record.
        if (row.fields.size() == 1 && row.fields[0].trimmed().isEmpty()) continue;
        // Every other row must have as many fields as the header; a missing trailing comma refuses
        // the file.
        if (row.fields.size() != header.fields.size())
            Refuse(
                Line(row.line),
                QStringLiteral("%1 field(s) where the header has %2").arg(row.fields.size()).arg(header.fields.size()));
        Parts p;
        for (qsizetype f = 0; f < row.fields.size(); ++f) {
            if (!names[f].isEmpty()) {
                if (!row.fields[f].trimmed().isEmpty()) {
                    // The value is kept untrimmed so the document shows it as written.
                    p.extras.append({names[f], row.fields[f]});
                    p.empty = false;
                }
                continue;
            }
            Fill(p, roles[static_cast<std::size_t>(f)], row.fields[f]);
        }
        if (p.empty) continue;
        // Passing the row's own line leaves the record's place empty.
        records.push_back(Assemble(p, row.line, Line(row.line)));
    }
    return records;
}

// The generic format's columns from "role=column" pairs.
std::vector<Column> GenericColumns(const QStringList& mapping, std::vector<QByteArray>& storage) {
    if (mapping.isEmpty()) Refuse(QStringLiteral("the mapping"), QStringLiteral("give at least one ROLE=COLUMN pair"));
    std::vector<Column> columns;
    // Reserved for every pair up front so storage's elements stay put while columns point at their
    // bytes; storage must outlive the returned columns.
    storage.reserve(static_cast<std::size_t>(mapping.size()));
    for (const QString& pair : mapping) {
        // eq is -1 when there is no "=", and left(-1) then yields the whole pair, which is refused
        // below.
        const qsizetype eq = pair.indexOf(u'=');
        const QString role = pair.left(eq).trimmed().toLower();
        // "Tags = Labels" gives the role "tags" and the column "Labels"; the role is lower-cased,
        // the column keeps its case.
        const QString column = eq < 0 ? QString() : pair.mid(eq + 1).trimmed();
        const RoleName* found = nullptr;
        for (const RoleName& r : kRoleNames)
            if (role == QLatin1String(r.name)) found = &r;
        if (eq < 0 || column.isEmpty() || !found)
            Refuse(
                QStringLiteral("the mapping"),
                QStringLiteral("\"%1\" is not ROLE=COLUMN with ROLE one of %2").arg(pair, MappingRoles().join(u' ')));
        storage.push_back(column.toUtf8());
        // The header points into storage's last element, so it stays valid as long as storage
        // does.
        columns.push_back({storage.back().constData(), found->role, true});
    }
    return columns;
}

// ------------------------------------------------------------ Bitwarden JSON

QString Str(const nlohmann::json& j, const char* key) {
    // A non-object, a missing key, or a value that is not a string (null or a number) all read as
    // empty.
    if (!j.is_object()) return {};
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

std::vector<KvImportRecord> ReadBitwardenJson(const QString& text) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.toStdString());
    } catch (const nlohmann::json::parse_error& e) {
        // The parser counts bytes; the line is what a person looks for.
        const std::string bytes = text.toStdString();
        const std::size_t at = std::min<std::size_t>(e.byte, bytes.size());
        const int line = 1 + static_cast<int>(std::count(bytes.begin(),
                                                         bytes.begin() + static_cast<long>(at > 0 ? at - 1 : 0), '\n'));
        Refuse(Line(line), QStringLiteral("not valid JSON"));
    }
    // Only a top-level object with an "items" array is taken as this format.
    if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array())
        Refuse(Line(1), QStringLiteral("no \"items\" list; this is not a Bitwarden JSON export"));
    if (doc.value("encrypted", false))
        Refuse(Line(1), QStringLiteral("the export is encrypted; export it again unencrypted"));
    // Folder ids are mapped to names; a folder without a string id is skipped, and an item whose
    // folder is not listed gets no tag from it.
    std::map<std::string, QString> folders;
    if (doc.contains("folders") && doc["folders"].is_array())
        for (const auto& f : doc["folders"])
            if (f.is_object() && f.contains("id") && f["id"].is_string())
                folders[f["id"].get<std::string>()] = Str(f, "name");
    std::vector<KvImportRecord> records;
    // Counted from 1 and used both as the record's line and in "item N" for errors.
    int index = 0;
    for (const auto& item : doc["items"]) {
        ++index;
        const QString where = QStringLiteral("item %1").arg(index);
        if (!item.is_object()) Refuse(where, QStringLiteral("not an object"));
        Parts p;
        Fill(p, Role::Title, Str(item, "name"));
        Fill(p, Role::Notes, Str(item, "notes"));
        p.favorite = item.value("favorite", false) == true;
        // A folder name is read as a non-rooted path, so "Work/Mail" gives the tags Work and Mail.
        if (item.contains("folderId") && item["folderId"].is_string()) {
            const auto f = folders.find(item["folderId"].get<std::string>());
            if (f != folders.end()) AddGroup(p, f->second, false);
        }
        if (item.contains("login") && item["login"].is_object()) {
            const auto& login = item["login"];
            Fill(p, Role::Account, Str(login, "username"));
            Fill(p, Role::Password, Str(login, "password"));
            Fill(p, Role::Totp, Str(login, "totp"));
            // Each entry's trimmed "uri" string becomes a link; entries without one are skipped.
            if (login.contains("uris") && login["uris"].is_array())
                for (const auto& u : login["uris"])
                    if (!Str(u, "uri").trimmed().isEmpty()) {
                        p.links << Str(u, "uri").trimmed();
                        p.empty = false;
                    }
        }
        // Cards and identities keep their parts in the document by name.
        for (const char* section : {"card", "identity"})
            if (item.contains(section) && item[section].is_object())
                for (const auto& [key, value] : item[section].items())
                    if (value.is_string() && !value.get<std::string>().empty()) {
                        p.extras.append(
                            {QString::fromStdString(key), QString::fromStdString(value.get<std::string>())});
                        p.empty = false;
                    }
        if (item.contains("fields") && item["fields"].is_array())
            for (const auto& f : item["fields"]) {
                QString value = Str(f, "value");
                // A boolean custom field is written as "true" or "false"; other non-string values
                // and empty strings are dropped.
                if (f.is_object() && f.contains("value") && f["value"].is_boolean())
                    value = f["value"].get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
                if (!value.isEmpty()) {
                    p.extras.append({Str(f, "name"), value});
                    p.empty = false;
                }
            }
        if (p.empty) continue;
        records.push_back(Assemble(p, index, where));
    }
    return records;
}

}  // namespace

const std::vector<FormatInfo>& Formats() {
    // Each entry gives the format, the name FormatFromName accepts, a label and a file-name
    // filter.
    static const std::vector<FormatInfo> formats = {
        {Format::KeePassXc, "keepassxc", "KeePassXC CSV", "*.csv"},
        {Format::BitwardenCsv, "bitwarden-csv", "Bitwarden CSV", "*.csv"},
        {Format::BitwardenJson, "bitwarden-json", "Bitwarden JSON", "*.json"},
        {Format::Chrome, "chrome", "Chrome / Chromium CSV", "*.csv"},
        {Format::Firefox, "firefox", "Firefox CSV", "*.csv"},
        {Format::OnePassword, "1password", "1Password CSV", "*.csv"},
        {Format::Generic, "generic", "CSV with a column mapping", "*.csv"},
    };
    return formats;
}

bool FormatFromName(const QString& name, Format& format) {
    for (const FormatInfo& f : Formats())
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
            format = f.format;
            return true;
        }
    return false;
}

QStringList MappingRoles() {
    QStringList roles;
    // In kRoleNames order; GenericColumns also quotes this list in its error text.
    for (const RoleName& r : kRoleNames) roles << QLatin1String(r.name);
    return roles;
}

Result Read(Format format, const QByteArray& bytes, const QStringList& mapping) {
    Result result;
    try {
        if (bytes.isEmpty()) Refuse(Line(1), QStringLiteral("the file is empty"));
        const QString text = DecodeText(bytes);
        if (format == Format::BitwardenJson) {
            // The CSV reader skips its own byte order mark; JSON gets it removed here, before
            // parsing.
            result.records = ReadBitwardenJson(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text);
        } else if (format == Format::Generic) {
            // Holds the bytes the generic columns point into, so it must live until ReadTable
            // returns.
            std::vector<QByteArray> names;
            result.records = ReadTable(text, GenericColumns(mapping, names));
        } else {
            result.records = ReadTable(text, ColumnsOf(format));
        }
    } catch (const Refusal& e) {
        // Records already gathered are discarded, so a failure imports nothing.
        result.records.clear();
        result.error = QString::fromUtf8(e.what());
    } catch (const nlohmann::json::exception& e) {
        result.records.clear();
        result.error = QStringLiteral("the file: unexpected JSON (%1)").arg(QString::fromUtf8(e.what()));
    }
    return result;
}

Result ReadFile(Format format, const QString& path, const QStringList& mapping) {
    QFile file(path);
    // Because open is not tried for a path that is not a regular file, file.error() stays NoError
    // then and the error reads "not a file".
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        Result r;
        r.error =
            QStringLiteral("cannot open %1: %2")
                .arg(path, file.error() == QFileDevice::NoError ? QStringLiteral("not a file") : file.errorString());
        return r;
    }
    const QByteArray bytes = file.readAll();
    Result r = Read(format, bytes, mapping);
    // The path is put in front of the error so the message names the file as well as the place.
    if (!r.error.isEmpty()) r.error = path + QStringLiteral(", ") + r.error;
    return r;
}

}  // namespace KvForeignImport
