// The daily moves on sign-in records: generate (a strong password or
// passphrase), totp (the current one-time code of a record) and clip (a
// field on the clipboard for a while).
//
// generate opens no notebook. totp and clip open the record the way show
// does (asking for its record password when it is locked) and print nothing
// secret but what was asked for: totp the code, clip nothing at all on
// standard output. clip is the one command that needs a display: main makes
// a GUI application for it alone, in the clipboard plugin (KvCliClip.h), and
// it refuses with a clear message when the session has no display instead of
// letting the toolkit abort.
#include <QCoreApplication>

#include "KvCliClip.h"
#include "KvCliCommand.h"
#include "KvCliJson.h"
#include "KvCliNotebook.h"
#include "KvCliTerminal.h"
#include "kvpassgen.h"
#include "kvtotp.h"
#include "shell/KvClock.h"
#include "storage/KvMemTable.h"
#include "storage/KvStorageTypes.h"

namespace {

// The long option names, shared by the checks, the draws and the option table, so each spelling
// lives in one place.
const QString kOptLength = QStringLiteral("length");
const QString kOptWords = QStringLiteral("words");
const QString kOptSeparator = QStringLiteral("separator");
const QString kOptCapitalize = QStringLiteral("capitalize");
const QString kOptLower = QStringLiteral("lower");
const QString kOptUpper = QStringLiteral("upper");
const QString kOptDigits = QStringLiteral("digits");
const QString kOptSymbols = QStringLiteral("symbols");
const QString kOptLookAlikes = QStringLiteral("look-alikes");
const QString kOptAnyClass = QStringLiteral("any-class");
const QString kOptClearAfter = QStringLiteral("clear-after");

// clip's default wait before the clipboard is cleared.
constexpr int kClipDefaultSeconds = 10;
// Upper bound, in seconds, for --clear-after; CheckClip and Clip both enforce it through
// WholeOption with a lower bound of 1.
constexpr int kClipMaxSeconds = 3600;

// Parses the option value and accepts it only within min..max inclusive; for example,
// --clear-after 0 parses to 0, which is below 1, and "12abc" fails toInt, so both raise the usage
// error "--clear-after takes a whole number from 1 to 3600".
int WholeOption(const KvCliCall& call, const QString& option, int min, int max) {
    bool ok = false;
    const int v = call.Value(option).toInt(&ok);
    if (!ok || v < min || v > max)
        throw KvCliUsageError{QStringLiteral("--%1 takes a whole number from %2 to %3").arg(option).arg(min).arg(max)};
    return v;
}

// Any one of the three passphrase options switches generate from a character password to a
// passphrase; --capitalize alone is enough.
bool PhraseWanted(const KvCliCall& call) {
    return call.IsSet(kOptWords) || call.IsSet(kOptSeparator) || call.IsSet(kOptCapitalize);
}

// When a passphrase option is set, each password-only option is a usage error, and the first one
// found in list order is named; for example, --words 5 --length 30 reports --length. Without a
// passphrase option this never throws.
void CheckGenerate(const KvCliCall& call) {
    const bool phrase = PhraseWanted(call);
    for (const QString& o : {kOptLength, kOptLower, kOptUpper, kOptDigits, kOptSymbols, kOptLookAlikes, kOptAnyClass})
        if (phrase && call.IsSet(o))
            throw KvCliUsageError{QStringLiteral("--%1 is for passwords; passphrases take --words, --separator and "
                                                 "--capitalize")
                                      .arg(o)};
}

// Draws what the options ask for; a refused option is a usage error.
kvsignin::Generated Draw(const KvCliCall& call) {
    kvsignin::Generated out;
    std::string error;
    bool ok;
    // This branch uses the same test as CheckGenerate, so password options have already been ruled
    // out here when the check ran.
    if (PhraseWanted(call)) {
        kvsignin::PhraseOptions o;
        // Options left unset keep the defaults of PhraseOptions.
        if (call.IsSet(kOptWords)) o.words = WholeOption(call, kOptWords, kvsignin::kMinWords, kvsignin::kMaxWords);
        if (call.IsSet(kOptSeparator)) o.separator = call.Value(kOptSeparator).toStdString();
        o.capitalize = call.IsSet(kOptCapitalize);
        ok = kvsignin::Generate(o, kvsignin::SystemRandom(), out, error);
    } else {
        kvsignin::CharOptions o;
        if (call.IsSet(kOptLength))
            o.length = WholeOption(call, kOptLength, kvsignin::kMinLength, kvsignin::kMaxLength);
        unsigned classes = 0;
        if (call.IsSet(kOptLower)) classes |= kvsignin::kLower;
        if (call.IsSet(kOptUpper)) classes |= kvsignin::kUpper;
        if (call.IsSet(kOptDigits)) classes |= kvsignin::kDigits;
        if (call.IsSet(kOptSymbols)) classes |= kvsignin::kSymbols;
        // Only a nonzero mask replaces the default classes of CharOptions. With no class option
        // the default stays, which the option help describes as all four.
        if (classes != 0) o.classes = classes;
        // Both flags are inverted because the options ask to allow look-alikes and to drop the
        // each-class rule. The default therefore excludes look-alikes and requires one character
        // of each class.
        o.excludeLookAlikes = !call.IsSet(kOptLookAlikes);
        o.eachClass = !call.IsSet(kOptAnyClass);
        ok = kvsignin::Generate(o, kvsignin::SystemRandom(), out, error);
    }
    // A refusal from Generate reaches the user as a usage error carrying Generate's own message.
    if (!ok) throw KvCliUsageError{QString::fromStdString(error)};
    return out;
}

// One decimal followed by the strength word; for example, 131.04 bits gives "131.0 bits (" plus
// StrengthWord's text and ")".
QString BitsText(double bits) {
    return QStringLiteral("%1 bits (%2)")
        .arg(QString::number(bits, 'f', 1), QString::fromLatin1(kvsignin::StrengthWord(bits).data()));
}

void Generate(const KvCliCall& call) {
    const kvsignin::Generated g = Draw(call);
    // JSON mode puts the password, the bits and the strength in one document on standard output.
    // The bits are rounded by scaling: 131.04 * 10 = 1310.4, which rounds to 1310, and 1310 / 10 =
    // 131.0.
    if (call.IsSet(kKvCliOptJson)) {
        call.Terminal().Out(KvCliJsonDocument(KvCliJson{{"password", g.text},
                                                        {"bits", std::round(g.bits * 10) / 10},
                                                        {"strength", std::string(kvsignin::StrengthWord(g.bits))}}));
        return;
    }
    // Only the password goes to standard output, so it can be piped on its own; the entropy line
    // goes to standard error.
    call.Terminal().Out(QString::fromStdString(g.text) + u'\n');
    call.Terminal().Err(QStringLiteral("Entropy: %1\n").arg(BitsText(g.bits)));
}

// The fields clip can copy, as the command line names them.
const QStringList kClipFields = {QStringLiteral("password"), QStringLiteral("account"), QStringLiteral("link"),
                                 QStringLiteral("totp")};

// The optional third argument, after FILE and ID, names the field; without it the first entry,
// "password", is used.
QString ClipField(const KvCliCall& call) { return call.Args().size() > 2 ? call.Arg(2) : kClipFields.first(); }

// The record's otpauth:// address, parsed; throws when it has none or it
// cannot be used.
kvsignin::OtpParams RecordOtp(KvCliNotebook& nb, qint64 id) {
    // An empty result from FindOtpAuth means the document holds no address. KvCliFail ends the
    // call, so params is returned only after a successful parse.
    const std::string uri = kvsignin::FindOtpAuth(nb.Record().AsString(KvField::Doc).toStdString());
    if (uri.empty())
        KvCliFail(KVR_INVALID_INPUT, QStringLiteral("record %1 has no otpauth:// address in its document").arg(id));
    kvsignin::OtpParams params;
    std::string error;
    if (!kvsignin::ParseOtpAuth(uri, params, error))
        KvCliFail(KVR_INVALID_INPUT,
                  QStringLiteral("record %1: the one-time address: %2").arg(id).arg(QString::fromStdString(error)));
    return params;
}

// Validates the ID argument only. The parsed value is discarded here, and Totp parses it again.
void CheckTotp(const KvCliCall& call) { KvCliNotebook::ParseId(call.Arg(1)); }

void Totp(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    // The record is located first; FetchCurrent then loads it and receives the terminal so it can
    // ask for a locked record's password.
    nb.LocateRecord(id);
    nb.FetchCurrent(call.Terminal());
    const kvsignin::OtpParams params = RecordOtp(nb, id);
    // The record is closed as soon as the parameters are copied out, before any code is computed.
    nb.Db().CloseRecord();
    // A single clock reading feeds both the code and the seconds left, so the two always describe
    // the same period, even at a period boundary.
    const qint64 now = KvClock::Now();
    const QString code = QString::fromStdString(kvsignin::TotpCode(params, now));
    const int left = kvsignin::SecondsLeft(params, now);
    if (call.IsSet(kKvCliOptJson)) {
        call.Terminal().Out(KvCliJsonDocument(KvCliJson{{"code", code.toStdString()}, {"seconds_left", left}}));
        return;
    }
    call.Terminal().Out(code + u'\n');
    // The validity time goes to standard error, so standard output carries only the code.
    call.Terminal().Err(QStringLiteral("Valid for %1 more second(s).\n").arg(left));
}

void CheckClip(const KvCliCall& call) {
    KvCliNotebook::ParseId(call.Arg(1));
    // ClipField is evaluated again for the message, which lists the accepted names joined by
    // commas.
    if (!kClipFields.contains(ClipField(call)))
        throw KvCliUsageError{QStringLiteral("unknown field '%1' (one of %2)")
                                  .arg(ClipField(call), kClipFields.join(QStringLiteral(", ")))};
    // Called only for its range check; Clip reads and checks the value again.
    if (call.IsSet(kOptClearAfter)) WholeOption(call, kOptClearAfter, 1, kClipMaxSeconds);
    // A plain core application here means main did not build a GUI one. The plugin's load error is
    // preferred over the generic message when it has text.
    if (!QCoreApplication::instance()->inherits("QGuiApplication")) {
        const QString why = KvCliClip::LoadError();
        KvCliFail(KVR_UNKNOWN_ERROR,
                  why.isEmpty() ? QStringLiteral("no display: clip needs an X11 or Wayland session") : why);
    }
}

void Clip(const KvCliCall& call, KvCliNotebook& nb) {
    const qint64 id = KvCliNotebook::ParseId(call.Arg(1));
    const QString field = ClipField(call);
    // Without the option the wait is 10 seconds; for example, --clear-after 30 gives 30.
    const int seconds =
        call.IsSet(kOptClearAfter) ? WholeOption(call, kOptClearAfter, 1, kClipMaxSeconds) : kClipDefaultSeconds;
    nb.LocateRecord(id);
    nb.FetchCurrent(call.Terminal());
    KvMemTable& rec = nb.Record();
    QString value;
    // For totp a fresh code is computed from the document instead of reading a stored field;
    // RecordOtp fails the call when the document has no usable address.
    if (field == QStringLiteral("totp"))
        value = QString::fromStdString(kvsignin::TotpCode(RecordOtp(nb, id), KvClock::Now()));
    else
        value = rec.AsString(field == QStringLiteral("password")  ? KvField::UrlPassword
                             : field == QStringLiteral("account") ? KvField::UrlAccount
                                                                  : KvField::Url);
    nb.Db().CloseRecord();
    // The record is already closed when an empty field fails the call, so an empty value is never
    // handed to the clipboard.
    if (value.isEmpty()) KvCliFail(KVR_INVALID_INPUT, QStringLiteral("record %1 has no %2").arg(id).arg(field));

    // Hold's result selects the message below: true means the clipboard was cleared, false means
    // something else had replaced it. The lambda captures value and call by reference, and its
    // zero fill overwrites the local copy of the secret.
    const bool cleared = KvCliClip::Hold(value, seconds, [&] {
        value.fill(u'\0');
        call.Terminal().Err(QStringLiteral("Copied the %1 of record %2; the clipboard is cleared in %3 s.\n")
                                .arg(field)
                                .arg(id)
                                .arg(seconds));
    });
    // Both outcomes are reported only on standard error, keeping clip's standard output empty.
    call.Terminal().Err(cleared ? QStringLiteral("Clipboard cleared.\n")
                                : QStringLiteral("The clipboard changed meanwhile; left as it is.\n"));
}

}  // namespace

// The option table without --json; KvCliSigninCommands appends that option for generate.
std::vector<KvCliOption> KvCliGeneratorOptions() {
    return {
        {{kOptLength}, QStringLiteral("N"), QStringLiteral("Characters in the password (default 20).")},
        {{kOptLower}, QString(), QStringLiteral("Use lower-case letters.")},
        {{kOptUpper}, QString(), QStringLiteral("Use upper-case letters.")},
        {{kOptDigits}, QString(), QStringLiteral("Use digits.")},
        {{kOptSymbols}, QString(), QStringLiteral("Use symbols. Without any class option, all four are used.")},
        {{kOptLookAlikes}, QString(), QStringLiteral("Allow look-alike characters (0 O o 1 I l |).")},
        {{kOptAnyClass}, QString(), QStringLiteral("Do not require a character of each chosen class.")},
        {{kOptWords}, QStringLiteral("N"), QStringLiteral("A passphrase of N words instead (default 6).")},
        {{kOptSeparator}, QStringLiteral("TEXT"), QStringLiteral("Between the words of a passphrase (default -).")},
        {{kOptCapitalize}, QString(), QStringLiteral("Capitalise each word of a passphrase.")},
    };
}

// Draws a password with every CharOptions default and no command-line input. A refusal is reported
// as an unknown error, not a usage error, because the caller chose no options.
QString KvCliGeneratePassword() {
    kvsignin::Generated g;
    std::string error;
    if (!kvsignin::Generate(kvsignin::CharOptions{}, kvsignin::SystemRandom(), g, error))
        KvCliFail(KVR_UNKNOWN_ERROR, QString::fromStdString(error));
    return QString::fromStdString(g.text);
}

// Decides from the raw arguments whether main needs a display: {"clip","f","3"} gives true, while
// {"clip","--help"} and {"totp","f","3"} give false. This lets clip's help be printed without a
// display.
bool KvCliWantsDisplay(const QStringList& args) {
    return !args.isEmpty() && args.first() == QStringLiteral("clip") && !args.contains(QStringLiteral("--help")) &&
           !args.contains(QStringLiteral("-h"));
}

// generate takes no positional arguments and runs through .alone without a notebook; totp and clip
// take FILE ID and run through .withNotebook after their .check.
std::vector<KvCliCommand> KvCliSigninCommands() {
    std::vector<KvCliCommand> v;
    auto generateOptions = KvCliGeneratorOptions();
    generateOptions.push_back(KvCliJsonOption());
    v.push_back({
        .name = QStringLiteral("generate"),
        .synopsis = QStringLiteral("[--length N] [--lower] [--upper] [--digits] [--symbols] [--look-alikes] "
                                   "[--any-class] | [--words N] [--separator TEXT] [--capitalize]"),
        .summary = QStringLiteral("Print a strong random password or passphrase."),
        .details = QStringLiteral("Draws from the system's random source, every character or word equally\n"
                                  "likely. A password holds at least one character of each chosen class and\n"
                                  "leaves out look-alikes unless told otherwise; a passphrase takes words from\n"
                                  "the EFF large word list (7776 words). Prints the password on standard\n"
                                  "output and its entropy in bits on standard error. Opens no notebook.\n"),
        .options = generateOptions,
        .minArgs = 0,
        .maxArgs = 0,
        .check = CheckGenerate,
        .alone = Generate,
    });
    // Exactly two arguments are accepted for totp: FILE and ID.
    v.push_back({
        .name = QStringLiteral("totp"),
        .synopsis = QStringLiteral("FILE ID [--json]"),
        .summary = QStringLiteral("Print the current one-time code of a record."),
        .details = QStringLiteral("The record's document must hold an otpauth://totp/ address (the form\n"
                                  "authenticator apps export). SHA-1, SHA-256 and SHA-512, 6 to 8 digits and\n"
                                  "any period are supported. Prints the code; the seconds it stays valid go\n"
                                  "to standard error.\n"),
        .options = {KvCliJsonOption()},
        .minArgs = 2,
        .maxArgs = 2,
        .withoutList = true,
        .check = CheckTotp,
        .withNotebook = Totp,
    });
    // maxArgs of 3 admits the optional field name after FILE ID; --clear-after is the only option,
    // and there is no --json.
    v.push_back({
        .name = QStringLiteral("clip"),
        .synopsis = QStringLiteral("FILE ID [password|account|link|totp] [--clear-after SECONDS]"),
        .summary = QStringLiteral("Put a field of a record on the clipboard for a while."),
        .details = QStringLiteral("Copies the field (the password unless another is named), marked for\n"
                                  "clipboard managers as a secret, waits and clears the clipboard after 10\n"
                                  "seconds (--clear-after) unless something else was copied meanwhile. Needs\n"
                                  "an X11 or Wayland session; prints nothing on standard output.\n"),
        .options = {{{kOptClearAfter}, QStringLiteral("SECONDS"), QStringLiteral("Clear after SECONDS (1 to 3600).")}},
        .minArgs = 2,
        .maxArgs = 3,
        .withoutList = true,
        .check = CheckClip,
        .withNotebook = Clip,
    });
    return v;
}
