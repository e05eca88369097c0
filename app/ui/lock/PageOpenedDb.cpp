// The open notebook's page: its rows, the one-way binding to the
// configuration row, and the CSV import and export.
#include "ui/lock/PageOpenedDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "shell/KvClock.h"
#include "storage/KvDb.h"
#include "storage/KvForeignImport.h"
#include "storage/KvStorageTypes.h"
#include "storage/dmDb.h"
#include "ui/common/KvPageFrame.h"

namespace {

// A row: a caption on the left and a detail label on the right.
// The caption is the key's text.
QWidget* DetailRow(KvUiTexts& texts, QWidget* parent, const QString& caption, QLabel*& detail,
                   const QString& detailName) {
    // The detail label comes back through the pointer reference, so the caller keeps it for later
    // updates. An empty caption adds no caption label and aligns the detail to the left; otherwise
    // the detail sits at the right.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 6, 4, 6);
    if (!caption.isEmpty()) {
        auto* label = new QLabel(row);
        texts.Bind(label, "text", caption);
        layout->addWidget(label);
    }
    detail = new QLabel(row);
    detail->setObjectName(detailName);
    // Plain text shows configuration values literally, so a path or nickname containing markup
    // characters is not rendered as rich text.
    detail->setTextFormat(Qt::PlainText);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The detail takes the rest of the row, so a long path wraps instead of
    // being cut.
    detail->setAlignment(caption.isEmpty() ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(detail, 1);
    return row;
}

// A row with an action: the caption and an arrow, clickable as a whole.
QPushButton* ActionRow(KvUiTexts& texts, QWidget* parent, const QString& caption, const QString& name) {
    // The bound text is the translated caption with the arrow string after it, so a language
    // change keeps the arrow.
    auto* button = new QPushButton(parent);
    texts.Bind(button, "text", caption, QString(), QStringLiteral("  \u203A"));
    button->setObjectName(name);
    button->setFlat(true);
    // Left-aligned text with padding makes the flat button read like a list row rather than a
    // centred button.
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 4px;"));
    return button;
}

}  // namespace

TPageOpenedDb::TPageOpenedDb(KvHost& host, QWidget* parent) : KvPageWidget(host, parent) {
    setObjectName(QStringLiteral("PageOpenedDb"));
    KvPageFrame frame(this);
    TrBind(frame.Title(), "text", QStringLiteral("Database Option"));
    frame.BackButton()->setObjectName(QStringLiteral("toolOpenedDbBack"));
    TrBind(frame.BackButton(), "toolTip", QStringLiteral("Back"));
    connect(frame.BackButton(), &QToolButton::clicked, this, [this] { Host().GoToPage(PageHome); });

    QVBoxLayout* body = frame.Body();
    // DetailRow assigns this pointer through its reference parameter.
    LabelDbPath = nullptr;
    body->addWidget(DetailRow(Texts(), this, QString(), LabelDbPath, QStringLiteral("LabelDbPath")));
    // Word wrap together with the Ignored horizontal policy stops a long path from widening the
    // page: the label takes the width the layout gives it and wraps inside that.
    LabelDbPath->setWordWrap(true);
    LabelDbPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->addWidget(
        DetailRow(Texts(), this, QStringLiteral("Database Version"), LabelDbVersion, QStringLiteral("LabelDbVersion")));
    ButtonModifyPassword =
        ActionRow(Texts(), this, QStringLiteral("Modify password"), QStringLiteral("ButtonModifyPassword"));
    ButtonImportCsv = ActionRow(Texts(), this, QStringLiteral("Import from CSV"), QStringLiteral("ButtonImportCsv"));
    ButtonExportCsv = ActionRow(Texts(), this, QStringLiteral("Export to CSV"), QStringLiteral("ButtonExportCsv"));
    body->addWidget(ButtonModifyPassword);
    body->addWidget(ButtonImportCsv);
    body->addWidget(ButtonExportCsv);

    // A fixed 16-pixel gap separates the notebook rows from the service rows. It is shown only
    // while signed in.
    LayoutSyncSpace = new QWidget(this);
    LayoutSyncSpace->setObjectName(QStringLiteral("LayoutSyncSpace"));
    LayoutSyncSpace->setFixedHeight(16);
    body->addWidget(LayoutSyncSpace);
    RowNickname =
        DetailRow(Texts(), this, QStringLiteral("Account nickname"), LabelNickname, QStringLiteral("LabelNickname"));
    RowNotebookId = DetailRow(Texts(), this, QStringLiteral("Remote notebook ID"), LabelNotebookId,
                              QStringLiteral("LabelNotebookId"));
    RowNotebookTitle = DetailRow(Texts(), this, QStringLiteral("Remote notebook"), LabelNotebookTitle,
                                 QStringLiteral("LabelNotebookTitle"));
    RowSyncedAt =
        DetailRow(Texts(), this, QStringLiteral("Last synced"), LabelSyncedAt, QStringLiteral("LabelSyncedAt"));
    ButtonLogout = ActionRow(Texts(), this, QStringLiteral("Logout"), QStringLiteral("ButtonLogout"));
    // The cast gives the initializer list a single element type, because ButtonLogout is a
    // QPushButton* and the rows are QWidget*.
    for (QWidget* row :
         {RowNickname, RowNotebookId, RowNotebookTitle, RowSyncedAt, static_cast<QWidget*>(ButtonLogout)})
        body->addWidget(row);
    body->addStretch(1);

    connect(ButtonModifyPassword, &QPushButton::clicked, this, &TPageOpenedDb::ModifyPasswordClick);
    connect(ButtonImportCsv, &QPushButton::clicked, this, &TPageOpenedDb::ImportCsvClick);
    connect(ButtonExportCsv, &QPushButton::clicked, this, &TPageOpenedDb::ExportCsvClick);
    connect(ButtonLogout, &QPushButton::clicked, this, &TPageOpenedDb::LogoutClick);

    // One-way binding: the rows follow the configuration row.
    {
        // Any reset, data change, insertion or removal in the configuration table re-reads the
        // whole row, so the page never tracks which field changed.
        KvMemTable* config = Host().Storage().FDMemTableConfig;
        connect(config, &QAbstractItemModel::modelReset, this, &TPageOpenedDb::RefreshFromConfig);
        connect(config, &QAbstractItemModel::dataChanged, this, &TPageOpenedDb::RefreshFromConfig);
        connect(config, &QAbstractItemModel::rowsInserted, this, &TPageOpenedDb::RefreshFromConfig);
        connect(config, &QAbstractItemModel::rowsRemoved, this, &TPageOpenedDb::RefreshFromConfig);
    }
    // The first read fills the labels before any table signal arrives.
    RefreshFromConfig();
    SetTabOrder({"toolOpenedDbBack", "ButtonModifyPassword", "ButtonImportCsv", "ButtonExportCsv", "ButtonLogout"});
}

// Reading again on each show covers any change made while the page was hidden.
void TPageOpenedDb::OnShown() { RefreshFromConfig(); }

// Only row 0 is read. With no table or an empty one, every value is an invalid QVariant: the
// labels get empty strings, both flags are false, and every service row and the gap are hidden.
void TPageOpenedDb::RefreshFromConfig() {
    const KvMemTable* config = Host().Storage().FDMemTableConfig;
    const bool hasRow = config && config->RecordCount() > 0;
    const auto value = [&](QLatin1StringView field) {
        return hasRow ? config->ValueAt(0, QString(field)) : QVariant();
    };
    LabelDbPath->setText(value(KvField::DbPath).toString());
    LabelDbVersion->setText(value(KvField::DbVer).toString());
    // Two independent flags drive the visibility. Signed in shows the gap, nickname and Logout.
    // Sync info shows the notebook ID, title and last-sync rows.
    const bool logined = value(KvField::Logined).toBool();
    const bool hasSyncInfo = value(KvField::HasSyncInfo).toBool();
    LabelNickname->setText(value(KvField::Nickname).toString());
    LabelNotebookId->setText(value(KvField::NotebookId).toString());
    LabelNotebookTitle->setText(value(KvField::NotebookTitle).toString());
    LabelSyncedAt->setText(value(KvField::SyncedAtStr).toString());
    LayoutSyncSpace->setVisible(logined);
    RowNickname->setVisible(logined);
    ButtonLogout->setVisible(logined);
    RowNotebookId->setVisible(hasSyncInfo);
    RowNotebookTitle->setVisible(hasSyncInfo);
    RowSyncedAt->setVisible(hasSyncInfo);
}

// An unencrypted notebook opens the page in create mode, which hides the old-password box. The
// notebook's name becomes the page's tip label.
void TPageOpenedDb::ModifyPasswordClick() {
    const TKvDataConfig& config = Host().Db().Config();
    Host().ShowModifyPasswordPage(!config.IsEncrypted(), kvpDatabase, config.GetName());
}

void TPageOpenedDb::LogoutClick() {
    // Clears the sign-in token; the rows follow the configuration row.
    Host().Db().Logout();
}

// The dialog is parented to the window and deletes itself on close. Callers open it with open()
// and react to fileSelected, so nothing waits for it here. ImportCsvClick replaces these base
// filters with its own list.
QFileDialog* TPageOpenedDb::CsvDialog(const QString& objectName) {
    auto* dialog = new QFileDialog(window());
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The toolkit's own dialog: it does not block, and tests can drive it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({Tr(QStringLiteral("CSV file")) + QStringLiteral(" (*.csv)"),
                            Tr(QStringLiteral("All files")) + QStringLiteral(" (*)")});
    // In save mode, a name typed without an extension gets ".csv".
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    return dialog;
}

// Two parallel lists are built. In filters, index 0 is this program's CSV, then one entry for each
// foreign format, then "All files". In formats, index 0 is Generic, then the same foreign formats,
// with no entry for "All files".
void TPageOpenedDb::ImportCsvClick() {
    QFileDialog* dialog = CsvDialog(QStringLiteral("DialogImportCsv"));
    dialog->setWindowTitle(Tr(QStringLiteral("Import from CSV")));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly);
    // Beside Kivero's own CSV, the exports of other password managers: the
    // chosen file type says which one wrote the file. (A CSV that needs a
    // column mapping is imported with kivero-cli.)
    QStringList filters{Tr(QStringLiteral("CSV file")) + QStringLiteral(" (*.csv)")};
    std::vector<KvForeignImport::Format> formats{KvForeignImport::Format::Generic};
    for (const KvForeignImport::FormatInfo& f : KvForeignImport::Formats()) {
        // Generic already holds slot 0, so it is skipped to keep the two lists aligned.
        if (f.format == KvForeignImport::Format::Generic) continue;
        filters << Tr(QLatin1String(f.label)) + QStringLiteral(" (%1)").arg(QLatin1String(f.pattern));
        formats.push_back(f.format);
    }
    filters << Tr(QStringLiteral("All files")) + QStringLiteral(" (*)");
    dialog->setNameFilters(filters);
    // The lists are captured by value because the lambda runs after this function has returned.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, filters, formats](const QString& path) {
        // For example, with two foreign formats A and B, filters is [CSV, A, B, All] and formats
        // is [Generic, A, B]. Choosing B (2) calls ImportForeignFile with B. Choosing CSV (0), All
        // (3), or an unmatched filter (-1) calls ImportFile.
        const qsizetype chosen = filters.indexOf(dialog->selectedNameFilter());
        if (chosen > 0 && chosen < static_cast<qsizetype>(formats.size()))
            ImportForeignFile(path, formats[static_cast<std::size_t>(chosen)]);
        else
            ImportFile(path);
    });
    dialog->open();
}

// A read error skips the database entirely, reports KVR_INVALID_INPUT and uses the reader's own
// error text as the detail. Otherwise the records go to ImportRecords, and the detail comes from
// LastDetail only on failure. The detail is taken before the view is reset and the page changes.
void TPageOpenedDb::ImportForeignFile(const QString& path, KvForeignImport::Format format) {
    TKvDb& db = Host().Db();
    Host().ShowWaiter(true);
    // User input is excluded so the waiter can paint without a click or key reaching the page
    // during the import.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const KvForeignImport::Result read = KvForeignImport::ReadFile(format, path);
    int count = 0;
    const KvActionResult r =
        read.error.isEmpty() ? db.ImportRecords(read.records, path, count) : KvActionResult(KVR_INVALID_INPUT);
    const QString detail = !read.error.isEmpty() ? read.error : r == KVR_SUCCESS ? QString() : db.LastDetail();
    Host().ResetView();
    Host().GoToPage(PageHome);
    // The waiter is hidden before any message, so a result or prompt never appears under it.
    Host().ShowWaiter(false);
    if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, detail);
        return;
    }
    Host().ShowPrompt(Tr(QStringLiteral("Import items")) + QStringLiteral(" : ") + QString::number(count), true);
}

// This follows the same order as ImportForeignFile: show the waiter, let it paint, import, keep
// the detail, reset and go home, hide the waiter, then report the failure or the count.
void TPageOpenedDb::ImportFile(const QString& path) {
    TKvDb& db = Host().Db();
    Host().ShowWaiter(true);
    // The import runs on the UI thread in one call: the waiter paints before
    // it starts, and the import's progress ticks keep its indicator turning.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    int count = 0;
    const KvActionResult r = db.ImportCsv(path, count);
    const QString detail = r == KVR_SUCCESS ? QString() : db.LastDetail();
    Host().ResetView();
    Host().GoToPage(PageHome);
    Host().ShowWaiter(false);
    if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, detail);
        return;
    }
    Host().ShowPrompt(Tr(QStringLiteral("Import items")) + QStringLiteral(" : ") + QString::number(count), true);
}

// KvClock::Now is read as seconds since the epoch and formatted in local time. MM is the month, mm
// the minutes and HH the 24-hour clock.
QString TPageOpenedDb::ExportFileName() {
    const QString stamp = QDateTime::fromSecsSinceEpoch(KvClock::Now()).toLocalTime().toString(
        QStringLiteral("yyyyMMdd-HHmmss"));
    return Host().Db().Config().GetName() + QLatin1Char('-') + stamp +
           QStringLiteral(".csv");
}

// The dialog opens in the folder of the notebook file when that folder exists, otherwise in the
// dialog's default directory. ExportFileName supplies the proposed name.
void TPageOpenedDb::ExportCsvClick() {
    QFileDialog* dialog = CsvDialog(QStringLiteral("DialogExportCsv"));
    dialog->setWindowTitle(Tr(QStringLiteral("Export to CSV")));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The proposal lands beside the notebook file.
    const QString folder = QFileInfo(Host().Db().Config().GetPath()).absolutePath();
    if (QDir(folder).exists()) dialog->setDirectory(folder);
    dialog->selectFile(ExportFileName());
    connect(dialog, &QFileDialog::fileSelected, this, &TPageOpenedDb::ExportFile);
    dialog->open();
}

// Unlike the imports, this does not reset the view. It hides the waiter before changing page and
// reports a failure with LastDetail or the exported count.
void TPageOpenedDb::ExportFile(const QString& path) {
    TKvDb& db = Host().Db();
    // As for the import: the waiter shows and turns while the records go out.
    Host().ShowWaiter(true);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    int count = 0;
    const KvActionResult r = db.ExportCsv(path, count);
    Host().ShowWaiter(false);
    Host().GoToPage(PageHome);
    if (r != KVR_SUCCESS) {
        Host().ShowActionResult(r, db.LastDetail());
        return;
    }
    Host().ShowPrompt(Tr(QStringLiteral("Export items")) + QStringLiteral(" : ") + QString::number(count), true);
}
