// The field checks shared by every entry point.
#include "storage/KvInputCheck.h"

#include <QStringDecoder>

namespace KvInputCheck {

// Checks NUL before Unicode validity, so a text with both faults is refused for the NUL. An empty
// value passes both checks.
QString CheckText(const QString& value, const QString& field) {
    if (value.contains(QChar(0))) return QStringLiteral("the %1 contains a NUL character").arg(field);
    if (!value.isValidUtf16()) return QStringLiteral("the %1 is not valid Unicode text").arg(field);
    return QString();
}

QString CheckCoded(const QString& value, const QString& field) {
    QString reason = CheckText(value, field);
    if (!reason.isEmpty()) return reason;
    // The count is in UTF-8 bytes, not characters: 400 characters that each take three bytes come
    // to 1200 bytes and are refused, while 900 ASCII characters pass.
    const qsizetype bytes = value.toUtf8().size();
    if (bytes > kMaxCodedBytes)
        return QStringLiteral("the %1 is %2 bytes long; at most %3 are stored").arg(field).arg(bytes).arg(kMaxCodedBytes);
    return QString();
}

QString CheckDocument(const QString& doc) {
    const QString field = QLatin1String(KvRecordColumns::Of(KvRecordColumns::Document).name);
    QString reason = CheckText(doc, field);
    if (!reason.isEmpty()) return reason;
    // A UTF-16 code unit becomes at most three UTF-8 bytes: only long texts
    // need the exact count.
    if (doc.size() * 3 > kMaxDocumentBytes) {
        // Converting is needed only past the estimate: a 1000-unit document is at most 3000 bytes,
        // so it skips this conversion.
        const qsizetype bytes = doc.toUtf8().size();
        if (bytes > kMaxDocumentBytes)
            return QStringLiteral("the document is %1 bytes long; at most %2 are stored")
                .arg(bytes)
                .arg(kMaxDocumentBytes);
    }
    return QString();
}

QString CheckRecord(const QString& doc, const QString& url, const QString& account, const QString& password,
                    const QString& tags, const QString& hint) {
    using namespace KvRecordColumns;
    const auto name = [](Index i) { return QLatin1String(Of(i).name); };
    // Checks go in field order and stop at the first refusal. Account and password get only
    // CheckText: no length limit applies to them.
    QString reason = CheckDocument(doc);
    if (reason.isEmpty()) reason = CheckCoded(url, name(Url));
    if (reason.isEmpty()) reason = CheckText(account, name(Account));
    if (reason.isEmpty()) reason = CheckText(password, name(AccountPassword));
    if (reason.isEmpty()) reason = CheckCoded(tags, name(Tags));
    if (reason.isEmpty()) reason = CheckCoded(hint, name(Hint));
    return reason;
}

QString DecodeUtf8(const QByteArray& bytes, const QString& what, QString& text) {
    // The NUL test comes first because zero bytes are valid UTF-8: a UTF-16 file of ASCII letters
    // would otherwise decode into text full of NULs.
    if (bytes.contains('\0')) return QStringLiteral("%1 contains a NUL byte (is it UTF-16?)").arg(what);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return QStringLiteral("%1 is not valid UTF-8 text").arg(what);
    // text is written only on success; on any refusal the caller's text keeps what it held.
    text = std::move(decoded);
    return QString();
}

}  // namespace KvInputCheck
